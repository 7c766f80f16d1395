#include "kit/net/HTTPURLResponse.h"

#include <limits>

#include "kit/foundation/Strings.h"

namespace kit {

namespace {

std::string trimmed(std::string_view text) {
    return trimWhitespaceAndNewlines(text);
}

std::string unquote(std::string text) {
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
        std::string out;
        for (std::size_t i = 1; i + 1 < text.size(); ++i) {
            if (text[i] == '\\' && i + 2 < text.size()) ++i;
            out.push_back(text[i]);
        }
        return out;
    }
    return text;
}

// The parameters of a header value: `type; a=1; b="2"`.
std::optional<std::string> parameter(const std::string& value, std::string_view name) {
    for (const auto& item : split(value, ";")) {
        auto eq = item.find('=');
        if (eq == std::string::npos) continue;
        if (equalsCaseInsensitive(trimmed(item.substr(0, eq)), name)) {
            return unquote(trimmed(item.substr(eq + 1)));
        }
    }
    return std::nullopt;
}

}  // namespace

std::shared_ptr<HTTPURLResponse> HTTPURLResponse::create(URL url, int statusCode,
                                                         std::string HTTPVersion,
                                                         HTTPHeaderFields headerFields) {
    if (statusCode < 100 || statusCode > 999) return nullptr;
    return std::make_shared<HTTPURLResponse>(std::move(url), statusCode, std::move(HTTPVersion),
                                             std::move(headerFields));
}

HTTPURLResponse::HTTPURLResponse(URL url, int statusCode, std::string HTTPVersion,
                                 HTTPHeaderFields headerFields)
    : URLResponse(std::move(url), mimeTypeOf(headerFields.value("Content-Type")),
                  lengthOf(headerFields.value("Content-Length")),
                  charsetOf(headerFields.value("Content-Type"))),
      status_(statusCode),
      version_(std::move(HTTPVersion)),
      fields_(std::move(headerFields)) {}

std::optional<std::string> HTTPURLResponse::mimeTypeOf(
    const std::optional<std::string>& contentType) {
    if (!contentType) return std::nullopt;
    std::string type = lowercase(trimmed(contentType->substr(0, contentType->find(';'))));
    if (type.empty()) return std::nullopt;
    return type;
}

std::optional<std::string> HTTPURLResponse::charsetOf(
    const std::optional<std::string>& contentType) {
    if (!contentType) return std::nullopt;
    auto charset = parameter(*contentType, "charset");
    if (!charset || charset->empty()) return std::nullopt;
    return lowercase(*charset);
}

std::int64_t HTTPURLResponse::lengthOf(const std::optional<std::string>& contentLength) {
    if (!contentLength) return -1;
    std::string text = trimmed(*contentLength);
    if (text.empty() || text.size() > 18 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return -1;
    }
    return std::stoll(text);
}

std::string HTTPURLResponse::suggestedFilename() const {
    if (auto disposition = fields_.value("Content-Disposition")) {
        if (auto extended = parameter(*disposition, "filename*")) {
            // RFC 5987: charset'language'percent-encoded
            auto first = extended->find('\'');
            auto second = first == std::string::npos ? first : extended->find('\'', first + 1);
            if (second != std::string::npos &&
                equalsCaseInsensitive(extended->substr(0, first), "UTF-8")) {
                if (auto decoded = unescape(extended->substr(second + 1))) {
                    std::string name = safeFilename(*decoded);
                    if (!name.empty()) return name;
                }
            }
        }
        if (auto plain = parameter(*disposition, "filename")) {
            std::string name = safeFilename(*plain);
            if (!name.empty()) return name;
        }
    }
    return filenameFromURL();
}

std::string HTTPURLResponse::localizedStringForStatusCode(int statusCode) {
    switch (statusCode) {
        case 100:
            return "continue";
        case 101:
            return "switching protocols";
        case 200:
            return "no error";
        case 201:
            return "created";
        case 202:
            return "accepted";
        case 203:
            return "non-authoritative information";
        case 204:
            return "no content";
        case 205:
            return "reset content";
        case 206:
            return "partial content";
        case 300:
            return "multiple choices";
        case 301:
            return "moved permanently";
        case 302:
            return "found";
        case 303:
            return "see other";
        case 304:
            return "not modified";
        case 305:
            return "needs proxy";
        case 307:
            return "temporarily redirected";
        case 308:
            return "permanent redirect";
        case 400:
            return "bad request";
        case 401:
            return "unauthorized";
        case 402:
            return "payment required";
        case 403:
            return "forbidden";
        case 404:
            return "not found";
        case 405:
            return "method not allowed";
        case 406:
            return "unacceptable";
        case 407:
            return "proxy authentication required";
        case 408:
            return "request timed out";
        case 409:
            return "conflict";
        case 410:
            return "no longer exists";
        case 411:
            return "length required";
        case 412:
            return "precondition failed";
        case 413:
            return "request too large";
        case 414:
            return "requested URL too long";
        case 415:
            return "unsupported media type";
        case 416:
            return "requested range not satisfiable";
        case 417:
            return "expectation failed";
        case 500:
            return "internal server error";
        case 501:
            return "unimplemented";
        case 502:
            return "bad gateway";
        case 503:
            return "service unavailable";
        case 504:
            return "gateway timed out";
        case 505:
            return "unsupported version";
        default:
            break;
    }
    if (statusCode >= 100 && statusCode < 200) return "informational";
    if (statusCode >= 200 && statusCode < 300) return "success";
    if (statusCode >= 300 && statusCode < 400) return "redirected";
    if (statusCode >= 400 && statusCode < 500) return "client error";
    return "server error";
}

}  // namespace kit
