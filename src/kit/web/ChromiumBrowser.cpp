#include "kit/web/ChromiumBrowser.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>

#include "kit/foundation/Data.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/Sandbox.h"
#include "kit/foundation/Thread.h"
#include "kit/net/HTTPURLResponse.h"
#include "kit/net/URLLoad.h"
#include "kit/net/URLLoadDelegate.h"
#include "kit/net/URLLoadingSystem.h"
#include "kit/web/ChromiumWebEngine.h"
#include "kit/web/DevToolsPipe.h"
#include "kit/web/WebView.h"

extern char** environ;

namespace kit {

using nlohmann::json;

namespace {

// The isolated world of the helper script, and the binding it reports through.
constexpr const char* kHelperWorld = "tavrin";
constexpr const char* kNavigationBinding = "tavrinNavigation";

// Reports navigations Chromium never turns into requests (link clicks and frames to schemes of
// its own or the system's), so the web view's policy still decides them.
constexpr const char* kHelperScript = R"JS((() => {
  const loadable = ['http', 'https', 'file', 'data', 'about', 'blob', 'javascript'];
  const report = (href, type) => {
    let url;
    try { url = new URL(href, document.baseURI).href; } catch (e) { url = String(href); }
    const scheme = url.split(':')[0].toLowerCase();
    if (loadable.includes(scheme)) return false;
    try { tavrinNavigation(JSON.stringify({url: url, type: type, top: window === window.top})); } catch (e) {}
    return true;
  };
  document.addEventListener('click', (event) => {
    const anchor = event.target && event.target.closest ? event.target.closest('a[href]') : null;
    if (anchor && report(anchor.getAttribute('href'), 0)) event.preventDefault();
  }, true);
  const frames = (node) => {
    if (node.nodeType !== 1) return;
    if ((node.tagName === 'IFRAME' || node.tagName === 'FRAME') && node.getAttribute('src')) {
      report(node.getAttribute('src'), 5);
    }
    if (node.querySelectorAll) {
      node.querySelectorAll('iframe[src],frame[src]').forEach((f) => report(f.getAttribute('src'), 5));
    }
  };
  new MutationObserver((records) => {
    for (const r of records) {
      if (r.type === 'attributes') frames(r.target); else r.addedNodes.forEach(frames);
    }
  }).observe(document, {childList: true, subtree: true, attributes: true, attributeFilter: ['src']});
})();)JS";

const char* reasonPhrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 202:
            return "Accepted";
        case 204:
            return "No Content";
        case 206:
            return "Partial Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 304:
            return "Not Modified";
        case 307:
            return "Temporary Redirect";
        case 308:
            return "Permanent Redirect";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";  // Chromium refuses an answer without a phrase
    }
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return HTTPHeaderFields::namesEqual(a, b);
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           equalsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

// Schemes whose documents Chromium asks the Fetch domain for.
bool isRequestedScheme(const std::optional<std::string>& scheme) {
    return scheme == "http" || scheme == "https" || scheme == "file" || scheme == "data";
}

Error urlError(long code, const std::string& description, const URL& url) {
    return Error(kURLErrorDomain, code,
                 Value::dictionary({{kLocalizedDescriptionKey, Value(description)},
                                    {kErrorFailingURLStringKey, Value(url.absoluteString())},
                                    {kErrorFailingURLKey, Value(url)}}));
}

Error webKitError(long code, const std::string& description, const URL& url) {
    return Error(kWebKitErrorDomain, code,
                 Value::dictionary({{kLocalizedDescriptionKey, Value(description)},
                                    {kErrorFailingURLStringKey, Value(url.absoluteString())},
                                    {kErrorFailingURLKey, Value(url)}}));
}

WebViewNavigationType typeForReason(const std::string& reason) {
    if (reason == "anchorClick") return WebViewNavigationType::LinkClicked;
    if (reason.rfind("formSubmission", 0) == 0) return WebViewNavigationType::FormSubmitted;
    if (reason == "reload") return WebViewNavigationType::Reload;
    return WebViewNavigationType::Other;
}

void postToEngine(std::weak_ptr<ChromiumWebEngine> weak,
                  std::function<void(ChromiumWebEngine&)> fn) {
    performOnMainThread(
        [weak, fn = std::move(fn)] {
            if (auto engine = weak.lock()) fn(*engine);
        },
        false);
}

}  // namespace

struct ChromiumBrowser::Pending {
    bool done = false;
    json reply;
};

struct ChromiumBrowser::Page {
    std::string targetId;
    std::string sessionId;
    std::weak_ptr<ChromiumWebEngine> engine;
    std::string userAgent;
    std::string mainURL;
    std::map<std::string, std::string> requestedReason;            // frame id -> reason
    std::map<std::string, WebViewNavigationType> navigationTypes;  // loader id -> type
    std::optional<URLRequest> pendingAppRequest;
    std::set<std::string> preapproved;
    int mainWorldContext = 0;  // the main frame's page world, 0 while there is none
};

