// The Chromium web engine against Chromium on its own: the round trip of one script
// evaluation, and the time to load and render (screenshot) a small page of six requests served
// on 127.0.0.1 behind microsocks: once through the engine (every request paused and answered
// by the kit URL-loading system, whose protocol goes through the same proxy), once by a plain
// Chromium with the same flags whose proxy is that microsocks and nothing intercepted. Prints
// the ratio of the two load times. Run it in a loopback-only network namespace.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "kit/foundation/RunLoop.h"
#include "kit/foundation/Thread.h"
#include "kit/net/HTTPMessage.h"
#include "kit/net/HTTPStream.h"
#include "kit/net/HTTPURLResponse.h"
#include "kit/net/LoopbackServerTestSupport.h"
#include "kit/net/MicrosocksTestSupport.h"
#include "kit/net/URLProtocol.h"
#include "kit/ui/Color.h"
#include "kit/ui/Image.h"
#include "kit/web/ChromiumBrowser.h"
#include "kit/web/ChromiumWebEngine.h"
#include "kit/web/DevToolsPipe.h"
#include "kit/web/WebView.h"

extern char** environ;

namespace {

using nlohmann::json;

int socksPort = 0;

// Every http request as an HTTP stream through the proxy, as the app's protocol sends it.
class ProxiedURLProtocol : public kit::URLProtocol {
  public:
    using URLProtocol::URLProtocol;
    static bool canInitWithRequest(const kit::URLRequest& request) {
        return request.url().scheme() == "http";
    }
    static kit::URLRequest canonicalRequestForRequest(const kit::URLRequest& request) {
        return request;
    }
    void startLoading() override {
        auto message = kit::HTTPMessage::createRequest(request().HTTPMethod(),
                                                       request().url().absoluteString());
        stream_ = kit::HTTPStream::create(message);
        stream_->setSOCKSProxy("127.0.0.1", socksPort);
        std::weak_ptr<URLProtocol> weak = weak_from_this();
        stream_->setClient([weak](kit::HTTPStream& stream, kit::HTTPStream::Event event) {
            if (auto self = std::static_pointer_cast<ProxiedURLProtocol>(weak.lock()))
                self->event(stream, event);
        });
        stream_->scheduleInRunLoop(kit::RunLoop::current());
        stream_->open();
    }
    void stopLoading() override {
        if (stream_) stream_->close();
    }

  private:
    void event(kit::HTTPStream& stream, kit::HTTPStream::Event event) {
        if (!answered_ && stream.responseHeader()) {
            answered_ = true;
            auto header = stream.responseHeader();
            client()->didReceiveResponse(
                *this,
                kit::HTTPURLResponse::create(request().url(), header->statusCode(), "HTTP/1.1",
                                             header->headerFields()),
                kit::URLCacheStoragePolicy::NotAllowed);
        }
        std::uint8_t buffer[16384];
        while (stream.hasBytesAvailable()) {
            std::size_t n = stream.read(buffer, sizeof buffer);
            if (n == 0) break;
            client()->didLoadData(*this, kit::Data(buffer, n));
        }
        if (event == kit::HTTPStream::Event::ErrorOccurred)
            client()->didFailWithError(*this, *stream.error());
        if (event == kit::HTTPStream::Event::EndEncountered) client()->didFinishLoading(*this);
    }
    std::shared_ptr<kit::HTTPStream> stream_;
    bool answered_ = false;
};

std::string png() {
    auto bytes = kit::Image::filled(64, 64, kit::Color::blueColor())->pngData();
    return std::string(bytes.begin(), bytes.end());
}

// The small page: a document, a stylesheet, a script, two images and a frame.
void serve(const kit::test::ReceivedRequest& request, kit::test::ServerConnection& out) {
    static const std::string image = png();
    const std::string& path = request.target;
    if (path.rfind("/page", 0) == 0) {
        out.respond(200, {{"Content-Type", "text/html"}},
                    "<html><head><title>Bench</title><link rel=stylesheet href=/s.css><script "
                    "src=/s.js></script>"
                    "</head><body><h1>Hello</h1><img src=/a.png><img src=/b.png><iframe "
                    "src=/f.html></iframe>"
                    "</body></html>");
    } else if (path == "/s.css") {
        out.respond(200, {{"Content-Type", "text/css"}}, "h1 { color: red }");
    } else if (path == "/s.js") {
        out.respond(200, {{"Content-Type", "application/javascript"}}, "document.title = 'Bench';");
    } else if (path == "/a.png" || path == "/b.png") {
        out.respond(200, {{"Content-Type", "image/png"}}, image);
    } else if (path == "/f.html") {
        out.respond(200, {{"Content-Type", "text/html"}}, "<html><body>frame</body></html>");
    } else {
        out.respond(404, {{"Content-Type", "text/plain"}}, "missing");
    }
}

struct Site {
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("web-bench-" + std::to_string(::getpid()));
    kit::test::LoopbackHTTPServer server{serve};
    std::unique_ptr<kit::test::Microsocks> socks;
    Site() {
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "hosts") << "127.0.0.1 localhost\n127.0.0.1 site.test\n";
        socks = std::make_unique<kit::test::Microsocks>((dir / "hosts").string());
        socksPort = socks->port();
    }
    ~Site() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::string url(const std::string& path) const {
        return "http://site.test:" + std::to_string(server.port()) + path;
    }
};

