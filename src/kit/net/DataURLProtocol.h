#pragma once

// The built-in loader of "data:" URLs (RFC 2397): the media type (default
// "text/plain;charset=US-ASCII"), then the bytes, percent-encoded or Base64. A URL that does
// not decode fails with -1000 (bad URL). Runs on the loader thread like every protocol.

#include "kit/net/URLProtocol.h"

namespace kit {

class DataURLProtocol : public URLProtocol {
  public:
    using URLProtocol::URLProtocol;

    static bool canInitWithRequest(const URLRequest& request);
    static URLRequest canonicalRequestForRequest(const URLRequest& request) { return request; }

    // The MIME type, charset and bytes of a data URL's text; empty when it does not decode.
    struct Decoded {
        std::string mimeType;
        std::optional<std::string> charset;
        Data data;
    };
    static std::optional<Decoded> decode(const std::string& text);

    void startLoading() override;
    void stopLoading() override {}
};

}  // namespace kit
