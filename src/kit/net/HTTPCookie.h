#pragma once

// One HTTP cookie, parsed from a Set-Cookie field by RFC 6265's rules for the URL that set it.
//
// Domain is the host the cookie belongs to; a cookie set with a Domain attribute is a domain
// cookie (it also goes to subdomains) and its domain starts with ".", one without is host-only.
// A Domain attribute that the setting host does not lie in, or that is a single label ("com"),
// is refused: the cookie would reach sites that never set it. Expiry comes from Max-Age (which
// wins) or Expires; without either the cookie lasts for the session. A value; any thread.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kit/foundation/Date.h"
#include "kit/foundation/URL.h"
#include "kit/net/HTTPHeaderFields.h"

namespace kit {

class HTTPCookie {
  public:
    // A cookie with the given parts; empty when name or domain is empty or a part holds a
    // character a Cookie header cannot carry.
    static std::optional<HTTPCookie> create(std::string name, std::string value, std::string domain,
                                            std::string path,
                                            std::optional<Date> expiresDate = std::nullopt,
                                            bool secure = false, bool httpOnly = false);

    // The cookies of every Set-Cookie field in `fields` for `url` (fields combined with ", "
    // are split again, leaving the commas of Expires dates alone).
    static std::vector<HTTPCookie> cookiesWithResponseHeaderFields(const HTTPHeaderFields& fields,
                                                                   const URL& url);
    // One Set-Cookie value for `url`; empty when it must be ignored. `now` dates Max-Age.
    static std::optional<HTTPCookie> parseSetCookie(const std::string& setCookie, const URL& url,
                                                    Date now);
    // The Cookie request field for `cookies`, in their order; empty fields for none.
    static HTTPHeaderFields requestHeaderFieldsWithCookies(const std::vector<HTTPCookie>& cookies);

    const std::string& name() const { return name_; }
    const std::string& value() const { return value_; }
    // The domain: the host for a host-only cookie, "." and the domain for a domain cookie.
    const std::string& domain() const { return domain_; }
    const std::string& path() const { return path_; }
    const std::optional<Date>& expiresDate() const { return expires_; }
    bool isSessionOnly() const { return !expires_.has_value(); }
    bool isSecure() const { return secure_; }
    bool isHTTPOnly() const { return httpOnly_; }
    bool isHostOnly() const { return domain_.empty() || domain_.front() != '.'; }
    // When the cookie was made (its place among equal paths when sent).
    Date creationDate() const { return created_; }
    void setCreationDate(Date date) { created_ = date; }

    // True when the cookie has expired at `now`.
    bool isExpired(Date now) const { return expires_ && *expires_ <= now; }
    // True when the cookie is sent to `url` (domain, path and Secure checked; not expiry).
    bool matches(const URL& url) const;
    // True when `host` lies in `domain` by RFC 6265 (equal, or a subdomain of a name).
    static bool domainMatches(const std::string& host, const std::string& domain);
    // True when `requestPath` lies in `cookiePath` by RFC 6265.
    static bool pathMatches(const std::string& requestPath, const std::string& cookiePath);
    // The default path for a URL: its path up to the last "/", or "/".
    static std::string defaultPath(const URL& url);

    // Same name, domain and path: one replaces the other.
    bool sameIdentity(const HTTPCookie& other) const;

  private:
    HTTPCookie() = default;

    std::string name_;
    std::string value_;
    std::string domain_;
    std::string path_ = "/";
    std::optional<Date> expires_;
    bool secure_ = false;
    bool httpOnly_ = false;
    Date created_;
};

}  // namespace kit
