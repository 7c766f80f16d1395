#pragma once

// kit::WebViewDelegate: what a web view asks and tells about its frame loads.
//
// Before any frame (main frame or subframe, any scheme, also a redirect target) starts a
// navigation the web view asks `shouldStartLoadWithRequest`; a refused navigation produces no
// start and no finish. Each frame load that goes ahead is reported once as started and then once
// as finished or failed, frame by frame. Every call is optional (the defaults allow everything and
// ignore the rest). Calls come on the main thread; the web view holds its delegate weakly.

#include "kit/foundation/Error.h"
#include "kit/net/URLRequest.h"

namespace kit {

class WebView;

// Why a frame navigates, numbered as the platform numbers it.
enum class WebViewNavigationType : int {
    LinkClicked = 0,
    FormSubmitted = 1,
    BackForward = 2,
    Reload = 3,
    FormResubmitted = 4,
    Other = 5,
};

class WebViewDelegate {
  public:
    virtual ~WebViewDelegate() = default;
    // May the frame load `request`? (YES lets it load.) `isMainFrame` tells the main frame's
    // navigations from a subframe's.
    virtual bool shouldStartLoadWithRequest(WebView& webView, const URLRequest& request,
                                            WebViewNavigationType navigationType,
                                            bool isMainFrame) {
        (void)webView, (void)request, (void)navigationType, (void)isMainFrame;
        return true;
    }
    // A frame started loading.
    virtual void webViewDidStartLoad(WebView& webView) { (void)webView; }
    // A frame finished loading.
    virtual void webViewDidFinishLoad(WebView& webView) { (void)webView; }
    // A frame's load failed with `error`.
    virtual void didFailLoadWithError(WebView& webView, const Error& error, bool isMainFrame) {
        (void)webView, (void)error, (void)isMainFrame;
    }
};

}  // namespace kit
