#include "kit/web/ScriptedWebEngine.h"

#include <algorithm>
#include <cmath>

#include "kit/foundation/RunLoop.h"
#include "kit/net/URLLoad.h"
#include "kit/net/URLLoadDelegate.h"
#include "kit/net/URLResponse.h"
#include "kit/ui/Color.h"
#include "kit/ui/Image.h"
#include "kit/web/WebView.h"

namespace kit {

namespace {

Error frameError(const char* domain, long code, const std::string& description, const URL& url) {
    return Error(domain, code,
                 Value::dictionary({{kLocalizedDescriptionKey, Value(description)},
                                    {kErrorFailingURLStringKey, Value(url.absoluteString())},
                                    {kErrorFailingURLKey, Value(url)}}));
}

}  // namespace

// Hears the main frame's load on the main run loop and hands it to the engine while the engine
// lives.
class ScriptedWebEngine::Loader : public URLLoadDelegate {
  public:
    explicit Loader(std::weak_ptr<ScriptedWebEngine> engine) : engine_(std::move(engine)) {}

    std::optional<URLRequest> willSendRequest(
        const URLRequest& request,
        const std::shared_ptr<const URLResponse>& redirectResponse) override {
        if (!redirectResponse) return request;
        auto engine = current();
        if (!engine) return std::nullopt;
        return engine->loaderWillRedirect(request);
    }
    void didReceiveResponse(const std::shared_ptr<const URLResponse>& response) override {
        auto engine = current();
        if (engine && engine->loaderDidReceiveResponse(response)) url_ = response->url();
    }
    void didReceiveData(const Data& data) override { body_.append(data); }
    void didFinishLoading() override {
        if (auto engine = current())
            engine->loaderDidFinish(body_, url_ ? *url_ : engine->loadRequest_.url());
    }
    void didFailWithError(const Error& error) override {
        if (auto engine = current()) engine->loaderDidFail(error);
    }

  private:
    // The engine, while this is still its loader.
    std::shared_ptr<ScriptedWebEngine> current() const {
        auto engine = engine_.lock();
        if (!engine || engine->loader_.get() != this) return {};
        return engine;
    }

