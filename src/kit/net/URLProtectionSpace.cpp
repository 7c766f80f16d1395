/*
 * Reduces a server's or proxy's identity to one tuple, on which both equality and ordering rest,
 * so the two operators agree. A proxy's space goes through the server constructor without a
 * protocol and gets its type afterwards, which is what marks it as a proxy.
 */
#include "kit/net/URLProtectionSpace.h"

#include "kit/foundation/Strings.h"

namespace kit {

URLProtectionSpace::URLProtectionSpace(std::string host, int port,
                                       std::optional<std::string> protocol,
                                       std::optional<std::string> realm,
                                       std::string authenticationMethod)
    : host_(std::move(host)),
      port_(port),
      protocol_(std::move(protocol)),
      realm_(std::move(realm)),
      method_(std::move(authenticationMethod)) {}

URLProtectionSpace URLProtectionSpace::proxy(std::string host, int port, std::string proxyType,
                                             std::optional<std::string> realm,
                                             std::string authenticationMethod) {
    URLProtectionSpace space(std::move(host), port, std::nullopt, std::move(realm),
                             std::move(authenticationMethod));
    space.proxyType_ = std::move(proxyType);
    return space;
}

bool URLProtectionSpace::receivesCredentialSecurely() const {
    // Digest counts whatever the transport, since it sends a hash computed from the password
    // instead of the password.
    return (protocol_ && equalsCaseInsensitive(*protocol_, "https")) ||
           (proxyType_ && equalsCaseInsensitive(*proxyType_, "HTTPS")) ||
           method_ == kURLAuthenticationMethodHTTPDigest;
}

std::tuple<std::string, int, std::string, std::string, std::string, std::string, bool>
URLProtectionSpace::key() const {
    // The last element tells an absent realm from an empty one, as both give "" in the fourth
    // place.
    return {lowercase(host_),    port_,   lowercase(protocol_.value_or("")),
            realm_.value_or(""), method_, proxyType_.value_or(""),
            realm_.has_value()};
}

}  // namespace kit
