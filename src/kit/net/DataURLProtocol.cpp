#include "kit/net/DataURLProtocol.h"

#include "kit/foundation/Error.h"
#include "kit/foundation/Strings.h"

namespace kit {

namespace {

std::optional<std::string> percentDecode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            return std::nullopt;
        }
        out.push_back(
            static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
        i += 2;
    }
    return out;
}

}  // namespace

bool DataURLProtocol::canInitWithRequest(const URLRequest& request) {
    return lowercase(request.url().scheme().value_or("")) == "data";
}

std::optional<DataURLProtocol::Decoded> DataURLProtocol::decode(const std::string& text) {
    auto colon = text.find(':');
    auto comma = text.find(',');
    if (colon == std::string::npos || comma == std::string::npos || comma < colon)
        return std::nullopt;
    std::string header = text.substr(colon + 1, comma - colon - 1);
    std::string body = text.substr(comma + 1);
    auto hash = body.find('#');
    if (hash != std::string::npos) body.erase(hash);

    Decoded out;
    bool base64 = false;
    auto parts = split(header, ";");
    std::string type =
        parts.empty() ? std::string() : lowercase(trimWhitespaceAndNewlines(parts[0]));
    for (std::size_t i = 1; i < parts.size(); ++i) {
        std::string p = trimWhitespaceAndNewlines(parts[i]);
        if (equalsCaseInsensitive(p, "base64")) {
            base64 = true;
        } else if (hasPrefixCaseInsensitive(p, "charset=")) {
            out.charset = lowercase(p.substr(8));
        }
    }
    if (type.empty() || type.find('/') == std::string::npos) {
        type = "text/plain";
        if (!out.charset) out.charset = "us-ascii";
    }
    out.mimeType = type;
    auto decoded = percentDecode(body);
    if (!decoded) return std::nullopt;
    if (base64) {
        std::string compact;
        for (char c : *decoded) {
            if (c != ' ' && c != '\n' && c != '\r' && c != '\t') compact.push_back(c);
        }
        while (compact.size() % 4 != 0) compact.push_back('=');
        auto data = Data::fromBase64(compact);
        if (!data) return std::nullopt;
        out.data = *data;
    } else {
        out.data = Data(*decoded);
    }
    return out;
}

void DataURLProtocol::startLoading() {
    auto self = shared_from_this();
    const URL& url = request().url();
    auto decoded = decode(url.absoluteString());
    if (!decoded) {
        Value info = Value::dictionary({{kLocalizedDescriptionKey, "bad URL"},
                                        {kErrorFailingURLStringKey, url.absoluteString()}});
        client()->didFailWithError(*this, Error(kURLErrorDomain, -1000, info));
        return;
    }
    client()->didReceiveResponse(
        *this,
        std::make_shared<URLResponse>(url, decoded->mimeType,
                                      static_cast<std::int64_t>(decoded->data.length()),
                                      decoded->charset),
        URLCacheStoragePolicy::NotAllowed);
    if (!decoded->data.empty()) client()->didLoadData(*this, decoded->data);
    client()->didFinishLoading(*this);
}

}  // namespace kit
