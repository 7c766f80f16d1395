#include "kit/net/FileURLProtocol.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <system_error>

#include "kit/foundation/Error.h"
#include "kit/foundation/Strings.h"

namespace kit {

namespace {

Error fileError(long code, const std::string& description, const URL& url) {
    Value info = Value::dictionary({{kLocalizedDescriptionKey, description},
                                    {kErrorFailingURLStringKey, url.absoluteString()}});
    return Error(kURLErrorDomain, code, info);
}

}  // namespace

bool FileURLProtocol::canInitWithRequest(const URLRequest& request) {
    return lowercase(request.url().scheme().value_or("")) == "file";
}

std::string FileURLProtocol::MIMETypeForExtension(const std::string& extension) {
    static const std::map<std::string, std::string> types = {
        {"html", "text/html"},
        {"htm", "text/html"},
        {"txt", "text/plain"},
        {"css", "text/css"},
        {"js", "application/javascript"},
        {"json", "application/json"},
        {"xml", "application/xml"},
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},
        {"svg", "image/svg+xml"},
        {"ico", "image/x-icon"},
        {"pdf", "application/pdf"},
        {"mp3", "audio/mpeg"},
        {"mp4", "video/mp4"},
        {"m4v", "video/x-m4v"},
        {"mov", "video/quicktime"},
        {"m3u8", "application/vnd.apple.mpegurl"},
        {"plist", "application/x-plist"},
    };
    auto it = types.find(lowercase(extension));
    return it == types.end() ? "application/octet-stream" : it->second;
}

void FileURLProtocol::startLoading() {
    auto self = shared_from_this();
    const URL& url = request().url();
    std::string path = url.path();
    std::error_code error;
    auto status = std::filesystem::status(path, error);
    if (error || !std::filesystem::exists(status)) {
        client()->didFailWithError(
            *this, fileError(-1100, "The requested URL was not found on this server.", url));
        return;
    }
    if (std::filesystem::is_directory(status)) {
        client()->didFailWithError(*this, fileError(-1101, "The file is a directory.", url));
        return;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        client()->didFailWithError(
            *this, fileError(-1102, "You do not have permission to read the file.", url));
        return;
    }
    auto size = static_cast<std::int64_t>(std::filesystem::file_size(path, error));
    std::string mime = MIMETypeForExtension(url.pathExtension());
    std::optional<std::string> encoding;
    if (hasPrefix(mime, "text/")) encoding = "utf-8";
    client()->didReceiveResponse(
        *this, std::make_shared<URLResponse>(url, mime, error ? -1 : size, encoding),
        URLCacheStoragePolicy::NotAllowed);
    std::vector<char> buffer(64 * 1024);
    while (!stopped_ && in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        auto got = in.gcount();
        if (got > 0)
            client()->didLoadData(*this, Data(buffer.data(), static_cast<std::size_t>(got)));
    }
    if (in.bad()) {
        client()->didFailWithError(*this, fileError(-1102, "The file could not be read.", url));
        return;
    }
    client()->didFinishLoading(*this);
}

void FileURLProtocol::stopLoading() {
    stopped_ = true;
}

}  // namespace kit
