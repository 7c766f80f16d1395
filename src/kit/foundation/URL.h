#pragma once

// A URL, parsed strictly as the platform's URL object parses it.
//
// Only well-formed text becomes a URL: a space, a non-ASCII byte, any character outside RFC 3986's
// set, a "%" not followed by two hexadecimal digits, a bad scheme or a bad port give std::nullopt.
// A URL may be relative (no scheme); `URLWithString(text, base)` resolves a reference against a
// base by RFC 3986 and keeps the result. The parts are read from the text: `host` is absent for a
// URL with no authority ("tavrinbrowser:home" has a scheme and the resource specifier "home"),
// `path` is percent-decoded with a trailing slash removed, `query` and `fragment` are left escaped.
// Host names convert to and from IDNA (UTS #46) through ICU. An immutable value; any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kit {

class URL {
  public:
    // Parses `text`; nullopt when it is not a well-formed URL or relative reference.
    static std::optional<URL> URLWithString(std::string_view text);
    // Parses `text` as a reference relative to `base` and resolves it; nullopt when malformed.
    static std::optional<URL> URLWithString(std::string_view text, const URL& base);
    // Parses text typed by a person: a Unicode host becomes its IDNA (punycode) form and other
    // non-ASCII characters are percent-escaped as UTF-8 before strict parsing.
    static std::optional<URL> URLWithUnicodeString(std::string_view text);
    // A file URL for `path` (made absolute against the working directory), escaped as needed.
    static URL fileURLWithPath(std::string_view path);

    // The whole URL as text (resolved when made relative to a base).
    const std::string& absoluteString() const { return text_; }
    // The scheme, without the colon ("http").
    std::optional<std::string> scheme() const;
    // Everything after "scheme:" (the whole text when there is no scheme).
    std::string resourceSpecifier() const;
    // The host of the authority (without brackets for IPv6); nullopt without one or when empty.
    std::optional<std::string> host() const;
    // The explicit port; nullopt when none is given.
    std::optional<int> port() const;
    // The user name, percent-decoded; nullopt when absent.
    std::optional<std::string> user() const;
    // The password as written; nullopt when absent.
    std::optional<std::string> password() const;
    // The percent-decoded path without a trailing slash ("/" stays "/"); empty for none.
    std::string path() const;
    // The path exactly as written, still escaped, including a trailing slash.
    std::string escapedPath() const;
    // The query after "?", still escaped; nullopt when there is no "?".
    std::optional<std::string> query() const;
    // The fragment after "#", still escaped; nullopt when there is no "#".
    std::optional<std::string> fragment() const;
    // The last component of `path()` ("/" for the root, empty for none).
    std::string lastPathComponent() const;
    // The extension of `lastPathComponent()` without the dot; empty for none.
    std::string pathExtension() const;
    // The components of `path()`, with "/" first for an absolute path.
    std::vector<std::string> pathComponents() const;
    // True for the "file" scheme.
    bool isFileURL() const;
    // True when the URL has a scheme.
    bool isAbsolute() const { return schemeEnd_ != std::string::npos; }

    bool operator==(const URL& other) const { return text_ == other.text_; }

  private:
    URL() = default;
    static std::optional<URL> parse(std::string text, bool allowEmpty = false);

    std::string text_;
    // Offsets into text_ of the parts found by parsing; npos where a part is absent.
    std::size_t schemeEnd_ = std::string::npos;  // index of the ':' after the scheme
    std::size_t authorityStart_ = std::string::npos;
    std::size_t authorityEnd_ = std::string::npos;
    std::size_t pathStart_ = 0;
    std::size_t pathEnd_ = 0;
    std::size_t queryStart_ = std::string::npos;     // index after '?'
    std::size_t fragmentStart_ = std::string::npos;  // index after '#'
};

// Characters that pass unescaped through `escapeForQuery` by default: the unreserved set.
inline constexpr std::string_view kQueryValueAllowedCharacters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";
// Characters a URL path keeps unescaped (what a file URL's path keeps).
inline constexpr std::string_view kPathAllowedCharacters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~!$&'()*+,;=:@/";

// Percent-escapes every byte of `text` not in `allowed` as %XX (upper-case hex, UTF-8 bytes).
std::string escapeForQuery(std::string_view text,
                           std::string_view allowed = kQueryValueAllowedCharacters);
// Replaces %XX escapes by their bytes; nullopt for a bad escape or when the result is not UTF-8.
std::optional<std::string> unescape(std::string_view text);
// The IDNA ASCII form of a host name ("bücher.example" -> "xn--bcher-kva.example"); nullopt
// when the name is not valid.
std::optional<std::string> hostToASCII(std::string_view host);
// The Unicode form of an IDNA host name; nullopt when the name is not valid.
std::optional<std::string> hostToUnicode(std::string_view host);

}  // namespace kit
