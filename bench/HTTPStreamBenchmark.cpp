// Fetches a 50 MiB body through kit::HTTPStream via microsocks, and the same body with
// `curl --socks5-hostname` through the same proxy, in one run, and prints the ratio of the
// stream's throughput to curl's. Run it in a loopback-only network namespace.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "kit/foundation/RunLoop.h"
#include "kit/net/HTTPMessage.h"
#include "kit/net/HTTPStream.h"
#include "kit/net/LoopbackServerTestSupport.h"
#include "kit/net/MicrosocksTestSupport.h"

namespace {

constexpr std::size_t kBodySize = 50 * 1024 * 1024;

struct Setup {
    std::string body = std::string(kBodySize, 'z');
    kit::test::LoopbackHTTPServer server{
        [this](const kit::test::ReceivedRequest&, kit::test::ServerConnection& out) {
            out.respond(200, {{"Content-Type", "application/octet-stream"}}, body);
        }};
    kit::test::Microsocks socks;
    std::string url() const { return "http://127.0.0.1:" + std::to_string(server.port()) + "/big"; }
};

Setup& setup() {
    static Setup instance;
    return instance;
}

double streamSeconds = 0;
double curlSeconds = 0;
int streamRuns = 0;
int curlRuns = 0;

// One fetch through the stream, reading as the app's protocol does (1024 bytes a read).
std::size_t fetchWithStream() {
    auto message = kit::HTTPMessage::createRequest("GET", setup().url());
    auto stream = kit::HTTPStream::create(message);
    stream->setSOCKSProxy("127.0.0.1", setup().socks.port());
    std::size_t received = 0;
    bool done = false;
    stream->setClient([&](kit::HTTPStream& s, kit::HTTPStream::Event event) {
        std::uint8_t buffer[1024];
        while (s.hasBytesAvailable()) received += s.read(buffer, sizeof buffer);
        if (event == kit::HTTPStream::Event::EndEncountered ||
            event == kit::HTTPStream::Event::ErrorOccurred) {
            done = true;
        }
    });
    stream->scheduleInRunLoop(kit::RunLoop::current());
    stream->open();
    kit::RunLoop::current()->runUntil([&] { return done; }, 120);
    return received;
}

void BM_HTTPStream(benchmark::State& state) {
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        std::size_t got = fetchWithStream();
        streamSeconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++streamRuns;
        if (got != kBodySize) state.SkipWithError("short body");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBodySize));
}

void BM_Curl(benchmark::State& state) {
    std::string command =
        "curl -s -o /dev/null --socks5-hostname 127.0.0.1:" + std::to_string(setup().socks.port()) +
        " " + setup().url();
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        int rc = std::system(command.c_str());
        curlSeconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++curlRuns;
        if (rc != 0) state.SkipWithError("curl failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBodySize));
}

BENCHMARK(BM_HTTPStream)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_Curl)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_HTTPStream)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_Curl)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!setup().socks.isRunning()) {
        std::fprintf(stderr, "microsocks did not start\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (streamRuns > 0 && curlRuns > 0) {
        double stream = streamRuns * kBodySize / streamSeconds / (1024 * 1024);
        double curl = curlRuns * kBodySize / curlSeconds / (1024 * 1024);
        std::printf("HTTPStream %.1f MiB/s, curl %.1f MiB/s, ratio %.3f (goal >= 0.95)\n", stream,
                    curl, stream / curl);
    }
    return 0;
}
