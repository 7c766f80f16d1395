#include "browser/SGHTTPAuthenticationChallenge.h"

#include "browser/SGHTTPURLProtocol.h"
#include "kit/foundation/Localization.h"
#include "kit/foundation/Strings.h"
#include "kit/net/URLCredentialStorage.h"

namespace tavrin {

std::shared_ptr<SGHTTPAuthenticationChallenge> SGHTTPAuthenticationChallenge::make(
    const kit::HTTPMessage& response, const kit::URL& requestURL, long previousFailureCount,
    std::shared_ptr<const kit::URLResponse> failureResponse,
    std::shared_ptr<kit::URLAuthenticationChallengeSender> sender) {
    auto authentication = kit::HTTPAuthentication::createFromResponse(response);
    if (!authentication || !authentication->isValid()) return nullptr;
    if (!authentication->requiresUserNameAndPassword()) return nullptr;

    auto host = requestURL.host();
    if (!host) return nullptr;

    const char* method = nullptr;
    if (authentication->method() == kit::HTTPAuthentication::SchemeBasic) {
        method = kit::kURLAuthenticationMethodHTTPBasic;
    } else if (authentication->method() == kit::HTTPAuthentication::SchemeDigest) {
        method = kit::kURLAuthenticationMethodHTTPDigest;
    } else {
        return nullptr;  // NTLM, Negotiate and the rest cannot be answered here
    }

    std::string scheme = kit::lowercase(requestURL.scheme().value_or(""));
    int port = requestURL.port().value_or(scheme == "https" ? 443 : 80);
    std::optional<std::string> realm;
    if (!authentication->realm().empty()) realm = authentication->realm();
    kit::URLProtectionSpace space(*host, port, scheme, realm, method);

    auto proposed = kit::URLCredentialStorage::shared().defaultCredentialForProtectionSpace(space);
    auto error = kit::Error::withDescription(SGHTTPURLProtocol::kErrorDomain, 401,
                                             kit::localized("Failed to authenticate"));
    return std::make_shared<SGHTTPAuthenticationChallenge>(
        std::move(authentication), std::move(space), std::move(proposed), previousFailureCount,
        std::move(failureResponse), std::move(error), std::move(sender));
}

SGHTTPAuthenticationChallenge::SGHTTPAuthenticationChallenge(
    std::shared_ptr<kit::HTTPAuthentication> authentication,
    kit::URLProtectionSpace protectionSpace, std::optional<kit::URLCredential> proposedCredential,
    long previousFailureCount, std::shared_ptr<const kit::URLResponse> failureResponse,
    kit::Error error, std::shared_ptr<kit::URLAuthenticationChallengeSender> sender)
    : kit::URLAuthenticationChallenge(std::move(protectionSpace), std::move(proposedCredential),
                                      previousFailureCount, std::move(failureResponse),
                                      std::move(error), std::move(sender)),
      authentication_(std::move(authentication)) {}

}  // namespace tavrin
