// The page's load events: counting, the chrome, the script injection's timers, title, address
// and history at a finish, the progress bar, and the recovery from failed loads.
#include "browser/FileTypePatterns.h"
#include "browser/PageProgressView.h"
#include "browser/SGPageContainer.h"
#include "browser/SGWebViewController.h"
#include "browser/WeaveOperations.h"
#include "browser/WebViewAdditions.h"
#include "kit/foundation/Localization.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/Strings.h"
#include "kit/foundation/Timer.h"
#include "kit/net/URLConnection.h"
#include "kit/ui/ProgressAlert.h"
#include "kit/ui/Toast.h"
#include "kit/web/WebView.h"

namespace tavrin {
namespace {

using Pattern = FileTypePatterns::Pattern;

bool isInterruption(long code) {
    return code == kit::kWebKitErrorFrameLoadInterruptedByPolicyChange ||
           code == kit::kWebKitErrorPlugInWillHandleLoad;
}

// The file name of an address: the last path component of the part before any query.
std::string lastPathComponent(std::string_view address) {
    if (auto url = kit::URL::URLWithString(address)) return url->lastPathComponent();
    const auto slash = address.rfind('/');
    return std::string(slash == std::string_view::npos ? address : address.substr(slash + 1));
}

}  // namespace

void SGWebViewController::updateContainerChrome() {
    if (auto container = SGPageContainer::of(*this)) container->updateChrome();
}

void SGWebViewController::webViewDidStartLoad(kit::WebView& webView) {
    (void)webView;
    ++webViewLoads_;
    dismissSearchToolbar();
    loading_ = true;
    updateContainerChrome();
    // A start that replaces a timer still running keeps at most one of them going as the
    // tracking timer, so that multi-frame loads do not pile up timers.
    if (injectionTimer_ && injectionTimer_->isValid()) {
        if (!trackingTimer_ || !trackingTimer_->isValid()) {
            trackingTimer_ = injectionTimer_;
        } else {
            injectionTimer_->invalidate();
        }
    }
    auto weak = weakSelf();
    injectionTimer_ = kit::Timer::scheduledTimer(kInjectionInterval, true, [weak](kit::Timer&) {
        if (auto self = weak.lock()) self->prepareWebView();
    });
}

void SGWebViewController::webViewDidFinishLoad(kit::WebView& webView) {
    --webViewLoads_;
    if (injectionTimer_) injectionTimer_->invalidate();
    injectionTimer_.reset();
    prepareWebView();
    // The error page is no visit: it keeps the failed address and has the error's title.
    const bool placeholder = WebViewAdditions::isPlaceholder(webView);
    setTitle(placeholder ? kit::localized(kErrorLoadingPageTitle) : WebViewAdditions::title(webView));
    // A frame's end is not the page's end while other frames still load.
    loading_ = webView.isLoading();
    // The committed address, not a script; a bundle file keeps the internal address it was
    // opened with.
    if (const auto shown = webView.mainFrameURL()) {
        const std::string& address = shown->absoluteString();
        if (!address.empty() && !kit::hasPrefix(address, "file:///")) {
            if (auto current = kit::URL::URLWithUnicodeString(address)) location_ = current;
        }
    }
    updateContainerChrome();
    // One visit per page load: the frames that finish inside it record nothing of their own.
    if (!loading_ && !placeholder) {
        WeaveOperations::sharedOperations()->addHistoryURL(location_, title());
    }
    if (auto container = SGPageContainer::of(*this)) container->pageDidFinishLoad(*this);
    auto weak = weakSelf();
    kit::Timer::scheduledTimer(kActuallyFinishedDelay, false, [weak](kit::Timer&) {
        if (auto self = weak.lock()) self->webViewActuallyFinished();
    });
}

void SGWebViewController::didFailLoadWithError(kit::WebView& webView, const kit::Error& error,
                                               bool isMainFrame) {
    --webViewLoads_;
    loading_ = webView.isLoading();
    updateContainerChrome();
    KIT_LOG("WebView error code: %d", static_cast<int>(error.code()));
    recoverFromLoadError(webView, error, isMainFrame);
}

void SGWebViewController::webViewActuallyFinished() {
    if (webViewLoads_ < 2) --webViewLoads_;
}

void SGWebViewController::webViewProgress(double progress) {
    if (auto bar = progressView_.lock()) bar->setProgress(progress, true);
    // A page out of its container shows no title (and is emptied by a script of its own).
    if (!SGPageContainer::of(*this)) return;
    if (auto webView = webView_.lock()) {
        if (WebViewAdditions::isPlaceholder(*webView)) return;
        setTitle(webView->stringByEvaluatingJavaScriptFromString("document.title"));
    }
}

void SGWebViewController::recoverFromLoadError(kit::WebView& webView, const kit::Error& error,
                                               bool isMainFrame) {
    if (bFileDownload_) {
        // A failure of any frame while a cached stream is written ends the stream.
        endStream();
        if (downloadProgressAlert_) downloadProgressAlert_->dismiss();
        bFileDownload_ = false;
        isDownloadReady_ = false;
        return;
    }
    if (error.code() == kit::kWebKitErrorPlugInWillHandleLoad) {
        webView.loadHTMLString("", std::nullopt);
        if (webView.canGoBack()) webView.goBack();
    }
    errorURL_ = error.userInfo()[kit::kErrorFailingURLStringKey].string().value_or("");
    if (isInterruption(error.code())) {
        if (recoverFromInterruptedLoad(isMainFrame)) return;
    }
    recoverFromFailure(webView, error, isMainFrame);
}

bool SGWebViewController::recoverFromInterruptedLoad(bool isMainFrame) {
    // Without a failing address there is nothing to download, probe or reopen.
    if (errorURL_.empty()) return true;
    if (FileTypePatterns::search(Pattern::ViewableFile, errorURL_)) return true;
    // An invisible frame must not start a download or a probe.
    if (!isMainFrame) return true;
    const auto failing = kit::URL::URLWithString(errorURL_);
    if (FileTypePatterns::search(Pattern::ProbedFile, errorURL_)) {
        httpBodyForSubmit_.reset();
        KIT_LOG("downloadFile:%s", errorURL_.c_str());
        if (failing) downloadFileWithURL(*failing, failing->lastPathComponent());
        return true;
    }
    if (httpBodyForSubmit_) {
        KIT_LOG("doing POST:%s", errorURL_.c_str());
        if (failing) startProbe(*failing, kRetryProbeTimeout, httpBodyForSubmit_);
        return true;
    }
    if (const auto beforeQuery = FileTypePatterns::beforeLastQuestionMark(errorURL_)) {
        if (FileTypePatterns::search(Pattern::ProbedFile, *beforeQuery)) {
            KIT_LOG("downloadMimeFile figureout file name:%s", errorURL_.c_str());
            if (auto view = this->view()) kit::Toast::hideToastActivity(*view);
            if (failing) downloadFileWithURL(*failing, lastPathComponent(*beforeQuery));
        } else if (failing) {
            startProbe(*failing, kRetryProbeTimeout);
        }
        return true;
    }
    httpBodyForSubmit_.reset();
    KIT_LOG("doing Request:%s", errorURL_.c_str());
    // The URL protocol's own addresses come back as the web addresses they stand for.
    if (kit::containsCaseInsensitive(errorURL_, "hash://")) {
        openURL(kit::URL::URLWithString(kit::replaceAll(errorURL_, "hash://", "http://")));
        return false;
    }
    if (kit::containsCaseInsensitive(errorURL_, "hashs://")) {
        openURL(kit::URL::URLWithString(kit::replaceAll(errorURL_, "hashs://", "https://")));
        return false;
    }
    if (failing) startProbe(*failing, kRetryProbeTimeout);
    return true;
}

void SGWebViewController::recoverFromFailure(kit::WebView& webView, const kit::Error& error,
                                             bool isMainFrame) {
    if (error.code() == kit::kURLErrorCancelled || error.domain() == kit::kWebKitErrorDomain) {
        setProgress(1.0);
        return;
    }
    // A host not found is tried once more with "www.", only for the page's own host: a failing
    // frame of another host does not reload the page.
    if (error.domain() == kit::kURLErrorDomain && error.code() == -1003 && isMainFrame &&
        location_) {
        const auto failing = kit::URL::URLWithString(errorURL_);
        const auto host = location_->host();
        if (failing && host && failing->host() == host && host->find("www") == std::string::npos) {
            const std::string& address = location_->absoluteString();
            const auto separator = address.find("://");
            if (separator != std::string::npos) {
                std::string retried = address;
                retried.insert(separator + 3, "www.");
                openURL(kit::URL::URLWithString(retried));
                return;
            }
        }
    }
    const std::string title = kit::localized(kErrorLoadingPageTitle);
    if (WebViewAdditions::isEmpty(webView)) {
        WebViewAdditions::showPlaceholder(webView, error.localizedDescription(), title);
    }
}

}  // namespace tavrin
