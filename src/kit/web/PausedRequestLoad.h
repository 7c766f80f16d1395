#pragma once

// kit::PausedRequestLoad: one request Chromium paused, loaded by the kit URL-loading system and
// answered to Chromium whole.
//
// A redirect is not followed here: its answer goes back to Chromium, which asks again for the
// target (a new paused request, offered to the policy). A document of a type a web view cannot
// show, or audio or video, fails its frame with the platform's codes; a body beyond the largest
// one handed to Chromium fails the load. Lives on the loader thread; its frame failures are
// posted to the page's engine on the main thread.

#include <memory>
#include <optional>
#include <string>

#include "kit/foundation/Data.h"
#include "kit/net/URLLoadDelegate.h"
#include "kit/net/URLRequest.h"
#include "kit/web/WebViewDelegate.h"

namespace kit {

class ChromiumRequestInterceptor;
class ChromiumWebEngine;
class URLLoad;

class PausedRequestLoad : public URLLoadDelegate {
  public:
    PausedRequestLoad(std::weak_ptr<ChromiumRequestInterceptor> interceptor, std::string requestId,
                      bool isDocument, std::string frameId, bool isMainFrame,
                      std::weak_ptr<ChromiumWebEngine> engine, WebViewNavigationType type);

    // Starts loading `request` (loader thread).
    void start(URLRequest request, const std::shared_ptr<PausedRequestLoad>& self);
    // Chromium gave the request up (a stop, a closed frame): the load stops too (loader thread).
    void cancel();

    // URLLoadDelegate
    std::optional<URLRequest> willSendRequest(
        const URLRequest& request,
        const std::shared_ptr<const URLResponse>& redirectResponse) override;
    void didReceiveResponse(const std::shared_ptr<const URLResponse>& response) override;
    void didReceiveData(const Data& data) override;
    void didFinishLoading() override;
    void didFailWithError(const Error& error) override;

  private:
    void failDocument(const Error& error);
    void abandon(const char* reason);

    std::weak_ptr<ChromiumRequestInterceptor> interceptor_;
    std::string requestId_;
    bool isDocument_;
    std::string frameId_;
    bool isMainFrame_;
    std::weak_ptr<ChromiumWebEngine> engine_;
    WebViewNavigationType type_;
    std::shared_ptr<URLLoad> load_;
    std::optional<URLRequest> redirectTarget_;
    std::shared_ptr<const URLResponse> response_;
    Data body_;
    bool failed_ = false;
};

}  // namespace kit
