#include "kit/ui/OrientedScreenSize.h"

#include "kit/device/Device.h"
#include "kit/ui/InterfaceOrientation.h"
#include "kit/ui/View.h"
#include "kit/ui/Window.h"

namespace kit {

Size orientedScreenSize(const View* view) {
    const auto bounds = Device::screenBounds();
    if (Device::systemMajorVersion() >= 8) return {bounds.width, bounds.height};
    const auto window = view ? view->window() : nullptr;
    const auto orientation = window ? window->interfaceOrientation() : InterfaceOrientation::portrait;
    if (orientation == InterfaceOrientation::portrait) return {bounds.width, bounds.height};
    return {bounds.height, bounds.width};
}

}  // namespace kit