// One paused request loaded by the kit on the loader thread and answered to Chromium.
class ChromiumBrowser::RequestLoader : public URLLoadDelegate {
  public:
    RequestLoader(std::weak_ptr<ChromiumBrowser> browser, std::string requestId, bool isDocument,
                  std::string frameId, bool isMainFrame, std::weak_ptr<ChromiumWebEngine> engine,
                  WebViewNavigationType type)
        : browser_(std::move(browser)),
          requestId_(std::move(requestId)),
          isDocument_(isDocument),
          frameId_(std::move(frameId)),
          isMainFrame_(isMainFrame),
          engine_(std::move(engine)),
          type_(type) {}

    void start(URLRequest request, const std::shared_ptr<RequestLoader>& self) {
        load_ = URLLoad::start(std::move(request), self, URLLoadingSystem::loaderRunLoop());
    }

    // Chromium gave the request up (a stop, a closed frame): the load stops too (loader thread).
    void cancel() {
        failed_ = true;
        if (load_) load_->cancel();
        load_.reset();
        body_ = Data();
    }

    std::optional<URLRequest> willSendRequest(
        const URLRequest& request,
        const std::shared_ptr<const URLResponse>& redirectResponse) override {
        if (!redirectResponse) return request;
        // Chromium follows the redirect itself with a new paused request, which goes through
        // the policy and a new protocol instance.
        redirectTarget_ = request;
        return std::nullopt;
    }

    void didReceiveResponse(const std::shared_ptr<const URLResponse>& response) override {
        response_ = response;
        if (!isDocument_) return;
        if (redirectTarget_) {
            if (isRequestedScheme(redirectTarget_->url().scheme())) return;
            // A target Chromium would never request ("hash://"): the policy decides it here.
            URLRequest target = *redirectTarget_;
            auto frame = frameId_;
            bool main = isMainFrame_;
            auto type = type_;
            postToEngine(engine_, [frame, main, target, type](ChromiumWebEngine& engine) {
                if (engine.decideNavigation(frame, main, target, type, true)) {
                    engine.documentFailed(frame, main,
                                          urlError(-1002, "unsupported URL", target.url()));
                }
            });
            abandon("Aborted");
            return;
        }
        std::string type = response->MIMEType().value_or("text/html");
        if (WebView::isMediaMIMEType(type)) {
            failDocument(webKitError(kWebKitErrorPlugInWillHandleLoad, "Plug-in handled load",
                                     response->url()));
        } else if (!WebView::canShowMIMEType(type)) {
            failDocument(webKitError(kWebKitErrorFrameLoadInterruptedByPolicyChange,
                                     "Frame load interrupted", response->url()));
        }
    }

    void didReceiveData(const Data& data) override {
        if (failed_) return;
        body_.append(data);
        if (body_.length() > MaximumBodyLength) {
            URL url = response_ ? response_->url() : *URL::URLWithString("about:blank");
            if (isDocument_) {
                failDocument(urlError(-1103, "resource exceeds maximum size", url));
            } else {
                abandon("Failed");
            }
        }
    }

    void didFinishLoading() override {
        if (failed_) return;
        load_.reset();
        auto browser = browser_.lock();
        if (!browser || !response_) return;
        int status = 200;
        json headers = json::array();
        auto http = std::dynamic_pointer_cast<const HTTPURLResponse>(response_);
        if (http) {
            status = http->statusCode();
            for (const auto& [name, value] : http->allHeaderFields().fields()) {
                // The protocol already decoded the body and framed it; Chromium must not start
                // a download of a document; the redirect target is the protocol's own.
                if (equalsIgnoringCase(name, "Content-Encoding") ||
                    equalsIgnoringCase(name, "Content-Length") ||
                    equalsIgnoringCase(name, "Transfer-Encoding") ||
                    equalsIgnoringCase(name, "Connection") ||
                    equalsIgnoringCase(name, "Keep-Alive") ||
                    (isDocument_ && equalsIgnoringCase(name, "Content-Disposition")) ||
                    (redirectTarget_ && equalsIgnoringCase(name, "Location"))) {
                    continue;
                }
                headers.push_back({{"name", name}, {"value", value}});
            }
        } else if (response_->MIMEType()) {
            std::string type = *response_->MIMEType();
            if (response_->textEncodingName())
                type += "; charset=" + *response_->textEncodingName();
            headers.push_back({{"name", "Content-Type"}, {"value", type}});
        }
        if (redirectTarget_)
            headers.push_back(
                {{"name", "Location"}, {"value", redirectTarget_->url().absoluteString()}});
        browser->send("Fetch.fulfillRequest", {{"requestId", requestId_},
                                               {"responseCode", status},
                                               {"responsePhrase", reasonPhrase(status)},
                                               {"responseHeaders", headers},
                                               {"body", body_.base64()}});
    }

    void didFailWithError(const Error& error) override {
        if (failed_) return;
        if (isDocument_) {
            failDocument(error);
        } else {
            abandon("Failed");
        }
    }

