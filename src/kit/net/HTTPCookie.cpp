#include "kit/net/HTTPCookie.h"

#include <arpa/inet.h>

#include <algorithm>

#include "kit/foundation/Strings.h"

namespace kit {

namespace {

bool isIPAddress(const std::string& host) {
    unsigned char buffer[16];
    return inet_pton(AF_INET, host.c_str(), buffer) == 1 ||
           inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

bool cookieSafe(const std::string& text) {
    return std::none_of(text.begin(), text.end(),
                        [](unsigned char c) { return c < 0x20 || c == 0x7f || c == ';'; });
}

// Splits a combined Set-Cookie value at the commas that start a new cookie ("a=1, b=2"), not
// at those inside an Expires date ("Expires=Wed, 09 Jun 2021 ...").
std::vector<std::string> splitCombined(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != ',') continue;
        std::size_t j = i + 1;
        while (j < text.size() && text[j] == ' ') ++j;
        std::size_t k = j;
        while (k < text.size() && text[k] != '=' && text[k] != ';' && text[k] != ',' &&
               text[k] != ' ')
            ++k;
        if (k < text.size() && text[k] == '=' && k > j) {
            out.push_back(text.substr(start, i - start));
            start = j;
        }
    }
    out.push_back(text.substr(start));
    return out;
}

}  // namespace

std::optional<HTTPCookie> HTTPCookie::create(std::string name, std::string value,
                                             std::string domain, std::string path,
                                             std::optional<Date> expiresDate, bool secure,
                                             bool httpOnly) {
    if (name.empty() || domain.empty() || !cookieSafe(name) || !cookieSafe(value) ||
        !cookieSafe(domain) || !cookieSafe(path) || name.find('=') != std::string::npos) {
        return std::nullopt;
    }
    HTTPCookie cookie;
    cookie.name_ = std::move(name);
    cookie.value_ = std::move(value);
    cookie.domain_ = lowercase(domain);
    cookie.path_ = path.empty() || path.front() != '/' ? "/" : std::move(path);
    cookie.expires_ = expiresDate;
    cookie.secure_ = secure;
    cookie.httpOnly_ = httpOnly;
    cookie.created_ = Date::now();
    return cookie;
}

std::string HTTPCookie::defaultPath(const URL& url) {
    std::string path = url.escapedPath();
    if (path.empty() || path.front() != '/') return "/";
    auto last = path.rfind('/');
    if (last == 0) return "/";
    return path.substr(0, last);
}

bool HTTPCookie::domainMatches(const std::string& host, const std::string& domain) {
    std::string h = lowercase(host);
    std::string d = lowercase(domain);
    if (!d.empty() && d.front() == '.') d.erase(0, 1);
    if (h == d) return true;
    return !isIPAddress(h) && h.size() > d.size() && hasSuffix(h, "." + d);
}

bool HTTPCookie::pathMatches(const std::string& requestPath, const std::string& cookiePath) {
    std::string path = requestPath.empty() ? "/" : requestPath;
    if (path == cookiePath) return true;
    if (!hasPrefix(path, cookiePath)) return false;
    return cookiePath.back() == '/' || path[cookiePath.size()] == '/';
}

std::optional<HTTPCookie> HTTPCookie::parseSetCookie(const std::string& setCookie, const URL& url,
                                                     Date now) {
    auto host = url.host();
    if (!host) return std::nullopt;
    auto parts = split(setCookie, ";");
    if (parts.empty()) return std::nullopt;
    std::string pair = parts.front();
    auto eq = pair.find('=');
    if (eq == std::string::npos) return std::nullopt;  // a nameless cookie is ignored
    std::string name = trimWhitespaceAndNewlines(pair.substr(0, eq));
    std::string value = trimWhitespaceAndNewlines(pair.substr(eq + 1));
    if (name.empty()) return std::nullopt;

    std::optional<std::string> domainAttribute;
    std::optional<std::string> pathAttribute;
    std::optional<Date> expires;
    std::optional<double> maxAge;
    bool secure = false;
    bool httpOnly = false;
    for (std::size_t i = 1; i < parts.size(); ++i) {
        std::string attribute = trimWhitespaceAndNewlines(parts[i]);
        auto aeq = attribute.find('=');
        std::string key = lowercase(trimWhitespaceAndNewlines(attribute.substr(0, aeq)));
        std::string val = aeq == std::string::npos
                              ? std::string()
                              : trimWhitespaceAndNewlines(attribute.substr(aeq + 1));
        if (key == "expires") {
            if (auto date = Date::fromHTTPDate(val)) expires = date;
        } else if (key == "max-age") {
            bool digits = !val.empty() && val.find_first_not_of("-0123456789") == std::string::npos;
            if (digits) {
                if (auto seconds = parseDecimal(val)) maxAge = *seconds;
            }
        } else if (key == "domain") {
            if (!val.empty()) {
                if (val.front() == '.') val.erase(0, 1);
                domainAttribute = lowercase(val);
            }
        } else if (key == "path") {
            if (!val.empty() && val.front() == '/') pathAttribute = val;
        } else if (key == "secure") {
            secure = true;
        } else if (key == "httponly") {
            httpOnly = true;
        }
    }

    std::string domain = lowercase(*host);
    if (domainAttribute) {
        // the setting host must lie in the domain, and a bare top-level label would reach every
        // site under it
        if (!domainMatches(*host, *domainAttribute)) return std::nullopt;
        if (isIPAddress(domain)) {
            if (*domainAttribute != domain) return std::nullopt;  // stays host-only
        } else {
            if (domainAttribute->find('.') == std::string::npos) return std::nullopt;
            domain = "." + *domainAttribute;
        }
    }
    if (maxAge) {
        expires = *maxAge <= 0 ? Date::distantPast() : now.addingTimeInterval(*maxAge);
    }
    auto cookie = create(name, value, domain, pathAttribute.value_or(defaultPath(url)), expires,
                         secure, httpOnly);
    if (cookie) cookie->created_ = now;
    return cookie;
}

std::vector<HTTPCookie> HTTPCookie::cookiesWithResponseHeaderFields(const HTTPHeaderFields& fields,
                                                                    const URL& url) {
    std::vector<HTTPCookie> out;
    Date now = Date::now();
    for (const auto& [name, value] : fields.fields()) {
        if (!HTTPHeaderFields::namesEqual(name, "Set-Cookie")) continue;
        for (const auto& one : splitCombined(value)) {
            if (auto cookie = parseSetCookie(one, url, now)) out.push_back(*cookie);
        }
    }
    return out;
}

HTTPHeaderFields HTTPCookie::requestHeaderFieldsWithCookies(
    const std::vector<HTTPCookie>& cookies) {
    HTTPHeaderFields fields;
    std::string header;
    for (const auto& cookie : cookies) {
        if (!header.empty()) header += "; ";
        header += cookie.name() + "=" + cookie.value();
    }
    if (!header.empty()) fields.set("Cookie", header);
    return fields;
}

bool HTTPCookie::matches(const URL& url) const {
    auto host = url.host();
    if (!host) return false;
    if (isHostOnly()) {
        if (lowercase(*host) != domain_) return false;
    } else if (!domainMatches(*host, domain_)) {
        return false;
    }
    if (secure_ && lowercase(url.scheme().value_or("")) != "https") return false;
    std::string path = url.escapedPath();
    return pathMatches(path.empty() ? "/" : path, path_);
}

bool HTTPCookie::sameIdentity(const HTTPCookie& other) const {
    return name_ == other.name_ && domain_ == other.domain_ && path_ == other.path_;
}

}  // namespace kit
