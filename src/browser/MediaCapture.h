#pragma once

// The capture of media that pages try to play inline.
//
// Once set up (the page does it when the "javascript" setting is Smart Security), it stays on
// for the rest of the process: every media resource a web page asks for is no longer played but
// reported as a captured video link, the notification "downloadVideoLink" (BrowserNotifications.h)
// with no object and the user info "DownloadURL" (the media address as a URL) and "FileName"
// (empty text), on the thread that asked. Until then nothing is reported. Set-up and the query may
// be called from any thread.

#include "kit/foundation/URL.h"

namespace tavrin {

class MediaCapture {
  public:
    // Turns the capture on for the rest of the process (again: nothing changes).
    static void setupInitURLOverwrite();
    // True once the capture is on.
    static bool isSetUp();
    // Reports `url` as a captured video link when the capture is on; answers whether it did.
    static bool captureMediaURL(const kit::URL& url);
};

}  // namespace tavrin
