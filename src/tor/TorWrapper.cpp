#include "tor/TorWrapper.h"

#include <fstream>
#include <iterator>

#include "kit/foundation/Bundle.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/Sandbox.h"
#include "tor/TorLogRelay.h"

extern "C" {
#include <tor_api.h>
}

namespace tavrin {

namespace {

// A resource of the app bundle by name; where it would be when the bundle lacks it (tor then
// warns and runs without it).
std::string bundleResourcePath(const std::string& name) {
    auto bundle = kit::Bundle::main();
    return bundle->pathForResource(name, "").value_or(bundle->resourcePath() + "/" + name);
}

}  // namespace

TorWrapper::TorWrapper(std::uint64_t controlPort, std::uint64_t socksPort, EndedHandler ended)
    : controlPort_(controlPort), socksPort_(socksPort), ended_(std::move(ended)) {
    setName("tor");
}

void TorWrapper::main() {
    arguments_ = commandLine(standardLocations(), controlPort_, socksPort_);
    argv_.clear();
    for (auto& argument : arguments_) argv_.push_back(argument.data());
    argv_.push_back(nullptr);
    auto& relay = TorLogRelay::shared();
    std::string error;
    if (!relay.start(&error)) {
        KIT_LOG("[tor] tor's log stays on standard output: %s", error.c_str());
    }
    const int status = tor_main(static_cast<int>(arguments_.size()), argv_.data());
    // Every line tor wrote is through the relay before its reason is read.
    relay.flush();
    if (ended_) ended_(endReason(relay.problems(), status));
}

std::string TorWrapper::endReason(const std::vector<std::string>& problems, int status) {
    std::string reason;
    for (const auto& line : problems) reason += (reason.empty() ? "" : "\n") + line;
    if (reason.empty()) reason = "tor ended with status " + std::to_string(status);
    return reason;
}

TorWrapper::Locations TorWrapper::standardLocations() {
    Locations locations;
    locations.temporaryDirectory = kit::Sandbox::temporaryDirectory();
    locations.torrcPath = kit::Sandbox::cachesDirectory() + "/torrc";
    locations.geoipPath = bundleResourcePath("geoip");
    locations.geoip6Path = bundleResourcePath("geoip6");
    return locations;
}

std::vector<std::string> TorWrapper::commandLine(const Locations& locations,
                                                 std::uint64_t controlPort,
                                                 std::uint64_t socksPort) {
    return {"tor",
            "DataDirectory",
            locations.temporaryDirectory,
            "ControlPort",
            std::to_string(controlPort),
            "SocksPort",
            std::to_string(socksPort),
            "GeoIPFile",
            locations.geoipPath,
            "GeoIPv6File",
            locations.geoip6Path,
            // The app ends on SIGTERM and SIGINT itself, in order; tor's own handlers would
            // replace the app's and stop only tor.
            "__DisableSignalHandlers",
            "1",
            "-f",
            locations.torrcPath};
}

std::string TorWrapper::cookiePath() {
    return kit::Sandbox::temporaryDirectory() + "control_auth_cookie";
}

std::optional<kit::Data> TorWrapper::readTorCookie() {
    std::ifstream in(cookiePath(), std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return kit::Data(bytes);
}

}  // namespace tavrin
