#include "kit/net/CurlURL.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>

namespace kit {

namespace {

struct URLFree {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

std::optional<std::string> part(CURLU* url, CURLUPart which, unsigned flags = 0) {
    char* value = nullptr;
    if (curl_url_get(url, which, &value, flags) != CURLUE_OK || !value) {
        return std::nullopt;
    }
    std::string out(value);
    curl_free(value);
    return out;
}

}  // namespace

std::optional<CurlURL> CurlURL::parse(std::string_view text) {
    std::unique_ptr<CURLU, URLFree> url(curl_url());
    if (!url) return std::nullopt;
    std::string copy(text);
    if (copy.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
        return std::nullopt;
    }
    // Non-ASCII and spaces are escaped as a browser would; unknown schemes are accepted.
    if (curl_url_set(url.get(), CURLUPART_URL, copy.c_str(),
                     CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE | CURLU_ALLOW_SPACE) != CURLUE_OK) {
        return std::nullopt;
    }
    CurlURL out;
    out.text_ = part(url.get(), CURLUPART_URL).value_or(copy);
    out.scheme_ = part(url.get(), CURLUPART_SCHEME).value_or("");
    std::transform(out.scheme_.begin(), out.scheme_.end(), out.scheme_.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    out.host_ = part(url.get(), CURLUPART_HOST).value_or("");
    if (out.host_.size() >= 2 && out.host_.front() == '[' && out.host_.back() == ']') {
        out.host_ = out.host_.substr(1, out.host_.size() - 2);
    }
    std::transform(out.host_.begin(), out.host_.end(), out.host_.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (auto port = part(url.get(), CURLUPART_PORT)) {
        out.port_ = std::atoi(port->c_str());
    }
    out.path_ = part(url.get(), CURLUPART_PATH).value_or("/");
    // Appended, not assigned from "/": g++ 12 at -O2 takes that copy for an overlapping one.
    if (out.path_.empty()) out.path_.push_back('/');
    out.query_ = part(url.get(), CURLUPART_QUERY);
    out.fragment_ = part(url.get(), CURLUPART_FRAGMENT);
    return out;
}

int CurlURL::effectivePort() const {
    if (port_) return *port_;
    if (scheme_ == "https") return 443;
    return 80;
}

std::string CurlURL::withoutFragment() const {
    auto hash = text_.find('#');
    return hash == std::string::npos ? text_ : text_.substr(0, hash);
}

bool CurlURL::hostIsIPAddress() const {
    unsigned char buffer[16];
    return inet_pton(AF_INET, host_.c_str(), buffer) == 1 ||
           inet_pton(AF_INET6, host_.c_str(), buffer) == 1;
}

}  // namespace kit