  private:
    void failDocument(const Error& error) {
        auto frame = frameId_;
        bool main = isMainFrame_;
        postToEngine(engine_, [frame, main, error](ChromiumWebEngine& engine) {
            engine.documentFailed(frame, main, error);
        });
        // Aborted leaves the frame's old document and history as they were.
        abandon("Aborted");
    }

    void abandon(const char* reason) {
        failed_ = true;
        if (load_) load_->cancel();
        load_.reset();
        body_ = Data();
        if (auto browser = browser_.lock()) browser->failRequest(requestId_, reason);
    }

    std::weak_ptr<ChromiumBrowser> browser_;
    std::string requestId_;
    bool isDocument_;
    std::string frameId_;
    bool isMainFrame_;
    std::weak_ptr<ChromiumWebEngine> engine_;
    WebViewNavigationType type_;
    std::shared_ptr<URLLoad> load_;
    std::optional<URLRequest> redirectTarget_;
    std::shared_ptr<const URLResponse> response_;
    Data body_;
    bool failed_ = false;
};

// ---- starting and stopping

std::optional<std::string> ChromiumBrowser::findExecutable(const std::string& setting) {
    auto executable = [](const std::string& path) {
        return !path.empty() && ::access(path.c_str(), X_OK) == 0;
    };
    if (!setting.empty()) {
        if (executable(setting)) return setting;
        return std::nullopt;
    }
    if (executable("/usr/lib/chromium/chromium")) return std::string("/usr/lib/chromium/chromium");
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        auto end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        if (!dir.empty() && executable(dir + "/chromium")) return dir + "/chromium";
        start = end + 1;
    }
    return std::nullopt;
}

std::vector<std::string> ChromiumBrowser::arguments(const std::string& userDataDirectory,
                                                    int deadProxyPort) {
    std::vector<std::string> args = {
        "--headless=new",
        "--remote-debugging-pipe",
        "--disable-gpu",
        "--no-first-run",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        "--disable-quic",
        "--disable-default-apps",
        "--disable-extensions",
        "--no-default-browser-check",
        "--metrics-recording-only",
        "--disable-domain-reliability",
        "--no-pings",
        "--disable-breakpad",
        "--disable-client-side-phishing-detection",
        "--user-data-dir=" + userDataDirectory,
        "--proxy-server=socks5://127.0.0.1:" + std::to_string(deadProxyPort),
        "--proxy-bypass-list=<-loopback>",
        "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
        "--force-webrtc-ip-handling-policy=disable_non_proxied_udp",
        "--disable-features=BackForwardCache,MediaRouter,OptimizationHints,Translate,"
        "AutofillServerCommunication,"
        "DialMediaRouteProvider,InterestFeedContentSuggestions,"
        "CertificateTransparencyComponentUpdater",
    };
    // The renderer sandbox cannot start as root; only then is it switched off.
    if (::geteuid() == 0) args.push_back("--no-sandbox");
    return args;
}

Result<std::shared_ptr<ChromiumBrowser>> ChromiumBrowser::launch(Options options) {
    auto browser = std::make_shared<ChromiumBrowser>(Passkey{}, std::move(options));
    std::string error;
    if (!browser->start(error)) return Error::withDescription("ChromiumBrowser", 1, error);
    return browser;
}

std::shared_ptr<ChromiumBrowser> ChromiumBrowser::shared() {
    return shared(Options());
}

std::shared_ptr<ChromiumBrowser> ChromiumBrowser::shared(const Options& options) {
    static std::mutex mutex;
    static std::shared_ptr<ChromiumBrowser> browser;
    static bool failed = false;
    std::lock_guard lock(mutex);
    if (browser && browser->isRunning()) return browser;
    if (failed) return {};
    auto launched = launch(options);
    if (!launched.ok()) {
        failed = true;
        KIT_LOG("Chromium could not start: %s", launched.error().localizedDescription().c_str());
        return {};
    }
    browser = launched.value();
    return browser;
}

ChromiumBrowser::ChromiumBrowser(Passkey, Options options) : options_(std::move(options)) {}

ChromiumBrowser::~ChromiumBrowser() {
    shutDown();
}

