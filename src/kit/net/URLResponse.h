#pragma once

// The metadata of a loaded resource: its URL, MIME type, text encoding, expected length and the
// file name to save it under. `HTTPURLResponse` adds the HTTP status, version and header fields.
//
// The suggested filename is always one safe path component: from Content-Disposition (HTTP),
// else the URL's last path component, else its host, else "Unknown"; it never is "." or ".."
// and never holds "/" or control characters, so it can be joined to a directory as it is.
// Responses are immutable once made and shared by `std::shared_ptr<const URLResponse>`; any
// thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "kit/foundation/URL.h"

namespace kit {

class URLResponse {
  public:
    // A response for `url` with the given MIME type, length (-1 unknown) and encoding name.
    URLResponse(URL url, std::optional<std::string> MIMEType, std::int64_t expectedContentLength,
                std::optional<std::string> textEncodingName);
    virtual ~URLResponse() = default;

    const URL& url() const { return url_; }
    const std::optional<std::string>& MIMEType() const { return mimeType_; }
    // The expected body length, -1 when unknown.
    std::int64_t expectedContentLength() const { return expectedLength_; }
    const std::optional<std::string>& textEncodingName() const { return encoding_; }
    // A safe file name for the resource.
    virtual std::string suggestedFilename() const;

    // Makes `name` one safe path component: the part after the last "/" or "\", without control
    // characters and surrounding spaces; empty when nothing usable remains (".", "..", "").
    static std::string safeFilename(const std::string& name);

  protected:
    std::string filenameFromURL() const;

  private:
    URL url_;
    std::optional<std::string> mimeType_;
    std::int64_t expectedLength_;
    std::optional<std::string> encoding_;
};

}  // namespace kit
