#pragma once

// The response to an HTTP request: status code, HTTP version and header fields, with the MIME
// type, text encoding and expected length read from Content-Type and Content-Length, and the
// suggested filename from Content-Disposition (filename* in UTF-8, or filename) when present.
// Immutable; shared through std::shared_ptr; any thread.

#include <memory>
#include <string>

#include "kit/net/HTTPHeaderFields.h"
#include "kit/net/URLResponse.h"

namespace kit {

class HTTPURLResponse : public URLResponse {
  public:
    // A response for `url` with `statusCode`, `HTTPVersion` ("HTTP/1.1") and `headerFields`.
    static std::shared_ptr<HTTPURLResponse> create(URL url, int statusCode, std::string HTTPVersion,
                                                   HTTPHeaderFields headerFields);

    HTTPURLResponse(URL url, int statusCode, std::string HTTPVersion,
                    HTTPHeaderFields headerFields);

    int statusCode() const { return status_; }
    const std::string& HTTPVersion() const { return version_; }
    const HTTPHeaderFields& allHeaderFields() const { return fields_; }
    // A field's value by case-insensitive name.
    std::optional<std::string> valueForHTTPHeaderField(std::string_view name) const {
        return fields_.value(name);
    }
    std::string suggestedFilename() const override;

    // The standard reason phrase in lower case ("not found"), "server error" for unknown codes.
    static std::string localizedStringForStatusCode(int statusCode);
    // The MIME type (lower case, before ";") and charset of a Content-Type value.
    static std::optional<std::string> mimeTypeOf(const std::optional<std::string>& contentType);
    static std::optional<std::string> charsetOf(const std::optional<std::string>& contentType);
    // A Content-Length value as a 64-bit length, -1 when absent or not a plain decimal number.
    static std::int64_t lengthOf(const std::optional<std::string>& contentLength);

  private:
    int status_;
    std::string version_;
    HTTPHeaderFields fields_;
};

}  // namespace kit