bool ChromiumBrowser::start(std::string& error) {
    auto executable = findExecutable(options_.executable);
    if (!executable) {
        error = options_.executable.empty()
                    ? "Chromium was not found (neither /usr/lib/chromium/chromium nor chromium on "
                      "PATH); install "
                      "the chromium package"
                    : "Chromium was not found at " + options_.executable;
        return false;
    }

    std::string base = options_.temporaryDirectory;
    if (base.empty())
        base = Sandbox::hasHome() ? Sandbox::temporaryDirectory()
                                  : std::filesystem::temp_directory_path().string();
    std::error_code ec;
    std::filesystem::create_directories(base, ec);
    std::string pattern = base + "/chromium-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data())) {
        error = "cannot make a profile directory in " + base;
        return false;
    }
    profileDirectory_ = buffer.data();
    std::filesystem::create_directories(profileDirectory_ + "/Default", ec);
    {
        json preferences = {{"net", {{"network_prediction_options", 2}}},
                            {"webrtc", {{"ip_handling_policy", "disable_non_proxied_udp"}}}};
        std::ofstream(profileDirectory_ + "/Default/Preferences") << preferences.dump();
    }

    // A bound port that never listens: whatever Chromium tries to send by itself is refused.
    deadProxyFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (deadProxyFd_ < 0 ||
        ::bind(deadProxyFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(deadProxyFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        error = "cannot reserve a port on 127.0.0.1";
        return false;
    }
    int deadPort = ntohs(address.sin_port);

    int toChild[2], fromChild[2];
    if (::pipe2(toChild, O_CLOEXEC) != 0) {
        error = "cannot make the DevTools pipe";
        return false;
    }
    if (::pipe2(fromChild, O_CLOEXEC) != 0) {
        ::close(toChild[0]);
        ::close(toChild[1]);
        error = "cannot make the DevTools pipe";
        return false;
    }
    // The child's ends move above 4 so that placing them on 3 and 4 never collides.
    int childRead = ::fcntl(toChild[0], F_DUPFD_CLOEXEC, 10);
    int childWrite = ::fcntl(fromChild[1], F_DUPFD_CLOEXEC, 10);
    ::close(toChild[0]);
    ::close(fromChild[1]);

    std::vector<std::string> args = arguments(profileDirectory_, deadPort);
    args.insert(args.begin(), *executable);
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::string logPath = profileDirectory_ + "/chromium.log";

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_adddup2(&actions, childRead, 3);
    posix_spawn_file_actions_adddup2(&actions, childWrite, 4);
    int spawned =
        ::posix_spawn(&pid_, executable->c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(childRead);
    ::close(childWrite);
    if (spawned != 0) {
        ::close(toChild[1]);
        ::close(fromChild[0]);
        pid_ = -1;
        error = "cannot start " + *executable + ": " + std::strerror(spawned);
        return false;
    }
    pipe_ = std::make_unique<DevToolsPipe>(toChild[1], fromChild[0]);
    running_ = true;
    reader_ = std::thread([this] { readLoop(); });
    events_ = std::thread([this] { eventLoop(); });

    auto version = call("Browser.getVersion", json::object(), {}, 30);
    if (!version || !version->contains("result")) {
        error = "Chromium did not answer on its DevTools pipe (see " + logPath + ")";
        return false;
    }
    call("Target.setAutoAttach",
         {{"autoAttach", true}, {"waitForDebuggerOnStart", true}, {"flatten", true}});
    call("Fetch.enable", {{"patterns", json::array({{{"urlPattern", "*"}}})}});
    call("Browser.setDownloadBehavior", {{"behavior", "deny"}});
    return true;
}

void ChromiumBrowser::shutDown() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (pipe_) pipe_->closeWriting();
    if (pid_ > 0) {
        // Closing the pipe makes Chromium quit; one that does not is killed.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        int status = 0;
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        pid_ = -1;
    }
    if (pipe_) pipe_->shutdownReading();
    if (reader_.joinable()) reader_.join();
    if (events_.joinable()) events_.join();
    running_ = false;
    if (deadProxyFd_ >= 0) ::close(deadProxyFd_);
    deadProxyFd_ = -1;
    if (!profileDirectory_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(profileDirectory_, ec);
    }
}

// ---- the channel

void ChromiumBrowser::readLoop() {
    while (auto message = pipe_->read()) {
        json parsed = json::parse(*message, nullptr, false);
        if (parsed.is_discarded() || !parsed.is_object()) continue;
        std::lock_guard lock(mutex_);
        if (parsed.contains("id")) {
            auto it = pending_.find(parsed["id"].get<int>());
            if (it != pending_.end()) {
                it->second->reply = std::move(parsed);
                it->second->done = true;
                pending_.erase(it);
            }
        } else {
            eventQueue_.push_back(std::move(parsed));
        }
        changed_.notify_all();
    }
    running_ = false;
    changed_.notify_all();
}

void ChromiumBrowser::eventLoop() {
    for (;;) {
        json event;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return stopping_ || !eventQueue_.empty(); });
            if (stopping_) return;
            event = std::move(eventQueue_.front());
            eventQueue_.pop_front();
        }
        handleEvent(event);
    }
}

