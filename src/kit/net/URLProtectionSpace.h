#pragma once

// A protection space: the server (host, port, protocol), the realm and the authentication
// method a credential is for, or a proxy of a given type. A value; compares equal by all parts,
// with host and protocol compared without regard to case. Any thread.

#include <optional>
#include <string>
#include <tuple>

namespace kit {

inline constexpr const char* kURLAuthenticationMethodDefault = "NSURLAuthenticationMethodDefault";
inline constexpr const char* kURLAuthenticationMethodHTTPBasic =
    "NSURLAuthenticationMethodHTTPBasic";
inline constexpr const char* kURLAuthenticationMethodHTTPDigest =
    "NSURLAuthenticationMethodHTTPDigest";
inline constexpr const char* kURLAuthenticationMethodHTMLForm = "NSURLAuthenticationMethodHTMLForm";
inline constexpr const char* kURLAuthenticationMethodServerTrust =
    "NSURLAuthenticationMethodServerTrust";

class URLProtectionSpace {
  public:
    // A server's space.
    URLProtectionSpace(std::string host, int port, std::optional<std::string> protocol,
                       std::optional<std::string> realm,
                       std::string authenticationMethod = kURLAuthenticationMethodDefault);
    // A proxy's space (`proxyType` such as "HTTP", "HTTPS", "SOCKS").
    static URLProtectionSpace proxy(
        std::string host, int port, std::string proxyType, std::optional<std::string> realm,
        std::string authenticationMethod = kURLAuthenticationMethodDefault);

    const std::string& host() const { return host_; }
    int port() const { return port_; }
    const std::optional<std::string>& protocol() const { return protocol_; }
    const std::optional<std::string>& realm() const { return realm_; }
    const std::string& authenticationMethod() const { return method_; }
    bool isProxy() const { return proxyType_.has_value(); }
    const std::optional<std::string>& proxyType() const { return proxyType_; }
    // True for https (the password travels encrypted).
    bool receivesCredentialSecurely() const;

    bool operator==(const URLProtectionSpace& other) const { return key() == other.key(); }
    bool operator<(const URLProtectionSpace& other) const { return key() < other.key(); }

  private:
    std::tuple<std::string, int, std::string, std::string, std::string, std::string, bool> key()
        const;

    std::string host_;
    int port_;
    std::optional<std::string> protocol_;
    std::optional<std::string> realm_;
    std::string method_;
    std::optional<std::string> proxyType_;
};

}  // namespace kit
