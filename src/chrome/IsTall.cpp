#include "chrome/IsTall.h"

#include "kit/device/Device.h"

namespace tavrin {

bool isTall() {
    if (!kit::Device::isPhone()) return false;
    return kit::Device::screenBounds().height > 480;
}

}  // namespace tavrin