std::optional<json> ChromiumBrowser::call(const std::string& method, json params,
                                          const std::string& sessionId,
                                          std::optional<TimeInterval> timeout,
                                          const std::function<void()>& whileWaiting) {
    if (!running_) return std::nullopt;
    auto pending = std::make_shared<Pending>();
    int id;
    {
        std::lock_guard lock(mutex_);
        id = nextId_++;
        pending_[id] = pending;
    }
    json message = {{"id", id}, {"method", method}, {"params", std::move(params)}};
    if (!sessionId.empty()) message["sessionId"] = sessionId;
    if (!pipe_->write(message.dump(-1, ' ', false, json::error_handler_t::replace))) {
        std::lock_guard lock(mutex_);
        pending_.erase(id);
        return std::nullopt;
    }
    std::unique_lock lock(mutex_);
    auto limit = std::chrono::duration<double>(timeout.value_or(options_.commandTimeout));
    if (whileWaiting) {
        auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(limit);
        while (!pending->done && running_ && std::chrono::steady_clock::now() < deadline) {
            changed_.wait_for(lock, std::chrono::milliseconds(5),
                              [&] { return pending->done || !running_; });
            if (pending->done || !running_) break;
            lock.unlock();
            whileWaiting();
            lock.lock();
        }
    } else {
        changed_.wait_for(lock, limit, [&] { return pending->done || !running_; });
    }
    if (!pending->done) {
        pending_.erase(id);
        return std::nullopt;
    }
    return std::move(pending->reply);
}

void ChromiumBrowser::send(const std::string& method, json params, const std::string& sessionId) {
    if (!running_) return;
    int id;
    {
        std::lock_guard lock(mutex_);
        id = nextId_++;
    }
    json message = {{"id", id}, {"method", method}, {"params", std::move(params)}};
    if (!sessionId.empty()) message["sessionId"] = sessionId;
    pipe_->write(message.dump(-1, ' ', false, json::error_handler_t::replace));
}

void ChromiumBrowser::failRequest(const std::string& requestId, const char* reason) {
    send("Fetch.failRequest", {{"requestId", requestId}, {"errorReason", reason}});
}

// ---- pages

std::optional<std::string> ChromiumBrowser::openPage(
    const std::shared_ptr<ChromiumWebEngine>& engine) {
    auto created = call("Target.createTarget", {{"url", "about:blank"}});
    if (!created || !(*created)["result"].contains("targetId")) return std::nullopt;
    std::string targetId = (*created)["result"]["targetId"];
    auto page = std::make_shared<Page>();
    page->targetId = targetId;
    page->engine = engine;
    std::string session;
    {
        std::unique_lock lock(mutex_);
        pages_[targetId] = page;
        frameToPage_[targetId] = targetId;
        changed_.wait_for(lock, std::chrono::duration<double>(options_.commandTimeout), [&] {
            auto it = pendingAttach_.find(targetId);
            if (it != pendingAttach_.end()) {
                page->sessionId = it->second;
                pendingAttach_.erase(it);
            }
            return !page->sessionId.empty() || !running_;
        });
        session = page->sessionId;
        if (!session.empty()) sessionToPage_[session] = targetId;
    }
    if (session.empty()) return std::nullopt;
    send("Page.enable", json::object(), session);
    send("Network.enable", json::object(), session);
    send("Network.setCacheDisabled", {{"cacheDisabled", true}}, session);
    send("Runtime.enable", json::object(), session);
    send("Page.setBypassCSP", {{"enabled", true}}, session);
    send("Page.addScriptToEvaluateOnNewDocument",
         {{"source", kHelperScript}, {"worldName", kHelperWorld}}, session);
    send("Runtime.addBinding",
         {{"name", kNavigationBinding}, {"executionContextName", kHelperWorld}}, session);
    send("Target.setAutoAttach",
         {{"autoAttach", true}, {"waitForDebuggerOnStart", true}, {"flatten", true}}, session);
    call("Runtime.runIfWaitingForDebugger", json::object(), session);
    return targetId;
}

void ChromiumBrowser::closePage(const std::string& targetId) {
    {
        std::lock_guard lock(mutex_);
        pages_.erase(targetId);
        for (auto it = frameToPage_.begin(); it != frameToPage_.end();) {
            it = it->second == targetId ? frameToPage_.erase(it) : std::next(it);
        }
        for (auto it = sessionToPage_.begin(); it != sessionToPage_.end();) {
            it = it->second == targetId ? sessionToPage_.erase(it) : std::next(it);
        }
    }
    send("Target.closeTarget", {{"targetId", targetId}});
}

std::string ChromiumBrowser::sessionForPage(const std::string& targetId) const {
    std::lock_guard lock(mutex_);
    auto it = pages_.find(targetId);
    return it == pages_.end() ? std::string() : it->second->sessionId;
}

int ChromiumBrowser::mainWorldContext(const std::string& targetId) const {
    std::lock_guard lock(mutex_);
    auto it = pages_.find(targetId);
    return it == pages_.end() ? 0 : it->second->mainWorldContext;
}

void ChromiumBrowser::setPageUserAgent(const std::string& targetId, const std::string& userAgent) {
    std::vector<std::string> sessions;
    {
        std::lock_guard lock(mutex_);
        auto it = pages_.find(targetId);
        if (it == pages_.end()) return;
        it->second->userAgent = userAgent;
        for (const auto& [session, page] : sessionToPage_) {
            if (page == targetId) sessions.push_back(session);
        }
    }
    for (const auto& session : sessions)
        send("Emulation.setUserAgentOverride", {{"userAgent", userAgent}}, session);
}

