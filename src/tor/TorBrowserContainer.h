#pragma once

// What the Tor control client needs of the browser container: a place to show bootstrap
// progress, the moment to open the first pages, and a place to say that tor has stopped.
//
// The container (the browser view controller of either idiom) implements this. The control
// client calls it on the main thread: `renderTorStatus` with the whole text of each bootstrap
// answer below 100 % before tor first finishes bootstrapping, then once `removeLoadingStatus` and
// right after it `openTor` with the home page and the empty title. When tor's thread ends (tor
// refused its configuration, or stopped), `renderTorFailure` once, with tor's own reason.

#include <optional>
#include <string>

#include "kit/foundation/URL.h"

namespace tavrin {

class TorBrowserContainer {
  public:
    virtual ~TorBrowserContainer() = default;
    // Shows one answer to "getinfo status/bootstrap-phase" (the container parses it itself).
    virtual void renderTorStatus(const std::string& status) = 0;
    // Dismisses the connecting progress and restores the saved tabs.
    virtual void removeLoadingStatus() = 0;
    // Opens `url` (nil when the home page is no valid URL) in the blank tab or a new one.
    virtual void openTor(const std::optional<kit::URL>& url, const std::string& title) = 0;
    // Says that tor has stopped and why (tor's own warning and error lines); nothing more will
    // come from tor in this launch. A container that cannot show it ignores it.
    virtual void renderTorFailure(const std::string& reason) { (void)reason; }
};

}  // namespace tavrin
