#pragma once

// One download of the queue: the file at an address that the user asked to keep.
//
// Only what the app's lifecycle reads of a download is here so far (that it is queued); the
// transfer itself, its file and its progress come with the download manager proper. Main thread.

#include "kit/foundation/URL.h"

namespace tavrin {

class Download {
  public:
    explicit Download(kit::URL url) : url_(std::move(url)) {}
    // The address being downloaded.
    const kit::URL& url() const { return url_; }

  private:
    kit::URL url_;
};

}  // namespace tavrin
