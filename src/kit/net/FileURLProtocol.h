#pragma once

// The built-in loader of "file:" URLs: reads the file the URL names and hands it on in pieces,
// with a MIME type guessed from the extension. A missing file fails with -1100, a directory
// with -1101, an unreadable file with -1102. Runs on the loader thread like every protocol.

#include "kit/net/URLProtocol.h"

namespace kit {

class FileURLProtocol : public URLProtocol {
  public:
    using URLProtocol::URLProtocol;

    static bool canInitWithRequest(const URLRequest& request);
    static URLRequest canonicalRequestForRequest(const URLRequest& request) { return request; }
    // The MIME type for a file extension ("html" -> "text/html"), else application/octet-stream.
    static std::string MIMETypeForExtension(const std::string& extension);

    void startLoading() override;
    void stopLoading() override;

  private:
    bool stopped_ = false;
};

}  // namespace kit