void ChromiumBrowser::setPendingAppRequest(const std::string& targetId, const URLRequest& request) {
    std::lock_guard lock(mutex_);
    auto it = pages_.find(targetId);
    if (it != pages_.end()) it->second->pendingAppRequest = request;
}

void ChromiumBrowser::preapprove(const std::string& targetId, const std::string& url) {
    std::lock_guard lock(mutex_);
    auto it = pages_.find(targetId);
    if (it != pages_.end()) it->second->preapproved.insert(url);
}

std::shared_ptr<ChromiumBrowser::Page> ChromiumBrowser::pageForFrame(
    const std::string& frameId) const {
    std::lock_guard lock(mutex_);
    auto frame = frameToPage_.find(frameId);
    if (frame == frameToPage_.end()) return {};
    auto page = pages_.find(frame->second);
    return page == pages_.end() ? nullptr : page->second;
}

std::shared_ptr<ChromiumBrowser::Page> ChromiumBrowser::pageForSession(
    const std::string& sessionId) const {
    std::lock_guard lock(mutex_);
    auto session = sessionToPage_.find(sessionId);
    if (session == sessionToPage_.end()) return {};
    auto page = pages_.find(session->second);
    return page == pages_.end() ? nullptr : page->second;
}

// ---- events

void ChromiumBrowser::handleEvent(const json& message) {
    const std::string method = message.value("method", "");
    const json& params = message.contains("params") ? message["params"] : json::object();
    const std::string session = message.value("sessionId", "");

    if (method == "Target.attachedToTarget") {
        onAttached(params, session);
    } else if (method == "Target.detachedFromTarget") {
        std::lock_guard lock(mutex_);
        sessionToPage_.erase(params.value("sessionId", ""));
    } else if (method == "Fetch.requestPaused") {
        onRequestPaused(params);
    } else if (method == "Page.frameAttached") {
        if (auto page = pageForSession(session)) {
            std::lock_guard lock(mutex_);
            frameToPage_[params.value("frameId", "")] = page->targetId;
        }
    } else if (method == "Page.frameRequestedNavigation") {
        if (auto page = pageForSession(session)) {
            std::lock_guard lock(mutex_);
            page->requestedReason[params.value("frameId", "")] = params.value("reason", "");
        }
    } else if (method == "Page.frameStartedNavigating") {
        auto page = pageForSession(session);
        if (!page) return;
        std::string kind = params.value("navigationType", "");
        std::string frameId = params.value("frameId", "");
        std::lock_guard lock(mutex_);
        WebViewNavigationType type = WebViewNavigationType::Other;
        if (kind == "reload" || kind == "reloadBypassingCache") {
            type = WebViewNavigationType::Reload;
        } else if (kind == "restoreWithPost") {
            type = WebViewNavigationType::FormResubmitted;
        } else if (kind == "historyDifferentDocument" || kind == "restore") {
            type = WebViewNavigationType::BackForward;
        } else if (auto reason = page->requestedReason.find(frameId);
                   reason != page->requestedReason.end()) {
            type = typeForReason(reason->second);
        }
        page->requestedReason.erase(frameId);
        page->navigationTypes[params.value("loaderId", "")] = type;
    } else if (method == "Runtime.executionContextCreated") {
        auto page = pageForSession(session);
        if (!page || !params.contains("context")) return;
        const json& context = params["context"];
        const json& aux = context.contains("auxData") ? context["auxData"] : json::object();
        if (!aux.value("isDefault", false) || aux.value("frameId", "") != page->targetId) return;
        std::lock_guard lock(mutex_);
        page->mainWorldContext = context.value("id", 0);
    } else if (method == "Runtime.executionContextDestroyed") {
        auto page = pageForSession(session);
        if (!page) return;
        std::lock_guard lock(mutex_);
        if (page->mainWorldContext == params.value("executionContextId", -1))
            page->mainWorldContext = 0;
    } else if (method == "Runtime.executionContextsCleared") {
        auto page = pageForSession(session);
        if (!page || page->sessionId != session) return;
        std::lock_guard lock(mutex_);
        page->mainWorldContext = 0;
    } else if (method == "Network.loadingFailed") {
        if (!params.value("canceled", false)) return;
        std::shared_ptr<RequestLoader> loader;
        {
            std::lock_guard lock(mutex_);
            auto it = loadsByNetworkId_.find(params.value("requestId", ""));
            if (it == loadsByNetworkId_.end()) return;
            loader = it->second.lock();
            loadsByNetworkId_.erase(it);
        }
        if (loader) URLLoadingSystem::loaderRunLoop()->perform([loader] { loader->cancel(); });
    } else if (method == "Page.frameDetached") {
        std::string frameId = params.value("frameId", "");
        auto page = pageForFrame(frameId);
        if (!page) return;
        // an out-of-process frame's target keeps the frame; only a removed frame is gone
        if (params.value("reason", "remove") != "remove") return;
        postToEngine(page->engine,
                     [frameId](ChromiumWebEngine& engine) { engine.frameDetached(frameId); });
    } else if (method == "Page.frameStoppedLoading") {
        auto page = pageForFrame(params.value("frameId", ""));
        if (!page) return;
        std::string frameId = params.value("frameId", "");
        postToEngine(page->engine,
                     [frameId](ChromiumWebEngine& engine) { engine.frameStopped(frameId); });
    } else if (method == "Page.frameNavigated" || method == "Page.navigatedWithinDocument") {
        std::string frameId = method == "Page.frameNavigated" ? params["frame"].value("id", "")
                                                              : params.value("frameId", "");
        std::string url = method == "Page.frameNavigated" ? params["frame"].value("url", "")
                                                          : params.value("url", "");
        auto page = pageForFrame(frameId);
        if (!page || page->targetId != frameId) return;
        postToEngine(page->engine,
                     [url](ChromiumWebEngine& engine) { engine.mainFrameNavigated(url); });
    } else if (method == "Runtime.bindingCalled") {
        if (params.value("name", "") != kNavigationBinding) return;
        auto page = pageForSession(session);
        if (!page) return;
        json report = json::parse(params.value("payload", ""), nullptr, false);
        if (report.is_discarded() || !report.is_object()) return;
        std::string url = report.value("url", "");
        int type = report.value("type", 5);
        bool top = report.value("top", false);
        postToEngine(page->engine, [url, type, top](ChromiumWebEngine& engine) {
            engine.scriptNavigation(
                url, type == 0 ? WebViewNavigationType::LinkClicked : WebViewNavigationType::Other,
                top);
        });
    } else if (method == "Page.javascriptDialogOpening") {
        // Nothing shows a page's own alert, confirm or prompt: it is dismissed, so it can never
        // hold the page (and an evaluation waiting on it) forever.
        send("Page.handleJavaScriptDialog", {{"accept", false}}, session);
    }
}

