#pragma once

// An HTTP/1.1 message: a request to send, or a response header as it arrives.
//
// A request carries a method, an absolute http or https URL, the version "HTTP/1.1", header
// fields and an optional body; its request target is the URL's path and query, never the
// fragment. A response is filled with the raw bytes of its header as they come off the wire
// (`appendBytes`) until `isHeaderComplete`; its status, version and fields are read from it then.
// Credentials for a 401/407 answer are applied to a request from an `HTTPAuthentication` (Basic,
// or Digest with MD5). A message belongs to the thread that uses it; it has no lock.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/net/HTTPHeaderFields.h"

namespace kit {

class HTTPAuthentication;

class HTTPMessage {
  public:
    // A request; empty when the method is not an HTTP token or the URL is not an absolute
    // http(s) URL with a host.
    static std::shared_ptr<HTTPMessage> createRequest(std::string_view method, std::string_view url,
                                                      std::string_view version = "HTTP/1.1");
    // An empty response to be filled by appendBytes.
    static std::shared_ptr<HTTPMessage> createEmptyResponse();

    bool isRequest() const { return isRequest_; }

    // The request's method.
    const std::string& method() const { return method_; }
    // The request's URL without its fragment; for a response, the URL it answers (may be empty).
    const std::string& url() const { return url_; }
    void setURL(std::string url) { url_ = std::move(url); }
    // Path and query of the URL ("/" when the path is empty), as sent on the request line.
    std::string requestTarget() const;
    // "HTTP/1.1" for requests; a response's version as its status line gives it.
    const std::string& version() const { return version_; }

    // The header fields.
    const HTTPHeaderFields& headerFields() const { return fields_; }
    // Sets a field, replacing its earlier value; false when name or value would break the message.
    bool setHeaderFieldValue(std::string_view name, std::string_view value);
    // Removes a field.
    void removeHeaderField(std::string_view name) { fields_.remove(name); }
    // A field's value, if present.
    std::optional<std::string> headerFieldValue(std::string_view name) const {
        return fields_.value(name);
    }

    // The body bytes (requests).
    const std::vector<std::uint8_t>& body() const { return body_; }
    void setBody(std::vector<std::uint8_t> body) { body_ = std::move(body); }

    // Response: feeds raw header bytes; false when they do not form an HTTP/1.x header (the
    // message is then unusable). Bytes after the end of the header are not taken.
    bool appendBytes(std::string_view bytes);
    // Response: true once the blank line ending the header was appended.
    bool isHeaderComplete() const { return complete_; }
    // Response: the status code (0 before the status line arrived).
    int statusCode() const { return status_; }
    // Response: the reason phrase of the status line.
    const std::string& reasonPhrase() const { return reason_; }
    // Response: the raw header bytes appended so far.
    const std::string& rawHeader() const { return raw_; }

    // Adds the authorization field for `authentication` with `user` and `password` (Basic, or
    // Digest computed over this request's method and target); false when the scheme is not
    // supported or the credential cannot be written into a header.
    bool applyCredentials(HTTPAuthentication& authentication, std::string_view user,
                          std::string_view password);

  private:
    struct Passkey {};

  public:
    explicit HTTPMessage(Passkey) {}

  private:
    bool parseLine(std::string_view line);

    bool isRequest_ = false;
    std::string method_;
    std::string url_;
    std::string version_;
    HTTPHeaderFields fields_;
    std::vector<std::uint8_t> body_;

    // response parsing
    std::string raw_;
    std::string pending_;
    bool complete_ = false;
    bool broken_ = false;
    bool sawStatusLine_ = false;
    int status_ = 0;
    std::string reason_;
    std::string lastFieldName_;
};

}  // namespace kit
