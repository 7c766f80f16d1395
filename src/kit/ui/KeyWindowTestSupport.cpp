#include "kit/ui/KeyWindowTestSupport.h"

#include "kit/ui/OverlayStack.h"

namespace kit::test {

std::shared_ptr<Window> showInKeyWindow(const std::shared_ptr<ViewController>& root) {
    auto window = std::make_shared<Window>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    drain();
    return window;
}

void clearOverlays() {
    OverlayStack::clear();
    drain();
}

}  // namespace kit::test