void ChromiumBrowser::onAttached(const json& params, const std::string& parentSession) {
    std::string sessionId = params.value("sessionId", "");
    const json& info = params.contains("targetInfo") ? params["targetInfo"] : json::object();
    std::string type = info.value("type", "");
    std::string targetId = info.value("targetId", "");
    if (type == "page") {
        {
            std::lock_guard lock(mutex_);
            auto it = pages_.find(targetId);
            if (it != pages_.end()) {
                it->second->sessionId = sessionId;
                sessionToPage_[sessionId] = targetId;
            } else if (info.contains("openerId") && !info["openerId"].get<std::string>().empty()) {
                // A real popup: the platform's web view opens no window of its own.
                type = "popup";
            } else {
                pendingAttach_[targetId] = sessionId;
            }
        }
        changed_.notify_all();
        if (type == "popup") send("Target.closeTarget", {{"targetId", targetId}});
        return;
    }
    auto owner = pageForSession(parentSession);
    std::string userAgent;
    if (owner) {
        std::lock_guard lock(mutex_);
        sessionToPage_[sessionId] = owner->targetId;
        if (type == "iframe") frameToPage_[targetId] = owner->targetId;
        userAgent = owner->userAgent;
    }
    if (type == "iframe") {
        setUpChildSession(sessionId, userAgent);
    } else {
        send("Runtime.runIfWaitingForDebugger", json::object(), sessionId);
    }
}

void ChromiumBrowser::setUpChildSession(const std::string& sessionId,
                                        const std::string& userAgent) {
    send("Page.enable", json::object(), sessionId);
    send("Network.enable", json::object(), sessionId);
    send("Network.setCacheDisabled", {{"cacheDisabled", true}}, sessionId);
    send("Runtime.enable", json::object(), sessionId);
    if (!userAgent.empty())
        send("Emulation.setUserAgentOverride", {{"userAgent", userAgent}}, sessionId);
    send("Page.addScriptToEvaluateOnNewDocument",
         {{"source", kHelperScript}, {"worldName", kHelperWorld}}, sessionId);
    send("Runtime.addBinding",
         {{"name", kNavigationBinding}, {"executionContextName", kHelperWorld}}, sessionId);
    send("Target.setAutoAttach",
         {{"autoAttach", true}, {"waitForDebuggerOnStart", true}, {"flatten", true}}, sessionId);
    send("Runtime.runIfWaitingForDebugger", json::object(), sessionId);
}

