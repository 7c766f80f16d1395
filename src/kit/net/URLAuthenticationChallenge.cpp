/*
 * Answers a challenge from stored credentials through exactly one call to its sender, or through
 * none when the challenge or its sender is missing.
 */
#include "kit/net/URLAuthenticationChallenge.h"

#include "kit/net/URLCredentialStorage.h"

namespace kit {

void URLAuthenticationChallenge::answerByDefault(
    const std::shared_ptr<URLAuthenticationChallenge>& challenge) {
    if (!challenge || !challenge->sender()) return;
    std::optional<URLCredential> credential = challenge->proposedCredential();
    if (!credential) {
        credential = URLCredentialStorage::shared().defaultCredentialForProtectionSpace(
            challenge->protectionSpace());
    }
    // A count of 1 means an attempt already failed, so the stored credential is not offered again.
    if (credential && challenge->previousFailureCount() == 0) {
        challenge->sender()->useCredential(*credential, challenge);
    } else {
        challenge->sender()->continueWithoutCredential(challenge);
    }
}

}  // namespace kit
