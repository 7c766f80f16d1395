// The page's cached stream against curl: a 200 MiB body from a loopback server, written into
// Documents by the page (its side connection through the app's URL protocol and one microsocks
// proxy), and fetched by `curl --socks5-hostname` into a file through the same proxy. The two
// sides alternate run by run; curl is timed by its own timers. Besides the time ratio (goal:
// ours / curl's time at most 1 / 0.9), it prints the growth of this process's peak resident
// memory during the page's stream (goal: under 16 MiB: no chunk is held in memory). Run it in a
// loopback-only network namespace (bench/run-all.sh does).
//
// usage: page_stream_bench [RUNS]     (default 7 pairs)

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "PairedRuns.h"
#include "browser/SGHTTPURLProtocol.h"
#include "browser/SGWebViewController.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/Sandbox.h"
#include "kit/foundation/TemporarySandbox.h"
#include "kit/foundation/Value.h"
#include "kit/net/LoopbackServerTestSupport.h"
#include "kit/net/MicrosocksTestSupport.h"
#include "settings/BrowserSettings.h"
#include "settings/SettingsFile.h"

namespace {

constexpr std::size_t kBody = 200 * 1024 * 1024;
constexpr std::size_t kPiece = 64 * 1024;
constexpr double kMiB = 1024.0 * 1024.0;

// The body is written in pieces from one buffer: the server holds no copy of it.
struct Setup {
    std::string piece = std::string(kPiece, 'm');
    kit::test::LoopbackHTTPServer server{
        [this](const kit::test::ReceivedRequest&, kit::test::ServerConnection& out) {
            out.write("HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nContent-Length: " +
                      std::to_string(kBody) + "\r\nConnection: close\r\n\r\n");
            for (std::size_t sent = 0; sent < kBody; sent += kPiece) {
                if (!out.write(piece)) break;
            }
            out.closeAfter();
        }};
    kit::test::Microsocks socks;
    std::string url() const {
        return "http://127.0.0.1:" + std::to_string(server.port()) + "/clip.mp4";
    }
};

Setup& setup() {
    static Setup instance;
    return instance;
}

double statusMiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(key, 0) == 0) return std::stod(line.substr(key.size())) / 1024;
    }
    return -1;
}

double largestGrowthMiB = 0;
int streams = 0;

// One cached stream of the body into Documents; its seconds, or -1 when the file came out short.
double pageSeconds() {
    const std::string file = kit::Sandbox::documentsDirectory() + "/clip.mp4";
    std::filesystem::remove(file);
    auto page = std::make_shared<tavrin::SGWebViewController>();
    page->setSelectedLinkURL(kit::URL::URLWithString(setup().url()));
    page->setSelectedFilename("clip.mp4");
    // The high-water mark restarts at the current resident size.
    std::ofstream("/proc/self/clear_refs") << "5";
    const double before = statusMiB("VmRSS");
    const auto start = std::chrono::steady_clock::now();
    page->simpleStreamingFile(*page->selectedLinkURL(), "clip.mp4", true);
    kit::RunLoop::current()->runUntil([&] { return !page->bFileDownload(); }, 600);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The warm-up stream's one-time allocations (threads, caches) are not the stream's growth.
    if (streams++ > 0) largestGrowthMiB = std::max(largestGrowthMiB, statusMiB("VmHWM") - before);
    const bool whole = std::filesystem::exists(file) && std::filesystem::file_size(file) == kBody;
    std::filesystem::remove(file);
    return whole ? seconds : -1;
}

double curlSeconds() {
    const std::string file = kit::Sandbox::documentsDirectory() + "/curl.mp4";
    const std::string command =
        "curl -s -S --fail -w '%{time_total}\\n' --socks5-hostname 127.0.0.1:" +
        std::to_string(setup().socks.port()) + " -o '" + file + "' " + setup().url();
    FILE* out = ::popen(command.c_str(), "r");
    if (!out) return -1;
    double seconds = -1;
    if (std::fscanf(out, "%lf", &seconds) != 1) seconds = -1;
    const bool ok = ::pclose(out) == 0;
    std::filesystem::remove(file);
    return ok ? seconds : -1;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::atoi(argv[1]) : 7;
    if (runs < 1) {
        std::fprintf(stderr, "usage: page_stream_bench [RUNS]\n");
        return 2;
    }
    kit::test::TemporarySandbox sandbox;
    std::filesystem::create_directories(kit::Sandbox::documentsDirectory());
    if (!setup().socks.isRunning()) {
        std::fprintf(stderr, "microsocks did not start\n");
        return 1;
    }
    kit::Value settings = kit::Value::dictionary();
    for (const auto& [key, value] : tavrin::BrowserSettings::defaults()) settings.set(key, value);
    tavrin::SettingsFile::save(settings);
    tavrin::SGHTTPURLProtocol::setTorSocksPortProvider(
        [] { return static_cast<std::uint64_t>(setup().socks.port()); });
    if (!tavrin::registerURLProtocol()) {
        std::fprintf(stderr, "the URL protocol could not be registered\n");
        return 1;
    }
    // Times: the ratio printed is ours / curl's (goal: at most 1 / 0.9, that is at least 0.9 of
    // curl's speed).
    bench::print(bench::measurePairs("page cached stream 200 MiB via microsocks", "s", runs,
                                     pageSeconds, curlSeconds),
                 "time, goal <= 1.11");
    std::printf("TABLE|page cached stream, peak memory growth|%.1f MiB|-|-|%d|goal < 16 MiB\n",
                largestGrowthMiB, runs);
    std::printf("page cached stream: peak memory growth %.1f MiB (goal under 16 MiB)\n",
                largestGrowthMiB);
    return 0;
}