    std::weak_ptr<ScriptedWebEngine> engine_;
    std::optional<URL> url_;
    Data body_;
};

ScriptedWebEngine::ScriptedWebEngine() = default;

ScriptedWebEngine::~ScriptedWebEngine() {
    if (load_) load_->cancel();
}

void ScriptedWebEngine::attach(std::weak_ptr<WebEngineClient> client) {
    client_ = std::move(client);
}

void ScriptedWebEngine::setScriptResult(const std::string& script, Value result) {
    scripts_[script] = std::move(result);
}

void ScriptedWebEngine::loadRequest(const URLRequest& request) {
    // The platform answers on a later turn, so a delegate may start a load from inside its
    // own callbacks.
    std::weak_ptr<ScriptedWebEngine> weak = weak_from_this();
    RunLoop::main()->perform([weak, request] {
        if (auto self = weak.lock())
            self->navigateMainFrame(request, WebViewNavigationType::Other, -1);
    });
}

void ScriptedWebEngine::loadHTMLString(const std::string& html, const std::optional<URL>& baseURL) {
    std::weak_ptr<ScriptedWebEngine> weak = weak_from_this();
    RunLoop::main()->perform([weak, html, baseURL] {
        auto self = weak.lock();
        if (!self) return;
        auto client = self->client_.lock();
        URLRequest request(baseURL ? *baseURL : *URL::URLWithString("about:blank"));
        if (client && !client->engineShouldStartLoad(MainFrame, true, request,
                                                     WebViewNavigationType::Other)) {
            return;
        }
        self->cancelMainFrame();
        if (client) client->engineDidStartLoad(MainFrame, true, request);
        self->documentURL_ = request.url();
        self->documentData_ = Data(html);
        if (client) client->engineDidFinishLoad(MainFrame, true);
    });
}

bool ScriptedWebEngine::navigateMainFrame(const URLRequest& request, WebViewNavigationType type,
                                          int historyIndex) {
    auto client = client_.lock();
    if (client && !client->engineShouldStartLoad(MainFrame, true, request, type)) return false;
    cancelMainFrame();
    loadRequest_ = request;
    loadType_ = type;
    loadHistoryIndex_ = historyIndex;
    if (client) client->engineDidStartLoad(MainFrame, true, request);
    loader_ = std::make_shared<Loader>(weak_from_this());
    load_ = URLLoad::start(request, loader_, RunLoop::main());
    return true;
}

void ScriptedWebEngine::cancelMainFrame() {
    if (!load_) return;
    load_->cancel();
    URL url = loadRequest_.url();
    load_.reset();
    loader_.reset();
    if (auto client = client_.lock()) {
        client->engineDidFailLoad(
            MainFrame, true, frameError(kURLErrorDomain, kURLErrorCancelled, "cancelled", url));
    }
}

std::optional<URLRequest> ScriptedWebEngine::loaderWillRedirect(const URLRequest& request) {
    auto client = client_.lock();
    if (client && !client->engineShouldStartLoad(MainFrame, true, request, loadType_)) {
        failMainFrame(frameError(kWebKitErrorDomain, kWebKitErrorFrameLoadInterruptedByPolicyChange,
                                 "Frame load interrupted", request.url()));
        return std::nullopt;
    }
    loadRequest_ = request;
    return request;
}

bool ScriptedWebEngine::loaderDidReceiveResponse(
    const std::shared_ptr<const URLResponse>& response) {
    std::string type = response->MIMEType().value_or("text/html");
    if (WebView::isMediaMIMEType(type)) {
        failMainFrame(frameError(kWebKitErrorDomain, kWebKitErrorPlugInWillHandleLoad,
                                 "Plug-in handled load", response->url()));
        return false;
    }
    if (!WebView::canShowMIMEType(type)) {
        failMainFrame(frameError(kWebKitErrorDomain, kWebKitErrorFrameLoadInterruptedByPolicyChange,
                                 "Frame load interrupted", response->url()));
        return false;
    }
    // The response commits the navigation to the session history.
    if (loadHistoryIndex_ >= 0 && loadHistoryIndex_ < static_cast<int>(history_.size())) {
        historyIndex_ = loadHistoryIndex_;
    } else {
        history_.resize(static_cast<std::size_t>(historyIndex_ + 1), loadRequest_);
        history_.push_back(loadRequest_);
        historyIndex_ = static_cast<int>(history_.size()) - 1;
    }
    documentURL_.reset();
    documentData_ = Data();
    return true;
}

void ScriptedWebEngine::loaderDidFinish(const Data& body, const URL& url) {
    load_.reset();
    loader_.reset();
    documentURL_ = url;
    documentData_ = body;
    if (auto client = client_.lock()) client->engineDidFinishLoad(MainFrame, true);
}

void ScriptedWebEngine::loaderDidFail(const Error& error) {
    failMainFrame(error);
}

void ScriptedWebEngine::failMainFrame(const Error& error) {
    if (load_) load_->cancel();
    load_.reset();
    loader_.reset();
    if (auto client = client_.lock()) client->engineDidFailLoad(MainFrame, true, error);
}

bool ScriptedWebEngine::navigateFrame(const std::string& frameId, const URLRequest& request,
                                      WebViewNavigationType type) {
    auto client = client_.lock();
    if (client && !client->engineShouldStartLoad(frameId, false, request, type)) return false;
    loadingSubframes_.push_back(frameId);
    if (client) client->engineDidStartLoad(frameId, false, request);
    return true;
}

void ScriptedWebEngine::finishFrame(const std::string& frameId) {
    auto it = std::find(loadingSubframes_.begin(), loadingSubframes_.end(), frameId);
    if (it == loadingSubframes_.end()) return;
    loadingSubframes_.erase(it);
    if (auto client = client_.lock()) client->engineDidFinishLoad(frameId, false);
}

void ScriptedWebEngine::failFrame(const std::string& frameId, const Error& error) {
    auto it = std::find(loadingSubframes_.begin(), loadingSubframes_.end(), frameId);
    if (it == loadingSubframes_.end()) return;
    loadingSubframes_.erase(it);
    if (auto client = client_.lock()) client->engineDidFailLoad(frameId, false, error);
}

void ScriptedWebEngine::stopLoading() {
    cancelMainFrame();
    auto frames = std::move(loadingSubframes_);
    loadingSubframes_.clear();
    auto client = client_.lock();
    for (const auto& frame : frames) {
        if (client) {
            client->engineDidFailLoad(
                frame, false,
                Error::withDescription(kURLErrorDomain, kURLErrorCancelled, "cancelled"));
        }
    }
}

void ScriptedWebEngine::reload() {
    if (historyIndex_ < 0) return;
    std::weak_ptr<ScriptedWebEngine> weak = weak_from_this();
    RunLoop::main()->perform([weak] {
        auto self = weak.lock();
        if (self && self->historyIndex_ >= 0) {
            self->navigateMainFrame(self->history_[static_cast<std::size_t>(self->historyIndex_)],
                                    WebViewNavigationType::Reload, self->historyIndex_);
        }
    });
}

bool ScriptedWebEngine::canGoBack() const {
    return historyIndex_ > 0;
}
bool ScriptedWebEngine::canGoForward() const {
    return historyIndex_ + 1 < static_cast<int>(history_.size());
}

void ScriptedWebEngine::goBack() {
    if (!canGoBack()) return;
    int index = historyIndex_ - 1;
    navigateMainFrame(history_[static_cast<std::size_t>(index)], WebViewNavigationType::BackForward,
                      index);
}

void ScriptedWebEngine::goForward() {
    if (!canGoForward()) return;
    int index = historyIndex_ + 1;
    navigateMainFrame(history_[static_cast<std::size_t>(index)], WebViewNavigationType::BackForward,
                      index);
}

Value ScriptedWebEngine::evaluateJavaScript(const std::string& script) {
    evaluated_.push_back(script);
    if (!documentURL_) return Value();
    auto it = scripts_.find(script);
    return it == scripts_.end() ? Value() : it->second;
}

std::shared_ptr<Image> ScriptedWebEngine::snapshot(Size size) {
    ++snapshotCount_;
    double scale = 1;
    int width = static_cast<int>(std::lround(size.width * scale));
    int height = static_cast<int>(std::lround(size.height * scale));
    if (width <= 0 || height <= 0) return {};
    return Image::filled(width, height, renderingColor_, scale);
}

void ScriptedWebEngine::scrollPage(Point offset) {
    scrollOffset_ = offset;
    if (auto client = client_.lock()) client->engineDidScroll(offset);
}

void ScriptedWebEngine::setViewport(Size size, bool scalesPageToFit) {
    (void)scalesPageToFit;
    viewport_ = size;
}

void ScriptedWebEngine::setContentSize(Size size) {
    if (auto client = client_.lock()) client->engineContentSizeDidChange(size);
}

void ScriptedWebEngine::setUserAgent(const std::string& userAgent) {
    userAgent_ = userAgent;
}

}  // namespace kit
