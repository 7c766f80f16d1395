/*
 * Builds a navigation controller around a given root screen and answers which orientations it
 * supports with a bit mask, not the header's single preferred orientation.
 */
#include "chrome/SGNavViewController.h"

#include "kit/ui/InterfaceOrientation.h"

namespace tavrin {

std::shared_ptr<SGNavViewController> SGNavViewController::withRootViewController(
    const std::shared_ptr<kit::ViewController>& root) {
    auto controller = std::make_shared<SGNavViewController>();
    controller->setRootViewController(root);
    return controller;
}

unsigned SGNavViewController::supportedInterfaceOrientations() const {
    return kit::InterfaceOrientationMask::portrait;
}

}  // namespace tavrin
