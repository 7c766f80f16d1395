#include "kit/net/HTTPMessage.h"

#include "kit/net/CurlURL.h"
#include "kit/net/HTTPAuthentication.h"

namespace kit {

namespace {

// Response headers beyond this size are refused rather than held in memory.
constexpr std::size_t kMaximumHeaderBytes = 256 * 1024;

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

}  // namespace

std::shared_ptr<HTTPMessage> HTTPMessage::createRequest(std::string_view method,
                                                        std::string_view url,
                                                        std::string_view version) {
    if (!HTTPHeaderFields::isValidName(method)) return nullptr;
    auto parsed = CurlURL::parse(url);
    if (!parsed || (parsed->scheme() != "http" && parsed->scheme() != "https") ||
        parsed->host().empty()) {
        return nullptr;
    }
    auto message = std::make_shared<HTTPMessage>(Passkey{});
    message->isRequest_ = true;
    message->method_ = std::string(method);
    message->url_ = parsed->withoutFragment();
    message->version_ = std::string(version);
    return message;
}

std::shared_ptr<HTTPMessage> HTTPMessage::createEmptyResponse() {
    return std::make_shared<HTTPMessage>(Passkey{});
}

std::string HTTPMessage::requestTarget() const {
    auto parsed = CurlURL::parse(url_);
    if (!parsed) return "/";
    std::string target = parsed->path();
    if (parsed->query()) target += "?" + *parsed->query();
    return target;
}

bool HTTPMessage::setHeaderFieldValue(std::string_view name, std::string_view value) {
    return fields_.set(name, value);
}

bool HTTPMessage::appendBytes(std::string_view bytes) {
    if (broken_) return false;
    if (complete_) return true;
    for (std::size_t i = 0; i < bytes.size() && !complete_; ++i) {
        char c = bytes[i];
        raw_.push_back(c);
        if (raw_.size() > kMaximumHeaderBytes) {
            broken_ = true;
            return false;
        }
        if (c != '\n') {
            pending_.push_back(c);
            continue;
        }
        std::string_view line(pending_);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!parseLine(line)) {
            broken_ = true;
            return false;
        }
        pending_.clear();
    }
    return true;
}

bool HTTPMessage::parseLine(std::string_view line) {
    if (!sawStatusLine_) {
        // "HTTP/1.1 200 OK"
        if (line.substr(0, 5) != "HTTP/") return false;
        auto space = line.find(' ');
        if (space == std::string_view::npos) return false;
        version_ = std::string(line.substr(0, space));
        auto rest = line.substr(space + 1);
        if (rest.size() < 3) return false;
        int status = 0;
        for (int i = 0; i < 3; ++i) {
            if (rest[i] < '0' || rest[i] > '9') return false;
            status = status * 10 + (rest[i] - '0');
        }
        if (rest.size() > 3 && rest[3] != ' ') return false;
        status_ = status;
        reason_ = rest.size() > 4 ? std::string(rest.substr(4)) : std::string();
        sawStatusLine_ = true;
        return true;
    }
    if (line.empty()) {
        complete_ = true;
        return true;
    }
    if (line.front() == ' ' || line.front() == '\t') {
        // an obsolete folded continuation of the previous field
        if (lastFieldName_.empty()) return false;
        auto previous = fields_.value(lastFieldName_).value_or("");
        fields_.set(lastFieldName_, previous + " " + std::string(trim(line)));
        return true;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return false;
    auto name = line.substr(0, colon);
    auto value = trim(line.substr(colon + 1));
    if (!HTTPHeaderFields::isValidName(name)) return false;
    // repeated fields combine as a list, as HTTP allows
    fields_.add(name, value);
    lastFieldName_ = std::string(name);
    return true;
}

bool HTTPMessage::applyCredentials(HTTPAuthentication& authentication, std::string_view user,
                                   std::string_view password) {
    if (!isRequest_) return false;
    auto value = authentication.authorizationFor(method_, requestTarget(), user, password);
    if (!value) return false;
    return fields_.set(authentication.isProxy() ? "Proxy-Authorization" : "Authorization", *value);
}

}  // namespace kit
