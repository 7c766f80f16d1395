#include "browser/WebViewProgress.h"

#include <algorithm>

namespace tavrin {

WebViewProgress::WebViewProgress(std::weak_ptr<kit::WebViewDelegate> webViewDelegate,
                                 ProgressHandler progress)
    : webViewDelegate_(std::move(webViewDelegate)), handler_(std::move(progress)) {}

bool WebViewProgress::shouldStartLoadWithRequest(kit::WebView& webView,
                                                 const kit::URLRequest& request,
                                                 kit::WebViewNavigationType navigationType,
                                                 bool isMainFrame) {
    auto page = webViewDelegate_.lock();
    return !page ||
           page->shouldStartLoadWithRequest(webView, request, navigationType, isMainFrame);
}

void WebViewProgress::webViewDidStartLoad(kit::WebView& webView) {
    if (started_ == ended_) {
        // a new load: the count begins again
        started_ = ended_ = 0;
        progress_ = 0;
        ++started_;
        report(kInitialProgress);
    } else {
        ++started_;
    }
    if (auto page = webViewDelegate_.lock()) page->webViewDidStartLoad(webView);
}

void WebViewProgress::webViewDidFinishLoad(kit::WebView& webView) {
    frameEnded();
    if (auto page = webViewDelegate_.lock()) page->webViewDidFinishLoad(webView);
}

void WebViewProgress::didFailLoadWithError(kit::WebView& webView, const kit::Error& error,
                                           bool isMainFrame) {
    frameEnded();
    if (auto page = webViewDelegate_.lock()) page->didFailLoadWithError(webView, error, isMainFrame);
}

void WebViewProgress::frameEnded() {
    // An end with no start counted (a load that was under way before) still completes the bar.
    if (ended_ < started_) ++ended_;
    if (ended_ >= started_) {
        report(1.0);
        return;
    }
    const double share = static_cast<double>(ended_) / static_cast<double>(started_);
    report(kInitialProgress + (1.0 - kInitialProgress) * share);
}

void WebViewProgress::report(double progress) {
    // Frames that start late make the share smaller; the bar still never moves back.
    if (progress < progress_) return;
    progress_ = progress;
    if (handler_) handler_(progress_);
}

}  // namespace tavrin
