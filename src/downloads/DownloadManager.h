#pragma once

// The app's one download queue.
//
// `arrDownloads` holds the downloads queued or running, in the order queued: its count is what
// the app's lifecycle looks at (a keep-alive sound while the app is away, the icon badge, the
// warning before the background time runs out). The queue itself (its operations and delegates)
// has not been built yet: until it is, the list starts empty and only `setArrDownloads` fills
// it. Main thread.

#include <memory>
#include <vector>

#include "downloads/Download.h"

namespace tavrin {

class DownloadManager {
  public:
    // The one download queue, made on first use.
    static std::shared_ptr<DownloadManager> sharedDownloadManager();

    // The downloads queued or running, in the order queued.
    const std::vector<std::shared_ptr<Download>>& arrDownloads() const { return arrDownloads_; }
    // Replaces the list (what queueing and finishing will do one download at a time).
    void setArrDownloads(std::vector<std::shared_ptr<Download>> downloads) {
        arrDownloads_ = std::move(downloads);
    }

  private:
    std::vector<std::shared_ptr<Download>> arrDownloads_;
};

}  // namespace tavrin
