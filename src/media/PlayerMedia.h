#pragma once

// The media a movie player is given for an address, so that libVLC never opens a network
// connection of its own: a file URL reaches libVLC as its path, an http or https URL as its
// address on the media relay (for the player's relay session); any other scheme (rtsp, rtmp,
// mms...) is refused, since libVLC's modules for those would leave outside Tor, and the caller
// shows its playback error. Main thread.

#include <memory>
#include <string>

#include "kit/foundation/URL.h"
#include "kit/media/VLCMedia.h"
#include "media/MediaRelay.h"

namespace tavrin {

class PlayerMedia {
  public:
    // The media for `url`, or null when it is refused (or libVLC or the relay cannot serve).
    static std::shared_ptr<kit::VLCMedia> mediaForURL(const kit::URL& url, MediaRelay& relay,
                                                      const std::string& session);
};

}  // namespace tavrin
