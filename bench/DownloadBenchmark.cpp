// The download queue against curl: a 200 MiB body from a loopback origin, through one microsocks
// proxy, into a file in Documents. Ours is the app's whole path (DownloadManager,
// DownloadOperation, SGHTTPURLProtocol, the HTTP stream through SOCKS, the file written and dropped
// from the page cache a window at a time); the peer is `curl --socks5-hostname` through the same
// proxy, writing its file beside ours. The two sides alternate run by run; curl is timed by its own
// timers (`--write-out %{time_total}`), so its process start is not counted, and ours from the
// queueing to the manager's finish. Also reported: how far this process's resident set grew above
// where it stood when each of our downloads was queued (its peak, from the kernel's high-water mark
// reset before each run, after the allocator gave back what it kept); the body is never held in
// memory, so that stays small. The origin writes the body from one 1 MiB block, so it holds no copy
// either. Run it in a loopback-only network namespace (bench/run-all.sh does).
//
// usage: tavrin_download_bench [RUNS]     (default 7 pairs)

#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "PairedRuns.h"
#include "browser/SGHTTPURLProtocol.h"
#include "downloads/Download.h"
#include "downloads/DownloadManager.h"
#include "downloads/DownloadManagerDelegate.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/Sandbox.h"
#include "kit/foundation/TemporarySandbox.h"
#include "kit/foundation/WorkerThreads.h"
#include "kit/net/LoopbackServerTestSupport.h"
#include "kit/net/MicrosocksTestSupport.h"

namespace {

constexpr std::size_t kBlock = 1024 * 1024;
constexpr std::size_t kBlocks = 200;
constexpr std::size_t kBody = kBlock * kBlocks;
constexpr double kMiB = 1024.0 * 1024.0;

// One 1 MiB block of bytes that differ from one offset to the next; the body repeats it.
const std::string& block() {
    static const std::string bytes = [] {
        std::string b(kBlock, '\0');
        for (std::size_t i = 0; i < kBlock; ++i) b[i] = char((i * 7 + i / 251) & 0xff);
        return b;
    }();
    return bytes;
}

struct Setup {
    kit::test::TemporarySandbox sandbox;
    kit::test::LoopbackHTTPServer origin{
        [](const kit::test::ReceivedRequest&, kit::test::ServerConnection& out) {
            if (!out.write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                           "Content-Length: " +
                           std::to_string(kBody) + "\r\n\r\n"))
                return;
            for (std::size_t i = 0; i < kBlocks; ++i) {
                if (!out.write(block())) return;
            }
        }};
    kit::test::Microsocks socks;
    std::shared_ptr<tavrin::DownloadManager> manager;
    std::string url() const {
        return "http://127.0.0.1:" + std::to_string(origin.port()) + "/large";
    }
    std::string documents(const char* name) const {
        return kit::Sandbox::documentsDirectory() + "/" + name;
    }
};

Setup& setup() {
    static Setup instance;
    return instance;
}

// How each of our downloads ended.
class Ending : public tavrin::DownloadManagerDelegate {
  public:
    void didQueueDownload(const std::shared_ptr<tavrin::Download>&) override {}
    void didCancelDownload(const std::shared_ptr<tavrin::Download>&) override { failed = true; }
    void didFinishDownload(const std::shared_ptr<tavrin::Download>&) override { finished = true; }
    void didUpdateDownload(const std::shared_ptr<tavrin::Download>&) override {}
    void didErrorDownload(const std::shared_ptr<tavrin::Download>& d) override {
        std::fprintf(stderr, "our download failed: %s\n", d->errorMsg().c_str());
        failed = true;
    }
    bool finished = false;
    bool failed = false;
};

// A "VmRSS:" or "VmHWM:" figure of this process, in bytes.
double statusBytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) return std::atof(line.c_str() + std::strlen(field)) * 1024;
    }
    return 0;
}

