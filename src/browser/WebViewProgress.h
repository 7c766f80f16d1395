#pragma once

// The load-progress estimator of a page: it stands between a web view and its page.
//
// It is the web view's delegate and passes every call on to the page's own web-view delegate,
// unchanged and in order (the page's answer to the navigation question is the answer); beside
// that it turns the frame loads into one fraction of the page's progress and reports it: a
// load's first frame start gives a small initial share, each frame that ends (finished or
// failed) moves the fraction on by its part of the frames started so far, and the last one
// gives 1.0. The fraction never moves back within a load; the next load starts again from the
// initial share. Both the page and the progress handler are held without ownership. Main
// thread only, like the web view.

#include <functional>
#include <memory>

#include "kit/web/WebViewDelegate.h"

namespace tavrin {

class WebViewProgress : public kit::WebViewDelegate {
  public:
    using ProgressHandler = std::function<void(double progress)>;

    // The share reported as soon as a load starts.
    static constexpr double kInitialProgress = 0.1;

    // An estimator that forwards to `webViewDelegate` and reports to `progress`.
    WebViewProgress(std::weak_ptr<kit::WebViewDelegate> webViewDelegate, ProgressHandler progress);

    // The fraction last reported (0 before any load).
    double progress() const { return progress_; }

    // kit::WebViewDelegate: forwarded to the page, counted for the progress.
    bool shouldStartLoadWithRequest(kit::WebView& webView, const kit::URLRequest& request,
                                    kit::WebViewNavigationType navigationType,
                                    bool isMainFrame) override;
    void webViewDidStartLoad(kit::WebView& webView) override;
    void webViewDidFinishLoad(kit::WebView& webView) override;
    void didFailLoadWithError(kit::WebView& webView, const kit::Error& error,
                              bool isMainFrame) override;

  private:
    void frameEnded();
    void report(double progress);

    std::weak_ptr<kit::WebViewDelegate> webViewDelegate_;
    ProgressHandler handler_;
    int started_ = 0;
    int ended_ = 0;
    double progress_ = 0;
};

}  // namespace tavrin
