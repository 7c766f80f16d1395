/*
 * Derives the file name to save a resource under, trying the URL's last path component, then its
 * host, then a fixed word. Both candidates pass through safeFilename, whose empty result means the
 * next one is tried.
 */
#include "kit/net/URLResponse.h"

namespace kit {

URLResponse::URLResponse(URL url, std::optional<std::string> MIMEType,
                         std::int64_t expectedContentLength,
                         std::optional<std::string> textEncodingName)
    : url_(std::move(url)),
      mimeType_(std::move(MIMEType)),
      expectedLength_(expectedContentLength < 0 ? -1 : expectedContentLength),
      encoding_(std::move(textEncodingName)) {}

std::string URLResponse::safeFilename(const std::string& name) {
    auto slash = name.find_last_of("/\\");
    std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
    std::string clean;
    // Read as unsigned so that UTF-8 bytes from 0x80 up are kept; as negative chars they would
    // compare below 0x20.
    for (unsigned char c : last) {
        if (c < 0x20 || c == 0x7f) continue;
        clean.push_back(static_cast<char>(c));
    }
    auto first = clean.find_first_not_of(' ');
    auto end = clean.find_last_not_of(' ');
    clean = first == std::string::npos ? std::string() : clean.substr(first, end - first + 1);
    // Tested after control characters and outer spaces are gone, since removing them can leave
    // only dots: " .. " becomes ".." and is rejected here.
    if (clean.empty() || clean.find_first_not_of('.') == std::string::npos) return {};
    return clean;
}

std::string URLResponse::filenameFromURL() const {
    std::string fromPath = safeFilename(url_.lastPathComponent());
    if (!fromPath.empty()) return fromPath;
    if (auto host = url_.host()) {
        std::string fromHost = safeFilename(*host);
        if (!fromHost.empty()) return fromHost;
    }
    return "Unknown";
}

std::string URLResponse::suggestedFilename() const {
    return filenameFromURL();
}

}  // namespace kit