Site& site() {
    static Site instance;
    return instance;
}

// Counts frame loads so a load is over when every started frame has ended.
class Waiter : public kit::WebViewDelegate {
  public:
    void webViewDidStartLoad(kit::WebView&) override { ++started; }
    int started = 0;
};

struct Engine {
    std::shared_ptr<kit::ChromiumBrowser> browser;
    std::shared_ptr<kit::WebView> webView;
    std::shared_ptr<Waiter> waiter = std::make_shared<Waiter>();
    Engine() {
        kit::URLProtocol::registerClass<ProxiedURLProtocol>("ProxiedURLProtocol");
        kit::ChromiumBrowser::Options options;
        options.temporaryDirectory = site().dir.string();
        auto launched = kit::ChromiumBrowser::launch(options);
        if (!launched.ok()) {
            std::fprintf(stderr, "%s\n", launched.error().localizedDescription().c_str());
            std::exit(1);
        }
        browser = launched.value();
        webView = std::make_shared<kit::WebView>(kit::Rect{{0, 0}, {768, 1024}},
                                                 std::make_shared<kit::ChromiumWebEngine>(browser));
        webView->setScalesPageToFit(true);
        webView->setDelegate(waiter);
    }
    void loadAndRender(const std::string& url) {
        waiter->started = 0;
        webView->loadRequest(kit::URLRequest(*kit::URL::URLWithString(url)));
        kit::RunLoop::main()->runUntil([&] { return waiter->started > 0 && !webView->isLoading(); },
                                       30);
        benchmark::DoNotOptimize(webView->snapshotImage());
    }
};

Engine& engine() {
    static Engine instance;
    return instance;
}

// A plain Chromium with the engine's flags, except that its proxy is the site's microsocks and
// nothing is intercepted: what the page costs Chromium alone.
struct DirectChromium {
    pid_t pid = -1;
    std::unique_ptr<kit::DevToolsPipe> pipe;
    std::string profile;
    std::string session;
    int nextId = 1;

