#include "browser/SGWebViewController.h"

#include <string_view>

#include "browser/FileTypePatterns.h"
#include "browser/InternalPageMap.h"
#include "browser/MediaCapture.h"
#include "browser/PageProgressView.h"
#include "browser/SGPageContainer.h"
#include "browser/SGPhoneChrome.h"
#include "browser/WeaveOperations.h"
#include "browser/WebViewAdditions.h"
#include "browser/WebViewProgress.h"
#include "kit/device/Application.h"
#include "kit/device/Device.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/NoDestructor.h"
#include "kit/foundation/Strings.h"
#include "kit/foundation/Timer.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/net/HTTPCookieStorage.h"
#include "kit/net/URLCache.h"
#include "kit/net/URLConnection.h"
#include "kit/net/URLRequest.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/Color.h"
#include "kit/ui/InterfaceOrientation.h"
#include "kit/ui/LongPressGestureRecognizer.h"
#include "kit/web/WebView.h"
#include "settings/BrowserSettings.h"
#include "settings/SettingsFile.h"
#include "settings/UserDefaultKeys.h"

namespace tavrin {
namespace {

// The app's orderly quit that the force-quit runs; the app installs it.
std::function<void()>& appQuit() {
    static kit::NoDestructor<std::function<void()>> quit;
    return *quit;
}

}  // namespace

std::int64_t SGWebViewController::setting(const char* key) {
    return (*SettingsFile::current())[key].integerValue();
}

// ---- Class set-up

void SGWebViewController::load() {
    kit::HTTPCookieStorage::shared().setCookieAcceptPolicy(kit::HTTPCookieAcceptPolicy::Always);
    kit::URLCache::setShared(std::make_shared<kit::URLCache>(
        kWebCacheMemoryCapacity, kWebCacheDiskCapacity, std::string(kWebCacheDiskPath)));
}

void SGWebViewController::setAppQuit(std::function<void()> quit) {
    appQuit() = std::move(quit);
}

SGWebViewController::SGWebViewController() = default;

SGWebViewController::~SGWebViewController() {
    // the web view may outlive its page in someone else's hands
    if (auto webView = webView_.lock()) webView->setDelegate({});
}

// ---- Opening addresses

std::optional<kit::URL> SGWebViewController::loadInternalURL(const kit::URL& url) {
    const InternalPageMap::Target target = InternalPageMap::loadInternalURL(url);
    if (target.forceQuit) showForceQuitAlert();
    return target.url;
}

void SGWebViewController::openURL(const std::optional<kit::URL>& url) {
    InternalPageMap::PageLocations locations;
    if (url) {
        InternalPageMap::Target target;
        target.url = loadInternalURL(*url);
        locations = InternalPageMap::locationsForOpening(*url, target);
    } else if (location_ && location_->scheme() == "file") {
        // A "file:" address opens its bundle file on a reload too: reloading must neither show
        // another document than the first load nor reach a file outside the bundle.
        locations = {location_, internalLocation_};
    } else {
        locations = InternalPageMap::locationsForReload({location_, internalLocation_});
    }
    location_ = locations.location;
    internalLocation_ = locations.internalLocation;

    auto webView = webView_.lock();
    if (!isViewLoaded() || !webView) return;  // the first showing loads it
    // A page without an address has nothing to load (and nothing to show as loading).
    if (!internalLocation_) return;
    kit::Application::shared().setNetworkActivityIndicatorVisible(true);
    // The app's connection check always answers yes, so the request always goes out.
    kit::URLRequest request(*internalLocation_);
    request.setHTTPShouldUsePipelining(setting(BrowserSettings::kPipelining) != 0);
    webView->loadRequest(request);
}

void SGWebViewController::reload() {
    openURL(std::nullopt);
}

void SGWebViewController::showForceQuitAlert() {
    std::weak_ptr<SGWebViewController> weak =
        std::static_pointer_cast<SGWebViewController>(shared());
    kit::AlertView::Delegate delegate;
    delegate.didDismissWithButtonIndex = [weak](kit::AlertView& alert, int index) {
        if (auto self = weak.lock()) self->alertViewDidDismissWithButtonIndex(alert, index);
    };
    forceQuitAlert_ = std::make_shared<kit::AlertView>(kForceQuitAlertTitle, kForceQuitAlertMessage,
                                                       delegate, kForceQuitAlertCancelButton);
    forceQuitAlert_->show();
}

void SGWebViewController::alertViewDidDismissWithButtonIndex(kit::AlertView& alertView,
                                                             int buttonIndex) {
    if (bBtnFileSaveAs_ && passwordAlert_ && &alertView == passwordAlert_.get()) {
        saveFileAsBoxDismissed(buttonIndex);
        return;
    }
    // Any other alert of the page going away ends the cached stream's download state.
    if (bFileDownload_) setBFileDownload(false);
    if (forceQuitAlert_ && &alertView == forceQuitAlert_.get()) {
        forceQuitAlert_.reset();
        endAppAfterForceQuit();
    }
}

void SGWebViewController::endAppAfterForceQuit() {
    // The app's one orderly quit: cookies and caches go, the exit counts as orderly, and the
    // next launch reopens the saved tabs and starts a fresh Tor.
    if (const auto& quit = appQuit()) quit();
    auto defaults = kit::UserDefaults::standard();
    defaults->setBool(false, kAppCrashedKey);
    defaults->synchronize();
    kit::terminateProcess(0);
}

// ---- State the container reads

void SGWebViewController::stopLoading() {
    if (auto webView = webView_.lock()) webView->stopLoading();
}

bool SGWebViewController::canGoBack() const {
    auto webView = webView_.lock();
    return webView && webView->canGoBack();
}

bool SGWebViewController::canGoForward() const {
    auto webView = webView_.lock();
    return webView && webView->canGoForward();
}

void SGWebViewController::goBack() {
    if (auto webView = webView_.lock()) webView->goBack();
}

void SGWebViewController::goForward() {
    if (auto webView = webView_.lock()) webView->goForward();
}

void SGWebViewController::setProgress(double progress) {
    if (auto bar = progressView_.lock()) bar->setProgress(progress);
}

void SGWebViewController::resetWebView() {}

// ---- Load events (the rest is in SGWebViewControllerLoadEvents.cpp)

// ---- File-type tests

bool SGWebViewController::isM3U8(const std::string& address) {
    bool playlist = kit::hasSuffix(address, ".m3u8") || kit::hasSuffix(address, ".m3u");
    if (!playlist) {
        if (auto beforeQuery = FileTypePatterns::beforeLastQuestionMark(address)) {
            playlist = FileTypePatterns::search(FileTypePatterns::Pattern::Playlist, *beforeQuery);
        }
    }
    KIT_LOG(playlist ? "isM3U8=YES:%s" : "isM3U8=NO:%s", address.c_str());
    return playlist;
}

// ---- View lifecycle

void SGWebViewController::loadView() {
    auto webView = std::make_shared<kit::WebView>(kit::Rect{});
    setView(webView);
    webView_ = webView;
}

void SGWebViewController::viewDidLoad() {
    SGPageTab::viewDidLoad();
    auto webView = webView_.lock();
    if (!webView) return;
    auto self = std::static_pointer_cast<SGWebViewController>(shared());
    std::weak_ptr<SGWebViewController> weak = self;

    viewIsLoaded_ = false;
    if (setting(BrowserSettings::kJavascript) == BrowserSettings::kJavascriptSmartSecurity) {
        MediaCapture::setupInitURLOverwrite();
    }
    // Media a page asks for is never played inline: it is opened as an asset, which the capture,
    // once on, turns into an offer.
    webView->setMediaRequestHandler(
        [](kit::WebView&, const kit::URL& url) { MediaCapture::captureMediaURL(url); });

    webView->setFrame(webView->bounds());
    webView->setAutoresizingMask(kit::Autoresizing::flexibleWidth |
                                 kit::Autoresizing::flexibleHeight);
    webView->setBackgroundColor(kit::Color::white(1.0, 0.2));

    auto longPress = std::make_shared<kit::LongPressGestureRecognizer>(
        [weak](kit::GestureRecognizer& recognizer) {
            if (auto page = weak.lock()) page->handleLongPress(recognizer);
        });
    kit::GestureRecognizer::Delegate gestureDelegate;
    // The web view's own gestures keep working alongside the long press.
    gestureDelegate.shouldRecognizeSimultaneously = [](kit::GestureRecognizer&,
                                                       kit::GestureRecognizer&) { return true; };
    longPress->setDelegate(std::move(gestureDelegate));
    webView->addGestureRecognizer(longPress);
    longPress_ = longPress;

    progressEstimator_ = std::make_shared<WebViewProgress>(
        std::static_pointer_cast<kit::WebViewDelegate>(self), [weak](double progress) {
            if (auto page = weak.lock()) page->webViewProgress(progress);
        });
    webView->setDelegate(progressEstimator_);
    webView->setScalesPageToFit(true);

    bFileDownload_ = false;
    selectedLinkURL_.reset();
    webViewLoads_ = 1;
    isDownloadReady_ = false;
    actionSheetIsShowing_ = false;

    webView->setAllowsInlineMediaPlayback(false);
    webView->setMediaPlaybackRequiresUserAction(true);

    if (kit::Device::isPhone() && kit::Device::systemMajorVersion() >= 7) {
        // The phone's toolbar hides while the page scrolls: the page hears the scrolling.
        auto scrollView = webView->scrollView();
        scrollView->setContentInset({});
        scrollView->setScrollIndicatorInsets({});
        scrollView->setDelegate(std::static_pointer_cast<kit::ScrollViewDelegate>(self));
        if (auto chrome = SGPhoneChrome::of(*this)) {
            if (auto toolbar = chrome->toolbar()) savedToolbarRect_ = toolbar->frame();
        }
        webView->setScalesPageToFit(true);
        webView->setAutoresizingMask(kit::Autoresizing::flexibleWidth |
                                     kit::Autoresizing::flexibleHeight);
    }

    auto bar = std::make_shared<PageProgressView>(
        kit::Rect{0, 0, webView->bounds().width(), kProgressBarHeight});
    // The container sizes the page after its view loaded: the bar keeps to the top edge.
    bar->setAutoresizingMask(kit::Autoresizing::flexibleWidth |
                             kit::Autoresizing::flexibleBottomMargin);
    webView->addSubview(bar);
    progressView_ = bar;
}

void SGWebViewController::viewWillAppear(bool animated) {
    SGPageTab::viewWillAppear(animated);
    auto container = SGPageContainer::of(*this);
    if (FileTypePatterns::isDownloadableFile(container ? container->URL() : std::nullopt)) return;
    auto webView = webView_.lock();
    if (webView && !webView->request()) openURL(std::nullopt);
}

void SGWebViewController::viewDidAppear(bool animated) {
    SGPageTab::viewDidAppear(animated);
    viewIsLoaded_ = true;
}

void SGWebViewController::viewWillDisappear(bool animated) {
    SGPageTab::viewWillDisappear(animated);
    viewIsLoaded_ = false;
}

void SGWebViewController::didMoveToParentViewController(
    const std::shared_ptr<kit::ViewController>& parent) {
    SGPageTab::didMoveToParentViewController(parent);
    if (parent) return;
    // Out of its container the page runs no injection any more and can be freed.
    for (auto* timer : {&injectionTimer_, &trackingTimer_}) {
        if (*timer) (*timer)->invalidate();
        timer->reset();
    }
    if (connection_) connection_->cancel();
    connection_.reset();
    auto webView = webView_.lock();
    if (!webView) return;
    webView->stopLoading();
    WebViewAdditions::clearContent(*webView);
    if (auto longPress = longPress_.lock()) webView->removeGestureRecognizer(longPress);
}

unsigned SGWebViewController::supportedInterfaceOrientations() const {
    return kit::InterfaceOrientationMask::all;
}

// ---- Gestures

void SGWebViewController::handleLongPress(kit::GestureRecognizer& recognizer) {
    if (recognizer.state() != kit::GestureRecognizerState::began) return;
    auto webView = webView_.lock();
    if (!webView) return;
    const kit::Point point = recognizer.locationInView(webView.get());
    const double viewWidth = webView->frame().width();
    const double pageWidth = WebViewAdditions::windowSize(*webView).width;
    // A page that does not tell its width is taken at the web view's scale.
    const double factor = viewWidth > 0 && pageWidth > 0 ? pageWidth / viewWidth : 1.0;
    const kit::Point pagePoint{point.x * factor, point.y * factor};
    contextMenuFor(pagePoint, point, WebViewAdditions::tagsForPosition(*webView, pagePoint));
}

}  // namespace tavrin