// Whether the file at `path` is the whole body: its length, and its first and last blocks.
bool isTheBody(const std::string& path) {
    std::error_code error;
    if (std::filesystem::file_size(path, error) != kBody || error) return false;
    std::ifstream in(path, std::ios::binary);
    std::string first(kBlock, '\0'), last(kBlock, '\0');
    in.read(first.data(), std::streamsize(kBlock));
    in.seekg(std::streamoff(kBody - kBlock));
    in.read(last.data(), std::streamsize(kBlock));
    return in && first == block() && last == block();
}

// The resident-set growth of each of our downloads but the first, in MiB: the first (the
// warm-up, not counted) pays for what any first transfer sets up.
std::vector<double> rssGrowths;
int oursRuns = 0;

// One download by the queue; its throughput in MiB/s, or -1 when it failed.
double ours() {
    Setup& s = setup();
    std::string path = s.documents("ours.bin");
    std::filesystem::remove(path);
    auto ending = std::make_shared<Ending>();
    s.manager->addDelegate(ending);
    // What the allocator kept from earlier runs goes back first, so that the growth shows even
    // where memory freed by an earlier run is reused; then the resident set's high-water mark
    // starts again from where it stands now.
    ::malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    double before = statusBytes("VmRSS:");
    auto start = std::chrono::steady_clock::now();
    s.manager->queueDownload(
        tavrin::Download::downloadWithTitle(path, "ours.bin", *kit::URL::URLWithString(s.url())));
    kit::RunLoop::main()->runUntil([&] { return ending->finished || ending->failed; }, 600);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double peak = statusBytes("VmHWM:");
    s.manager->removeDelegate(ending);
    bool whole = ending->finished && isTheBody(path);
    std::filesystem::remove(path);
    if (!whole) return -1;
    if (++oursRuns > 1) rssGrowths.push_back((peak - before) / kMiB);
    return kBody / seconds / kMiB;
}

// The same body fetched by curl through the same proxy into a file beside ours.
double curl() {
    Setup& s = setup();
    std::string path = s.documents("curl.bin");
    std::string command = "curl -s -S --fail -w '%{time_total}\\n' --socks5-hostname 127.0.0.1:" +
                          std::to_string(s.socks.port()) + " -o '" + path + "' " + s.url();
    FILE* out = ::popen(command.c_str(), "r");
    if (!out) return -1;
    double seconds = 0;
    bool timed = std::fscanf(out, "%lf", &seconds) == 1;
    bool ok = ::pclose(out) == 0 && timed && seconds > 0 && isTheBody(path);
    std::filesystem::remove(path);
    return ok ? kBody / seconds / kMiB : -1;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::atoi(argv[1]) : 7;
    if (runs < 1) {
        std::fprintf(stderr, "usage: tavrin_download_bench [RUNS]\n");
        return 2;
    }
    Setup& s = setup();
    if (!s.socks.isRunning()) {
        std::fprintf(stderr, "microsocks did not start: %s\n", s.socks.failure().c_str());
        return 1;
    }
    if (!tavrin::registerURLProtocol()) {
        std::fprintf(stderr, "the URL protocol could not be registered\n");
        return 1;
    }
    int port = s.socks.port();
    tavrin::SGHTTPURLProtocol::setTorSocksPortProvider([port] { return std::uint64_t(port); });
    s.manager = std::make_shared<tavrin::DownloadManager>();

    auto result = bench::measurePairs("download 200 MiB via microsocks", "MiB/s", runs, ours, curl);
    bench::print(result, "throughput, goal >= 0.9");
    if (!rssGrowths.empty()) {
        double median = bench::quantile(rssGrowths, 0.5);
        double most = bench::quantile(rssGrowths, 1);
        std::printf("TABLE|download 200 MiB, resident-set growth|%.1f MiB|-|-|%zu|max %.1f MiB\n",
                    median, rssGrowths.size(), most);
        std::printf(
            "download 200 MiB, resident-set growth: median %.1f MiB, at most %.1f MiB over "
            "%zu downloads (goal < 32 MiB)\n",
            median, most, rssGrowths.size());
    }
    std::fflush(stdout);
    s.manager.reset();
    kit::stopWorkerThreads();
    return result.runs > 0 ? 0 : 1;
}
