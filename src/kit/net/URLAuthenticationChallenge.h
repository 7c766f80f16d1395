#pragma once

// An authentication challenge: a server (or proxy) asks for a credential for a protection space.
// It carries the proposed credential (a stored default, if any), how many attempts failed before
// on the same load, the response that asked, an error describing the failure, and the sender that
// takes the answer. Subclassed by protocols that attach their own data. The challenge keeps its
// sender alive until it is dropped; made on a loader thread, answered from any thread.

#include <memory>
#include <optional>

#include "kit/foundation/Error.h"
#include "kit/net/URLAuthenticationChallengeSender.h"
#include "kit/net/URLCredential.h"
#include "kit/net/URLProtectionSpace.h"
#include "kit/net/URLResponse.h"

namespace kit {

class URLAuthenticationChallenge {
  public:
    URLAuthenticationChallenge(URLProtectionSpace protectionSpace,
                               std::optional<URLCredential> proposedCredential,
                               long previousFailureCount,
                               std::shared_ptr<const URLResponse> failureResponse,
                               std::optional<Error> error,
                               std::shared_ptr<URLAuthenticationChallengeSender> sender)
        : space_(std::move(protectionSpace)),
          proposed_(std::move(proposedCredential)),
          failures_(previousFailureCount),
          failureResponse_(std::move(failureResponse)),
          error_(std::move(error)),
          sender_(std::move(sender)) {}
    virtual ~URLAuthenticationChallenge() = default;

    // The answer of a party that has none of its own: a stored credential for the space (the
    // proposed one, else the space's default) on the first attempt, else no credential.
    static void answerByDefault(const std::shared_ptr<URLAuthenticationChallenge>& challenge);

    const URLProtectionSpace& protectionSpace() const { return space_; }
    const std::optional<URLCredential>& proposedCredential() const { return proposed_; }
    long previousFailureCount() const { return failures_; }
    const std::shared_ptr<const URLResponse>& failureResponse() const { return failureResponse_; }
    const std::optional<Error>& error() const { return error_; }
    const std::shared_ptr<URLAuthenticationChallengeSender>& sender() const { return sender_; }

  private:
    URLProtectionSpace space_;
    std::optional<URLCredential> proposed_;
    long failures_;
    std::shared_ptr<const URLResponse> failureResponse_;
    std::optional<Error> error_;
    std::shared_ptr<URLAuthenticationChallengeSender> sender_;
};

}  // namespace kit
