#pragma once

// kit::ChromiumBrowser: the one headless Chromium process of the app, driven over a DevTools
// pipe, with no network of its own.
//
// Chromium starts with a fixed set of flags: a fresh profile directory that allows no network
// prediction and no unproxied WebRTC, a proxy on a dead port of 127.0.0.1 and a resolver that
// knows no names, so nothing it tries by itself can leave; the DevTools channel is the pipe on
// descriptors 3 and 4, never a TCP port. Every request of every page, frame and worker is
// paused by the Fetch domain on the browser session and answered by the kit URL-loading system
// (the registered protocol on the loader thread); media requests are never answered, downloads
// are denied and Chromium's cache is off. Each `ChromiumWebEngine` is one page target here.
//
// Threads: a reader thread takes messages off the pipe and completes commands; an event thread
// handles events in order (sets new targets up, decides paused requests) and posts what the web
// views must hear to the main thread. `call` blocks its caller until the answer or a timeout;
// everything else is safe from any thread.

#include <sys/types.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "kit/foundation/Clock.h"
#include "kit/foundation/Error.h"
#include "kit/net/URLRequest.h"
#include "kit/web/WebViewDelegate.h"

namespace kit {

class ChromiumWebEngine;
class DevToolsPipe;

class ChromiumBrowser : public std::enable_shared_from_this<ChromiumBrowser> {
  public:
    struct Options {
        // The Chromium binary; empty: /usr/lib/chromium/chromium, else "chromium" on PATH.
        std::string executable;
        // Where the fresh profile directory is made; empty: the sandbox's tmp, else the system's.
        std::string temporaryDirectory;
        // How long a command may take before its caller gives up.
        TimeInterval commandTimeout = 10;
    };
    // The largest document or resource body handed to Chromium.
    static constexpr std::size_t MaximumBodyLength = 64u << 20;

    // Starts Chromium; an error says why it could not (binary missing, no answer).
    static Result<std::shared_ptr<ChromiumBrowser>> launch(Options options);
    // The process-wide browser, launched with `options` on first use; empty (the reason logged)
    // when it cannot start.
    static std::shared_ptr<ChromiumBrowser> shared(const Options& options);
    // The same with the default options.
    static std::shared_ptr<ChromiumBrowser> shared();
    // The binary to run: `setting` when given and executable, else the Debian path, else PATH.
    static std::optional<std::string> findExecutable(const std::string& setting);
    // The command line (without the program) Chromium is started with.
    static std::vector<std::string> arguments(const std::string& userDataDirectory,
                                              int deadProxyPort);

    struct Passkey {};
    ChromiumBrowser(Passkey, Options options);
    ~ChromiumBrowser();
    ChromiumBrowser(const ChromiumBrowser&) = delete;
    ChromiumBrowser& operator=(const ChromiumBrowser&) = delete;

    // Sends a command and waits for its answer (the whole reply: "result" or "error"); nullopt
    // when no answer came within `timeout` (the default timeout when absent) or the browser is
    // gone. `whileWaiting`, when given, runs on the caller's thread every few milliseconds
    // meanwhile.
    std::optional<nlohmann::json> call(const std::string& method,
                                       nlohmann::json params = nlohmann::json::object(),
                                       const std::string& sessionId = {},
                                       std::optional<TimeInterval> timeout = std::nullopt,
                                       const std::function<void()>& whileWaiting = {});
    // Sends a command without waiting.
    void send(const std::string& method, nlohmann::json params = nlohmann::json::object(),
              const std::string& sessionId = {});
    // True while the process runs and the pipe is open.
    bool isRunning() const { return running_; }
    pid_t pid() const { return pid_; }

    // ---- pages (ChromiumWebEngine)
    // Opens a page target for `engine` and sets it up; its target id (also its main frame id).
    std::optional<std::string> openPage(const std::shared_ptr<ChromiumWebEngine>& engine);
    // Closes the page target.
    void closePage(const std::string& targetId);
    // The page's session id (empty when unknown).
    std::string sessionForPage(const std::string& targetId) const;
    // The execution context of the main frame's page world (0 while there is none).
    int mainWorldContext(const std::string& targetId) const;
    // The User-Agent every session of the page gets.
    void setPageUserAgent(const std::string& targetId, const std::string& userAgent);
    // The app's own request for the next main-frame navigation of the page to `request.url()`.
    void setPendingAppRequest(const std::string& targetId, const URLRequest& request);
    // The next main-frame document at `url` is already allowed (an HTML string shown from a file).
    void preapprove(const std::string& targetId, const std::string& url);

  private:
    struct Page;
    struct Pending;
    class RequestLoader;
    friend class RequestLoader;

    bool start(std::string& error);
    void readLoop();
    void eventLoop();
    void handleEvent(const nlohmann::json& message);
    void onAttached(const nlohmann::json& params, const std::string& parentSession);
    void setUpChildSession(const std::string& sessionId, const std::string& userAgent);
    void onRequestPaused(const nlohmann::json& params);
    // Loads a paused request through the kit and answers Chromium.
    void loadPausedRequest(const std::string& requestId, URLRequest request, bool isDocument,
                           std::string frameId, std::string targetId, WebViewNavigationType type,
                           const std::string& networkId);
    void failRequest(const std::string& requestId, const char* reason = "Aborted");
    std::shared_ptr<Page> pageForFrame(const std::string& frameId) const;
    std::shared_ptr<Page> pageForSession(const std::string& sessionId) const;
    void shutDown();

    Options options_;
    std::unique_ptr<DevToolsPipe> pipe_;
    pid_t pid_ = -1;
    int deadProxyFd_ = -1;
    std::string profileDirectory_;
    std::atomic<bool> running_{false};
    std::thread reader_;
    std::thread events_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int nextId_ = 1;
    std::map<int, std::shared_ptr<Pending>> pending_;
    std::deque<nlohmann::json> eventQueue_;
    bool stopping_ = false;
    std::map<std::string, std::shared_ptr<Page>> pages_;  // by target id
    std::map<std::string, std::string> sessionToPage_;  // every session of a page -> its target id
    std::map<std::string, std::string> frameToPage_;    // every frame -> its page's target id
    std::map<std::string, std::string>
        pendingAttach_;  // target id -> session, before openPage knows it
    std::map<std::string, std::weak_ptr<RequestLoader>> loadsByNetworkId_;  // kit loads in flight
};

}  // namespace kit
