#pragma once

// Whoever sent an authentication challenge and takes the answer to it: usually the URL protocol
// of the load. The answering party calls exactly one of these, from any thread; the sender moves
// the work to its own thread.

#include <memory>

#include "kit/net/URLCredential.h"

namespace kit {

class URLAuthenticationChallenge;

class URLAuthenticationChallengeSender {
  public:
    virtual ~URLAuthenticationChallengeSender() = default;

    // Answers with `credential`.
    virtual void useCredential(const URLCredential& credential,
                               const std::shared_ptr<URLAuthenticationChallenge>& challenge) = 0;
    // Goes on without a credential.
    virtual void continueWithoutCredential(
        const std::shared_ptr<URLAuthenticationChallenge>& challenge) = 0;
    // Cancels the challenge (and with it the load).
    virtual void cancelAuthenticationChallenge(
        const std::shared_ptr<URLAuthenticationChallenge>& challenge) = 0;
    // Lets the system decide; by default the same as going on without a credential.
    virtual void performDefaultHandling(
        const std::shared_ptr<URLAuthenticationChallenge>& challenge) {
        continueWithoutCredential(challenge);
    }
    // Declines this protection space; by default the same as going on without a credential.
    virtual void rejectProtectionSpaceAndContinue(
        const std::shared_ptr<URLAuthenticationChallenge>& challenge) {
        continueWithoutCredential(challenge);
    }
};

}  // namespace kit
