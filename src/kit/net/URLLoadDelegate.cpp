#include "kit/net/URLLoadDelegate.h"

#include "kit/net/URLAuthenticationChallenge.h"

namespace kit {

void URLLoadDelegate::didReceiveAuthenticationChallenge(
    const std::shared_ptr<URLAuthenticationChallenge>& challenge) {
    URLAuthenticationChallenge::answerByDefault(challenge);
}

}  // namespace kit
