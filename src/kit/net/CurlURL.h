#pragma once

// libcurl's URL parser behind a small owner: splits an absolute URL into the parts the HTTP
// layer needs (scheme, host, port, path, query, fragment) exactly as libcurl will use them on the
// wire, so what is checked is what is sent. Any thread; one owner at a time.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kit {

class CurlURL {
  public:
    // Parses `text`; empty when it is not an absolute URL libcurl accepts.
    static std::optional<CurlURL> parse(std::string_view text);

    // The scheme in lower case.
    const std::string& scheme() const { return scheme_; }
    // The host (lower case for names; IPv6 addresses without brackets); empty when none.
    const std::string& host() const { return host_; }
    // The explicit port, if the URL has one.
    std::optional<int> port() const { return port_; }
    // The port to connect to: the explicit one or the scheme's default (80, 443).
    int effectivePort() const;
    // The path ("/" when empty for http and https).
    const std::string& path() const { return path_; }
    // The query without "?", if present.
    const std::optional<std::string>& query() const { return query_; }
    // The fragment without "#", if present.
    const std::optional<std::string>& fragment() const { return fragment_; }
    // The whole URL without its fragment.
    std::string withoutFragment() const;
    // True when the host is an IPv4 or IPv6 literal.
    bool hostIsIPAddress() const;

  private:
    std::string text_;
    std::string scheme_;
    std::string host_;
    std::optional<int> port_;
    std::string path_;
    std::optional<std::string> query_;
    std::optional<std::string> fragment_;
};

}  // namespace kit