void ChromiumBrowser::onRequestPaused(const json& params) {
    std::string requestId = params.value("requestId", "");
    const json& paused = params.contains("request") ? params["request"] : json::object();
    std::string resourceType = params.value("resourceType", "");
    std::string frameId = params.value("frameId", "");
    std::string networkId = params.value("networkId", "");
    bool isRedirect = params.contains("redirectedRequestId");

    std::string text = paused.value("url", "");
    if (paused.contains("urlFragment")) text += paused.value("urlFragment", "");
    auto url = URL::URLWithString(text);
    if (!url) url = URL::URLWithUnicodeString(text);
    if (!url) {
        failRequest(requestId, "Failed");
        return;
    }
    auto page = pageForFrame(frameId);

    if (resourceType == "Media") {
        // Media is never fed to Chromium: the app decides what becomes of it.
        if (page) {
            URL media = *url;
            postToEngine(page->engine,
                         [media](ChromiumWebEngine& engine) { engine.mediaRequested(media); });
        }
        failRequest(requestId, "Aborted");
        return;
    }

    URLRequest request(*url);
    request.setHTTPMethod(paused.value("method", "GET"));
    if (paused.contains("headers") && paused["headers"].is_object()) {
        for (const auto& [name, value] : paused["headers"].items()) {
            // The app's cookie store and its policy are the only ones; client hints would tell
            // the site what this engine really is.
            if (equalsIgnoringCase(name, "Cookie") || startsWithIgnoringCase(name, "Sec-CH-UA"))
                continue;
            if (value.is_string()) request.setValue(value.get<std::string>(), name);
        }
    }
    if (paused.value("hasPostData", false)) {
        Data body;
        if (paused.contains("postDataEntries")) {
            for (const auto& entry : paused["postDataEntries"]) {
                if (auto bytes = Data::fromBase64(entry.value("bytes", ""))) body.append(*bytes);
            }
        } else {
            body.append(paused.value("postData", ""));
        }
        request.setHTTPBody(body);
    }

    bool isDocument = resourceType == "Document" && page;
    bool isMainFrame = page && frameId == page->targetId;
    WebViewNavigationType type = WebViewNavigationType::Other;
    bool preapproved = false;
    std::string targetId = page ? page->targetId : std::string();
    {
        std::lock_guard lock(mutex_);
        if (page) {
            if (isMainFrame && !isRedirect && page->pendingAppRequest &&
                page->pendingAppRequest->url() == *url) {
                // the app's own request, with the flags it set
                URLRequest own = *page->pendingAppRequest;
                for (const auto& [name, value] : request.allHTTPHeaderFields().fields()) {
                    if (!own.valueForHTTPHeaderField(name)) own.setValue(value, name);
                }
                request = own;
                page->pendingAppRequest.reset();
            }
            if (isDocument) {
                if (auto it = page->navigationTypes.find(networkId);
                    it != page->navigationTypes.end()) {
                    type = it->second;
                } else if (auto reason = page->requestedReason.find(frameId);
                           reason != page->requestedReason.end()) {
                    type = typeForReason(reason->second);
                    page->requestedReason.erase(reason);
                    page->navigationTypes[networkId] = type;
                }
                if (type == WebViewNavigationType::Reload && request.HTTPMethod() == "POST") {
                    type = WebViewNavigationType::FormResubmitted;
                }
                if (!isRedirect) preapproved = page->preapproved.erase(url->absoluteString()) > 0;
                if (isMainFrame) page->mainURL = url->absoluteString();
            }
            if (auto main = URL::URLWithString(isMainFrame && isDocument ? url->absoluteString()
                                                                         : page->mainURL)) {
                request.setMainDocumentURL(*main);
            }
        }
    }

    if (!isDocument || preapproved) {
        loadPausedRequest(requestId, std::move(request), isDocument, frameId, targetId, type,
                          networkId);
        return;
    }
    std::weak_ptr<ChromiumBrowser> weak = weak_from_this();
    auto engine = page->engine.lock();
    if (!engine) {
        failRequest(requestId, "Aborted");
        return;
    }
    engine->queueDecision([weak, requestId, request, frameId, isMainFrame, type, isRedirect,
                           targetId, networkId](ChromiumWebEngine& engine) {
        bool allowed = engine.decideNavigation(frameId, isMainFrame, request, type, isRedirect);
        auto browser = weak.lock();
        if (!browser) return;
        if (!allowed) {
            browser->failRequest(requestId, "Aborted");
            return;
        }
        browser->loadPausedRequest(requestId, request, true, frameId, targetId, type, networkId);
    });
}

void ChromiumBrowser::loadPausedRequest(const std::string& requestId, URLRequest request,
                                        bool isDocument, std::string frameId, std::string targetId,
                                        WebViewNavigationType type, const std::string& networkId) {
    std::weak_ptr<ChromiumWebEngine> engine;
    {
        std::lock_guard lock(mutex_);
        if (auto it = pages_.find(targetId); it != pages_.end()) engine = it->second->engine;
    }
    bool isMainFrame = !targetId.empty() && frameId == targetId;
    auto loader =
        std::make_shared<RequestLoader>(weak_from_this(), requestId, isDocument, std::move(frameId),
                                        isMainFrame, std::move(engine), type);
    if (!networkId.empty()) {
        std::lock_guard lock(mutex_);
        if (loadsByNetworkId_.size() > 256) {
            std::erase_if(loadsByNetworkId_,
                          [](const auto& entry) { return entry.second.expired(); });
        }
        loadsByNetworkId_[networkId] = loader;
    }
    // Loads start on the loader thread, which is where their calls arrive too.
    URLLoadingSystem::loaderRunLoop()->perform([loader, request = std::move(request)]() mutable {
        loader->start(std::move(request), loader);
    });
}

}  // namespace kit
