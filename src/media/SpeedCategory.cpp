#include "media/SpeedCategory.h"

#include "kit/device/Device.h"
#include "kit/foundation/Log.h"

namespace tavrin {

namespace {

bool startsWithAny(const std::string& text, std::initializer_list<const char*> prefixes) {
    for (const char* prefix : prefixes)
        if (text.starts_with(prefix)) return true;
    return false;
}

}  // namespace

int speedCategoryOfMachine(const std::string& machine) {
    if (startsWithAny(machine, {"iPhone2", "iPhone3", "iPad1", "iPod3", "iPod4"})) {
        KIT_LOG("this is a cat one device");
        return 1;
    }
    if (startsWithAny(machine, {"iPhone4", "iPad3,1", "iPad3,2", "iPad3,3", "iPad2", "iPod5"})) {
        KIT_LOG("this is a cat two device");
        return 2;
    }
    KIT_LOG("this is a cat three device");
    return 3;
}

int speedCategory() { return speedCategoryOfMachine(kit::Device::hardwareModel()); }

}  // namespace tavrin
