// kit::HTTPStream against curl's own client on the same loopback server: a 200 MiB body without
// a proxy (the stream's own ceiling), a 50 MiB body through one microsocks proxy, and 1,000
// sequential small GETs through that proxy (bodies under 1 KiB: larger ones stall in microsocks
// on both sides). The two sides alternate run by run; curl is timed by its own timers
// (`--write-out %{time_total}`), so its process start is not counted. Both sides keep their
// connections alive between the small GETs, as each one's pool allows. Run it in a
// loopback-only network namespace (bench/run-all.sh does).
//
// usage: http_stream_bench [RUNS]     (default 7 pairs per figure)

#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "PairedRuns.h"
#include "kit/foundation/RunLoop.h"
#include "kit/net/HTTPMessage.h"
#include "kit/net/HTTPStream.h"
#include "kit/net/LoopbackServerTestSupport.h"
#include "kit/net/MicrosocksTestSupport.h"

namespace {

constexpr std::size_t kLargeBody = 200 * 1024 * 1024;
constexpr std::size_t kProxiedBody = 50 * 1024 * 1024;
constexpr std::size_t kSmallBody = 512;
constexpr int kSmallRequests = 1000;
constexpr double kMiB = 1024.0 * 1024.0;

struct Setup {
    std::string large = std::string(kLargeBody, 'z');
    std::string proxied = std::string(kProxiedBody, 'p');
    std::string small = std::string(kSmallBody, 's');
    kit::test::LoopbackHTTPServer server{
        [this](const kit::test::ReceivedRequest& request, kit::test::ServerConnection& out) {
            const std::string& body = request.target == "/small"     ? small
                                      : request.target == "/proxied" ? proxied
                                                                     : large;
            out.respond(200, {{"Content-Type", "application/octet-stream"}}, body);
        }};
    kit::test::Microsocks socks;
    std::string url(const char* path) const {
        return "http://127.0.0.1:" + std::to_string(server.port()) + path;
    }
};

Setup& setup() {
    static Setup instance;
    return instance;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One fetch through the stream, reading as the app's protocol does (16 KiB a read); the body's
// length, or 0 when it failed.
std::size_t fetchWithStream(const std::string& url, bool proxied, bool persistent = false) {
    auto message = kit::HTTPMessage::createRequest("GET", url);
    auto stream = kit::HTTPStream::create(message);
    stream->setAttemptPersistentConnection(persistent);
    if (proxied) stream->setSOCKSProxy("127.0.0.1", setup().socks.port());
    std::size_t received = 0;
    bool done = false, failed = false;
    stream->setClient([&](kit::HTTPStream& s, kit::HTTPStream::Event event) {
        std::uint8_t buffer[16384];
        while (s.hasBytesAvailable()) received += s.read(buffer, sizeof buffer);
        if (event == kit::HTTPStream::Event::EndEncountered) done = true;
        if (event == kit::HTTPStream::Event::ErrorOccurred) done = failed = true;
    });
    stream->scheduleInRunLoop(kit::RunLoop::current());
    stream->open();
    kit::RunLoop::current()->runUntil([&] { return done; }, 120);
    return failed ? 0 : received;
}

// Runs curl with `arguments` and returns the sum of the times it reports for its transfers, or
// -1 when it failed.
double curlSeconds(const std::string& arguments) {
    std::string command = "curl -s -S --fail -w '%{time_total}\\n' " + arguments;
    FILE* out = ::popen(command.c_str(), "r");
    if (!out) return -1;
    double total = 0, seconds = 0;
    int transfers = 0;
    while (std::fscanf(out, "%lf", &seconds) == 1) {
        total += seconds;
        ++transfers;
    }
    return ::pclose(out) == 0 && transfers > 0 ? total : -1;
}

std::string proxyArgument() {
    return "--socks5-hostname 127.0.0.1:" + std::to_string(setup().socks.port()) + " ";
}

double streamThroughput(const char* path, std::size_t size, bool proxied) {
    auto start = std::chrono::steady_clock::now();
    std::size_t got = fetchWithStream(setup().url(path), proxied);
    double seconds = secondsSince(start);
    return got == size ? size / seconds / kMiB : -1;
}

double curlThroughput(const char* path, std::size_t size, bool proxied) {
    double seconds = curlSeconds((proxied ? proxyArgument() : std::string()) + "-o /dev/null " +
                                 setup().url(path));
    return seconds > 0 ? size / seconds / kMiB : -1;
}

// The small GETs one after the other, on one kept-alive connection when `persistent` (as the
// app's protocol asks when pipelining is on), else each on a connection of its own.
double streamSmallGets(bool persistent) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kSmallRequests; ++i) {
        if (fetchWithStream(setup().url("/small"), true, persistent) != kSmallBody) return -1;
    }
    return secondsSince(start) * 1000;
}

// One curl for all the small GETs, reusing its connection, or closing each as the stream does.
double curlSmallGets(const std::string& config, bool persistent) {
    double seconds = curlSeconds(proxyArgument() + (persistent ? "" : "-H 'Connection: close' ") +
                                 "-K " + config);
    return seconds > 0 ? seconds * 1000 : -1;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::atoi(argv[1]) : 7;
    if (runs < 1) {
        std::fprintf(stderr, "usage: http_stream_bench [RUNS]\n");
        return 2;
    }
    if (!setup().socks.isRunning()) {
        std::fprintf(stderr, "microsocks did not start\n");
        return 1;
    }
    auto config = std::filesystem::temp_directory_path() /
                  ("http-stream-bench-" + std::to_string(::getpid()) + ".curl");
    {
        std::ofstream file(config);
        for (int i = 0; i < kSmallRequests; ++i)
            file << "url = \"" << setup().url("/small") << "\"\noutput = \"/dev/null\"\n";
    }
    bench::print(bench::measurePairs(
                     "HTTPStream 200 MiB, no proxy", "MiB/s", runs,
                     [] { return streamThroughput("/large", kLargeBody, false); },
                     [] { return curlThroughput("/large", kLargeBody, false); }),
                 "throughput, goal >= 0.95");
    bench::print(bench::measurePairs(
                     "HTTPStream 50 MiB via microsocks", "MiB/s", runs,
                     [] { return streamThroughput("/proxied", kProxiedBody, true); },
                     [] { return curlThroughput("/proxied", kProxiedBody, true); }),
                 "throughput, goal >= 0.95");
    bench::print(bench::measurePairs(
                     "HTTPStream 1000 small GETs via microsocks, kept alive", "ms", runs,
                     [] { return streamSmallGets(true); },
                     [&] { return curlSmallGets(config.string(), true); }),
                 "time, goal <= 1.05");
    bench::print(bench::measurePairs(
                     "HTTPStream 1000 small GETs via microsocks, one connection each", "ms", runs,
                     [] { return streamSmallGets(false); },
                     [&] { return curlSmallGets(config.string(), false); }),
                 "time, goal <= 1.05");
    std::filesystem::remove(config);
    return 0;
}
