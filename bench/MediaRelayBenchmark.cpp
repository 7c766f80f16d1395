// A 200 MiB progressive file fetched through the media relay as libVLC fetches it (one plain
// HTTP GET to the relay on 127.0.0.1, read to the end), the relay loading it through the app's
// URL protocol and one microsocks proxy, against curl --socks5-hostname through the same proxy
// straight to the origin. The sides alternate run by run; curl is timed by its own timers. Run it
// in a loopback-only network namespace (bench/run-all.sh does).
//
// usage: media_relay_bench [RUNS]     (default 7 pairs)

#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "PairedRuns.h"
#include "browser/SGHTTPURLProtocol.h"
#include "kit/foundation/TemporarySandbox.h"
#include "kit/net/LoopbackClientTestSupport.h"
#include "kit/net/LoopbackServerTestSupport.h"
#include "kit/net/MicrosocksTestSupport.h"
#include "media/MediaRelay.h"
#include "settings/SettingsFile.h"

namespace {

constexpr std::size_t kBody = 200 * 1024 * 1024;
constexpr double kMiB = 1024.0 * 1024.0;

struct Setup {
    kit::test::TemporarySandbox sandbox;
    std::string body = std::string(kBody, 'm');
    kit::test::LoopbackHTTPServer origin{
        [this](const kit::test::ReceivedRequest&, kit::test::ServerConnection& out) {
            out.respond(200, {{"Content-Type", "video/mp4"}, {"Accept-Ranges", "bytes"}}, body);
        }};
    kit::test::Microsocks socks;
    tavrin::MediaRelay relay;
    std::string session;
    std::string url() const { return "http://127.0.0.1:" + std::to_string(origin.port()) + "/movie.mp4"; }
};

Setup& setup() {
    static Setup instance;
    return instance;
}

// The relay's answer read to its end by a plain client; MiB/s, or -1 when it came short.
double relayThroughput() {
    std::string address = setup().relay.relayURL(setup().session, *kit::URL::URLWithString(setup().url()))
                              .absoluteString();
    std::string path = address.substr(address.find('/', 7));
    auto start = std::chrono::steady_clock::now();
    kit::UniqueFd fd = kit::test::connectTo("127.0.0.1", setup().relay.port());
    if (!fd || !kit::test::sendText(fd.get(), "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                                              "Connection: close\r\n\r\n")) {
        return -1;
    }
    std::size_t total = 0;
    std::string head;
    char buffer[64 * 1024];
    bool inBody = false;
    for (;;) {
        ssize_t n = ::recv(fd.get(), buffer, sizeof(buffer), 0);
        if (n <= 0) break;
        if (inBody) {
            total += std::size_t(n);
            continue;
        }
        head.append(buffer, std::size_t(n));
        auto end = head.find("\r\n\r\n");
        if (end != std::string::npos) {
            inBody = true;
            total += head.size() - end - 4;
        }
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return total == kBody ? kBody / seconds / kMiB : -1;
}

double curlThroughput() {
    std::string command = "curl -s -S --fail -w '%{time_total}\\n' --socks5-hostname 127.0.0.1:" +
                          std::to_string(setup().socks.port()) + " -o /dev/null " + setup().url();
    FILE* out = ::popen(command.c_str(), "r");
    if (!out) return -1;
    double seconds = 0;
    int read = std::fscanf(out, "%lf", &seconds);
    return ::pclose(out) == 0 && read == 1 && seconds > 0 ? kBody / seconds / kMiB : -1;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::atoi(argv[1]) : 7;
    if (runs < 1) {
        std::fprintf(stderr, "usage: media_relay_bench [RUNS]\n");
        return 2;
    }
    if (!setup().socks.isRunning()) {
        std::fprintf(stderr, "microsocks did not start: %s\n", setup().socks.failure().c_str());
        return 1;
    }
    tavrin::registerURLProtocol();
    int port = setup().socks.port();
    tavrin::SGHTTPURLProtocol::setTorSocksPortProvider([port] { return std::uint64_t(port); });
    tavrin::SettingsFile::save(kit::Value::dictionary({{"cookies", 1}, {"javascript", 1}}));
    if (!setup().relay.start()) {
        std::fprintf(stderr, "the relay did not start\n");
        return 1;
    }
    setup().session = setup().relay.openSession("AppleCoreMedia/1.0.0.11D257");
    bench::print(bench::measurePairs("Media relay 200 MiB via microsocks", "MiB/s", runs,
                                     [] { return relayThroughput(); },
                                     [] { return curlThroughput(); }),
                 "throughput, goal >= 0.9");
    return 0;
}