    DirectChromium() {
        profile = (site().dir / "direct-profile").string();
        std::filesystem::create_directories(profile + "/Default");
        std::ofstream(profile + "/Default/Preferences")
            << R"({"net":{"network_prediction_options":2},"webrtc":{"ip_handling_policy":"disable_non_proxied_udp"}})";
        auto args = kit::ChromiumBrowser::arguments(profile, socksPort);
        for (auto& arg : args) {
            if (arg.rfind("--proxy-server=", 0) == 0)
                arg = "--proxy-server=socks5://127.0.0.1:" + std::to_string(socksPort);
        }
        std::string exe = *kit::ChromiumBrowser::findExecutable("");
        args.insert(args.begin(), exe);
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        int toChild[2], fromChild[2];
        if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0) std::exit(1);
        int childRead = ::fcntl(toChild[0], F_DUPFD_CLOEXEC, 10);
        int childWrite = ::fcntl(fromChild[1], F_DUPFD_CLOEXEC, 10);
        ::close(toChild[0]);
        ::close(fromChild[1]);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, childRead, 3);
        posix_spawn_file_actions_adddup2(&actions, childWrite, 4);
        if (::posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ) != 0)
            std::exit(1);
        posix_spawn_file_actions_destroy(&actions);
        ::close(childRead);
        ::close(childWrite);
        pipe = std::make_unique<kit::DevToolsPipe>(kit::UniqueFd(toChild[1]), kit::UniqueFd(fromChild[0]));
        auto target = call("Target.createTarget", {{"url", "about:blank"}});
        auto attached = call("Target.attachToTarget",
                             {{"targetId", target["result"]["targetId"]}, {"flatten", true}});
        session = attached["result"]["sessionId"];
        call("Page.enable", json::object(), session);
        call("Network.enable", json::object(), session);
        call("Network.setCacheDisabled", {{"cacheDisabled", true}}, session);
        call("Emulation.setDeviceMetricsOverride",
             {{"width", 768}, {"height", 1024}, {"deviceScaleFactor", 1}, {"mobile", true}},
             session);
    }
    ~DirectChromium() {
        pipe->closeWriting();
        int status = 0;
        for (int i = 0; i < 300 && ::waitpid(pid, &status, WNOHANG) == 0; ++i) ::usleep(10000);
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, WNOHANG);
    }
    // Sends a command and reads until its answer, or until `event` when given.
    json call(const std::string& method, json params, const std::string& sessionId = {},
              const std::string& event = {}) {
        int id = nextId++;
        json message = {{"id", id}, {"method", method}, {"params", std::move(params)}};
        if (!sessionId.empty()) message["sessionId"] = sessionId;
        pipe->write(message.dump());
        json reply;
        bool answered = false, seen = event.empty();
        while (!answered || !seen) {
            auto text = pipe->read();
            if (!text) std::exit(1);
            json in = json::parse(*text, nullptr, false);
            if (in.value("id", 0) == id) {
                reply = in;
                answered = true;
            } else if (!event.empty() && in.value("method", "") == event) {
                seen = true;
            }
        }
        return reply;
    }
    void loadAndRender(const std::string& url) {
        call("Page.navigate", {{"url", url}}, session, "Page.loadEventFired");
        benchmark::DoNotOptimize(call("Page.captureScreenshot", {{"format", "png"}}, session));
    }
};

DirectChromium& direct() {
    static DirectChromium instance;
    return instance;
}

double engineSeconds = 0, directSeconds = 0;
int engineRuns = 0, directRuns = 0, page = 0;

void BM_EvaluationRoundTrip(benchmark::State& state) {
    engine().loadAndRender(site().url("/page"));
    for (auto _ : state)
        benchmark::DoNotOptimize(
            engine().webView->stringByEvaluatingJavaScriptFromString("document.title"));
}

void BM_LoadAndRenderThroughEngine(benchmark::State& state) {
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        engine().loadAndRender(site().url("/page" + std::to_string(++page)));
        engineSeconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++engineRuns;
    }
}

void BM_LoadAndRenderChromiumAlone(benchmark::State& state) {
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        direct().loadAndRender(site().url("/page" + std::to_string(++page)));
        directSeconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++directRuns;
    }
}

BENCHMARK(BM_EvaluationRoundTrip)->Unit(benchmark::kMicrosecond)->Iterations(200)->UseRealTime();
BENCHMARK(BM_LoadAndRenderThroughEngine)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->UseRealTime();
BENCHMARK(BM_LoadAndRenderChromiumAlone)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    kit::setMainThread();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (engineRuns > 0 && directRuns > 0) {
        double engineMean = engineSeconds / engineRuns, directMean = directSeconds / directRuns;
        std::printf("load and render: engine %.1f ms, Chromium alone %.1f ms, ratio %.2f\n",
                    engineMean * 1000, directMean * 1000, engineMean / directMean);
    }
    benchmark::Shutdown();
    return 0;
}
