#pragma once

// Handing an address to another app, which opens it outside Tor.
//
// Only a link the user clicked may leave the app, and only once the user agreed: `confirm` shows
// the alert "Open Outside Tor?" with the address and the buttons "Cancel" and "Open"; "Open" hands
// the address to the application, "Cancel" does nothing. Any other navigation type gets no alert
// and no hand-off. Main thread only (the alert is a main-thread object).

#include <memory>

#include "kit/foundation/URL.h"
#include "kit/web/WebViewDelegate.h"

namespace kit {
class AlertView;
}

namespace tavrin {

class OutsideTorHandOff {
  public:
    static constexpr const char* kTitle = "Open Outside Tor?";
    static constexpr const char* kExplanation = "Another app will open it, not through Tor.";
    static constexpr const char* kCancelButton = "Cancel";
    static constexpr const char* kOpenButton = "Open";

    // Asks before handing `url` to another app, for a clicked link only; answers the alert shown
    // (nil when the navigation was no click).
    static std::shared_ptr<kit::AlertView> confirm(const kit::URL& url,
                                                   kit::WebViewNavigationType type);
};

}  // namespace tavrin
