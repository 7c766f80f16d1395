#pragma once

// What the Tor control client asks of the application delegate.
//
// The application delegate implements this and hands itself to `TorController::make`. Both calls
// come on the main thread, when tor first reaches 100 %: the browser container to tell (nil
// before the window exists) and the home page to open (the settings value "homepage").

#include <memory>
#include <string>

#include "tor/TorBrowserContainer.h"

namespace tavrin {

class TorControllerDelegate {
  public:
    virtual ~TorControllerDelegate() = default;
    // The browser container, or nil when there is none.
    virtual std::shared_ptr<TorBrowserContainer> browserViewController() = 0;
    // The text of the home page's address.
    virtual std::string homepage() = 0;
};

}  // namespace tavrin
