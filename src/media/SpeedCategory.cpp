/*
 * Sorts the device into a speed class by testing its model name against two prefix lists, slowest
 * first, with class 3 for whatever is left.
 */
#include "media/SpeedCategory.h"

#include <initializer_list>
#include <string>
#include <string_view>

#include "kit/device/Device.h"
#include "kit/foundation/Log.h"

namespace tavrin {
namespace {

bool beginsWithAny(const std::string& model, std::initializer_list<std::string_view> prefixes) {
    for (std::string_view prefix : prefixes) {
        if (std::string_view(model).starts_with(prefix)) return true;
    }
    return false;
}

}  // namespace

int speedCategory() {
    // Plain prefix tests on the text, in this order: "iPad11,1" begins with "iPad1".
    const std::string model = kit::Device::hardwareModel();
    if (beginsWithAny(model, {"iPhone2", "iPhone3", "iPad1", "iPod3", "iPod4"})) {
        KIT_LOG("this is a cat one device");
        return 1;
    }
    // The iPad3 models are listed one by one because the class splits within them: "iPad3,3" is 2,
    // while "iPad3,4" matches nothing and is 3.
    if (beginsWithAny(model, {"iPhone4", "iPad3,1", "iPad3,2", "iPad3,3", "iPad2", "iPod5"})) {
        KIT_LOG("this is a cat two device");
        return 2;
    }
    KIT_LOG("this is a cat three device");
    return 3;
}

}  // namespace tavrin
