/*
 * Answers the UI layer's device questions by asking Device on each call; nothing is cached here.
 */
#include "kit/ui/DeviceProfile.h"

#include "kit/device/Device.h"

namespace kit::ui {

bool isPad() {
    return !Device::isPhone();
}

Rect screenBounds() {
    auto b = Device::screenBounds();
    return {0, 0, b.width, b.height};
}

int systemMajorVersion() {
    return Device::systemMajorVersion();
}

}  // namespace kit::ui
