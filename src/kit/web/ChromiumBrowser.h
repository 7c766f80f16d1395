#pragma once

// kit::ChromiumBrowser: the one headless Chromium of the app, driven over a DevTools pipe, with no
// network and no disk of its own for pages.
//
// It puts four pieces together, each with one job: the process (`ChromiumProcess`: flags, profile,
// dead proxy port, the pipe), the channel (`DevToolsClient`: commands, replies, events), the pages
// and their sessions (`ChromiumPages`) and the request interceptor (`ChromiumRequestInterceptor`:
// every request of every page, frame and worker answered by the kit URL-loading system; media is
// never answered, downloads are denied and Chromium's cache is off). Pages open in a browser
// context that keeps everything in memory, so no history, cookie or storage of a page is ever
// written; the profile itself is removed when the browser ends (also through the kit's exit
// clean-ups) and left ones are removed at launch. Each `ChromiumWebEngine` is one page here.
//
// Threads: the client's reader and event threads serve everything that comes from Chromium and
// post what the web views must hear to the main thread. `call` blocks its caller until the answer
// or a time limit; everything else is safe from any thread.

#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kit/foundation/Clock.h"
#include "kit/foundation/Error.h"
#include "kit/net/URLRequest.h"

namespace kit {

class ChromiumPages;
class ChromiumProcess;
class ChromiumRequestInterceptor;
class ChromiumWebEngine;
class DevToolsClient;
struct DevToolsEvent;

class ChromiumBrowser : public std::enable_shared_from_this<ChromiumBrowser> {
  public:
    struct Options {
        // The Chromium binary; empty: /usr/lib/chromium/chromium, else "chromium" on PATH.
        std::string executable;
        // Where the profile directory is made; empty: the sandbox's tmp, else the system's.
        std::string temporaryDirectory;
        // How long a command may take before its caller gives up.
        TimeInterval commandTimeout = 10;
    };
    // The largest document or resource body handed to Chromium.
    static constexpr std::size_t MaximumBodyLength = 64u << 20;

    // Starts Chromium; an error says why it could not (binary missing, profile not writable, no
    // answer).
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
    // Sends a command without waiting; `reply`, when given, runs on a browser thread with the
    // answer, if one comes.
    void send(const std::string& method, nlohmann::json params = nlohmann::json::object(),
              const std::string& sessionId = {},
              std::function<void(const nlohmann::json&)> reply = {});
    // True while the process runs and the pipe is open.
    bool isRunning() const;
    pid_t pid() const;
    // The profile directory of this run (gone once the browser ended).
    std::string profileDirectory() const;
    // Ends Chromium now and removes its profile; later commands answer nothing. Idempotent.
    void shutDown();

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
    // Starts the process and the channel and sets the browser up; false with `error` set.
    bool start(std::string& error);
    void handleEvent(const DevToolsEvent& event);

    Options options_;
    std::unique_ptr<ChromiumProcess> process_;
    std::shared_ptr<DevToolsClient> client_;
    std::shared_ptr<ChromiumPages> pages_;
    std::shared_ptr<ChromiumRequestInterceptor> interceptor_;
};

}  // namespace kit
