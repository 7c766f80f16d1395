#pragma once

// A navigation controller that keeps its screens upright: it never rotates and shows portrait
// only, whatever the device does. The sync sign-in and the phone's browser settings are shown in one. Main thread.

#include <memory>
#include <string>

#include "kit/ui/InterfaceOrientation.h"
#include "kit/ui/NavigationController.h"

namespace tavrin {

class SGNavViewController : public kit::NavigationController {
  public:
    // A portrait-only navigation controller showing `root`, which is its child at once.
    static std::shared_ptr<SGNavViewController> withRootViewController(
        const std::shared_ptr<kit::ViewController>& root);

    std::string className() const override { return "SGNavViewController"; }
    bool shouldAutorotate() const override { return false; }
    unsigned supportedInterfaceOrientations() const override;
    kit::InterfaceOrientation preferredInterfaceOrientationForPresentation() const override {
        return kit::InterfaceOrientation::portrait;
    }
};

}  // namespace tavrin
