#include "kit/media/VLCLibrary.h"

#include <vlc/vlc.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "kit/foundation/Log.h"

namespace kit {

namespace {

struct State {
    std::mutex mutex;
    std::vector<std::string> arguments;
    bool dummy = true;
    // Made once and never released: it serves the process to its end. Releasing it while the
    // process ends would run libVLC's teardown (module unloading, log lines) after the parts it
    // reports to are gone, and its plugins leave memory behind even then.
    libvlc_instance_t* instance = nullptr;
};

State& state() {
    static State shared;
    return shared;
}

// Arguments the kit always adds: no configuration file of the machine, no scripts (their
// playlist and metadata readers may reach the network), no metadata looked up on the network;
// then the movie player's: no colours, on-screen texts, titles or statistics, fast decoding, no
// chatter, and a broken AVI index fixed when one is needed.
const std::vector<std::string>& kitArguments() {
    static const std::vector<std::string> arguments = {
        "--ignore-config", "--no-lua",   "--no-metadata-network-access",
        "--no-color",      "--no-osd",   "--no-video-title-show",
        "--no-stats",      "--avcodec-fast", "--verbose=0",
        "--avi-index=3"};
    return arguments;
}

// libVLC's http module would send its requests to a proxy named in the environment; the app
// hands it only the loopback relay, which it must reach directly.
void removeProxyEnvironment() {
    for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY",
                             "HTTPS_PROXY", "ALL_PROXY"}) {
        ::unsetenv(name);
    }
}

std::vector<std::string> argumentsLocked(const State& s) {
    std::vector<std::string> all = kitArguments();
    if (s.dummy) all.emplace_back("--aout=adummy");
    all.insert(all.end(), s.arguments.begin(), s.arguments.end());
    return all;
}

void routeLog(void*, int level, const libvlc_log_t*, const char* format, va_list args) {
    if (level < LIBVLC_WARNING) return;
    char text[1024];
    std::vsnprintf(text, sizeof(text), format, args);
    KIT_LOG("libVLC %s: %s", level >= LIBVLC_ERROR ? "error" : "warning", text);
}

}  // namespace

void VLCLibrary::setArguments(std::vector<std::string> arguments) {
    std::lock_guard lock(state().mutex);
    state().arguments = std::move(arguments);
}

void VLCLibrary::setDummyOutputs(bool dummy) {
    std::lock_guard lock(state().mutex);
    state().dummy = dummy;
}

std::vector<std::string> VLCLibrary::effectiveArguments() {
    std::lock_guard lock(state().mutex);
    return argumentsLocked(state());
}

libvlc_instance_t* VLCLibrary::instance() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (s.instance) return s.instance;
    std::vector<std::string> arguments = argumentsLocked(s);
    std::vector<const char*> argv;
    argv.reserve(arguments.size());
    for (const auto& argument : arguments) argv.push_back(argument.c_str());
    removeProxyEnvironment();
    s.instance = libvlc_new(int(argv.size()), argv.data());
    if (!s.instance) {
        const char* why = libvlc_errmsg();
        KIT_LOG("libVLC did not start: %s", why ? why : "no reason given");
        return nullptr;
    }
    libvlc_log_set(s.instance, routeLog, nullptr);
    return s.instance;
}

}  // namespace kit
