#include "kit/web/ChromiumBrowser.h"

#include <filesystem>
#include <mutex>

#include "kit/foundation/Log.h"
#include "kit/foundation/Sandbox.h"
#include "kit/web/ChromiumPages.h"
#include "kit/web/ChromiumProcess.h"
#include "kit/web/ChromiumRequestInterceptor.h"
#include "kit/web/DevToolsClient.h"
#include "kit/web/DevToolsPipe.h"

namespace kit {

using nlohmann::json;

std::optional<std::string> ChromiumBrowser::findExecutable(const std::string& setting) {
    return ChromiumProcess::findExecutable(setting);
}

std::vector<std::string> ChromiumBrowser::arguments(const std::string& userDataDirectory,
                                                    int deadProxyPort) {
    return ChromiumProcess::arguments(userDataDirectory, deadProxyPort);
}

Result<std::shared_ptr<ChromiumBrowser>> ChromiumBrowser::launch(Options options) {
    auto browser = std::make_shared<ChromiumBrowser>(Passkey{}, std::move(options));
    std::string error;
    if (!browser->start(error)) {
        browser->shutDown();
        return Error::withDescription("ChromiumBrowser", 1, error);
    }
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
                      "PATH); install the chromium package"
                    : "Chromium was not found at " + options_.executable;
        return false;
    }
    std::string base = options_.temporaryDirectory;
    if (base.empty())
        base = Sandbox::hasHome() ? Sandbox::temporaryDirectory()
                                  : std::filesystem::temp_directory_path().string();

    std::unique_ptr<DevToolsPipe> pipe;
    auto process = ChromiumProcess::start(*executable, base, pipe);
    if (!process.ok()) {
        error = process.error().localizedDescription();
        return false;
    }
    process_ = std::move(process).value();
    client_ = std::make_shared<DevToolsClient>(std::move(pipe), options_.commandTimeout);
    pages_ = std::make_shared<ChromiumPages>(client_, options_.commandTimeout);
    interceptor_ = std::make_shared<ChromiumRequestInterceptor>(client_, pages_);
    client_->start([this](const DevToolsEvent& event) { handleEvent(event); });

    auto version = client_->call("Browser.getVersion", json::object(), {}, 30);
    if (!version || !version->contains("result")) {
        error = "Chromium did not answer on its DevTools pipe; its last output:\n" +
                process_->logTail();
        return false;
    }
    // Pages keep their history, cookies and storage in memory only.
    auto context = client_->call("Target.createBrowserContext", json::object());
    std::string contextId =
        context ? jsonString(jsonObject(*context, "result"), "browserContextId") : std::string();
    if (contextId.empty()) {
        error = "Chromium did not make a browser context for the pages";
        return false;
    }
    pages_->setBrowserContext(contextId);

    struct Step {
        const char* method;
        json params;
    };
    const std::vector<Step> steps = {
        {"Target.setAutoAttach",
         {{"autoAttach", true}, {"waitForDebuggerOnStart", true}, {"flatten", true}}},
        {"Fetch.enable", {{"patterns", json::array({{{"urlPattern", "*"}}})}}},
        {"Browser.setDownloadBehavior", {{"behavior", "deny"}}},
        {"Browser.setDownloadBehavior", {{"behavior", "deny"}, {"browserContextId", contextId}}},
    };
    for (const auto& step : steps) {
        auto reply = client_->call(step.method, step.params);
        if (!reply || !reply->contains("result")) {
            error = std::string("Chromium refused ") + step.method;
            return false;
        }
    }
    return true;
}

void ChromiumBrowser::shutDown() {
    if (client_) client_->closeWriting();
    if (process_) process_->finish(5);
    if (client_) client_->stop();
}

void ChromiumBrowser::handleEvent(const DevToolsEvent& event) {
    if (!interceptor_->handleEvent(event)) pages_->handleEvent(event);
}

bool ChromiumBrowser::isRunning() const {
    return client_ && client_->isConnected();
}

pid_t ChromiumBrowser::pid() const {
    return process_ ? process_->pid() : -1;
}

std::string ChromiumBrowser::profileDirectory() const {
    return process_ ? process_->profileDirectory() : std::string();
}

std::optional<json> ChromiumBrowser::call(const std::string& method, json params,
                                          const std::string& sessionId,
                                          std::optional<TimeInterval> timeout,
                                          const std::function<void()>& whileWaiting) {
    if (!client_) return std::nullopt;
    return client_->call(method, std::move(params), sessionId, timeout, whileWaiting);
}

void ChromiumBrowser::send(const std::string& method, json params, const std::string& sessionId,
                           std::function<void(const json&)> reply) {
    if (client_) client_->send(method, std::move(params), sessionId, std::move(reply));
}

}  // namespace kit
