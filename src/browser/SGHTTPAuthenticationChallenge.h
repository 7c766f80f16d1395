#pragma once

// The challenge a 401 or 407 answer becomes: the platform's authentication challenge together
// with the HTTP authentication made from that answer, so that the credential given in reply can
// be applied to the protocol's request message.
//
// The protection space names the server the request went to (the request URL's scheme, host and
// port, the port defaulting to 443 for https and 80 otherwise), the realm the server gave and the
// Basic or Digest method; it is never taken from a domain list the server sends, so a server
// cannot ask for the credential of another site. The proposed credential is the stored default
// for that space. The error of every challenge is "com.vornakt.http" 401 "Failed to authenticate".
// Made on the loader thread of the load; the sender (the protocol) takes the answer from any
// thread.

#include <memory>

#include "kit/foundation/URL.h"
#include "kit/net/HTTPAuthentication.h"
#include "kit/net/HTTPMessage.h"
#include "kit/net/URLAuthenticationChallenge.h"

namespace tavrin {

class SGHTTPAuthenticationChallenge : public kit::URLAuthenticationChallenge {
  public:
    // The challenge for the 401/407 header `response` to a request for `requestURL`; empty when
    // the answer names no usable Basic or Digest challenge or the URL has no host.
    static std::shared_ptr<SGHTTPAuthenticationChallenge> make(
        const kit::HTTPMessage& response, const kit::URL& requestURL, long previousFailureCount,
        std::shared_ptr<const kit::URLResponse> failureResponse,
        std::shared_ptr<kit::URLAuthenticationChallengeSender> sender);

    SGHTTPAuthenticationChallenge(std::shared_ptr<kit::HTTPAuthentication> authentication,
                                  kit::URLProtectionSpace protectionSpace,
                                  std::optional<kit::URLCredential> proposedCredential,
                                  long previousFailureCount,
                                  std::shared_ptr<const kit::URLResponse> failureResponse,
                                  kit::Error error,
                                  std::shared_ptr<kit::URLAuthenticationChallengeSender> sender);

    // The HTTP authentication made from the answer; the challenge keeps it.
    const std::shared_ptr<kit::HTTPAuthentication>& HTTPAuthentication() const {
        return authentication_;
    }

  private:
    std::shared_ptr<kit::HTTPAuthentication> authentication_;
};

}  // namespace tavrin
