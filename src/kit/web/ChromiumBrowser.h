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

    // A command and its reply, as DevToolsClient::call; nullopt also once the browser ended.
    std::optional<nlohmann::json> call(const std::string& method,
                                       nlohmann::json params = nlohmann::json::object(),
                                       const std::string& sessionId = {},
                                       std::optional<TimeInterval> timeout = std::nullopt,
                                       const std::function<void()>& whileWaiting = {});
    // A command without waiting, as DevToolsClient::send.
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

    // The pages and their sessions (ChromiumWebEngine opens and drives its page there).
    ChromiumPages& pages() const { return *pages_; }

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
