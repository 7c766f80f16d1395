#pragma once

// What the movie player needs of the page it was opened from. The page (above the media folder)
// implements this; the player holds it without ownership. While a cached stream plays, the player
// reads how much of the file is on disk and how large it will be; when the player closes, it
// clears the page's download flags, stops the page's transfer and, on the phone, has the pager
// lay its pages out again. Main thread.

#include <cstdint>

namespace tavrin {

class MoviePlayerPage {
  public:
    virtual ~MoviePlayerPage() = default;

    // The bytes of the cached file written so far.
    virtual std::int64_t fileSize() const = 0;
    // The size the cached file will have (the response's expected length).
    virtual std::int64_t totalSize() const = 0;

    virtual void setBFileDownload(bool downloading) = 0;
    virtual void setIsDownloadReady(bool ready) = 0;
    virtual void setActionSheetIsShowing(bool showing) = 0;

    // Cancels the page's transfer (the cached stream) and lets it go.
    virtual void cancelConnection() = 0;

    // Lays the phone's pages out again once the player has gone.
    virtual void resetChildViewControllers() = 0;
};

}  // namespace tavrin
