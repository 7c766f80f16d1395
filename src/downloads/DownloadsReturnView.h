#pragma once

// What the phone's toolbar is to the downloads list it presents: the list tells it to refresh
// its downloads badge when the list closes. The toolbar lies above this folder and implements
// this. Main thread only.

namespace tavrin {

class DownloadsReturnView {
  public:
    virtual ~DownloadsReturnView() = default;
    // Shows the count of downloads queued or running on the toolbar's downloads button.
    virtual void updateDownloadsBadge() = 0;
};

}  // namespace tavrin
