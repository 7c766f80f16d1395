#pragma once

// What the file manager needs of the browser container it returns to: the phone's pages laid out
// again once the screen has gone, and the controller that presents the player on the pad of
// systems before version 8. The container, above the files folder, implements this. Main thread.

#include <memory>

namespace kit {
class ViewController;
}

namespace tavrin {

class FileManagerReturnView {
  public:
    virtual ~FileManagerReturnView() = default;
    // Re-lays out the phone's tab pages.
    virtual void resetChildViewControllers() = 0;
    // The container as a controller (it presents the player on old pads).
    virtual std::shared_ptr<kit::ViewController> returnViewController() = 0;
};

}  // namespace tavrin
