#include "kit/device/Device.h"

#include <cstdlib>
#include <mutex>

namespace kit {
namespace {

struct DeviceState {
    std::mutex mutex;
    UserInterfaceIdiom idiom = UserInterfaceIdiom::pad;
    std::string systemVersion = "8.4";
    std::string hardwareModel = "x86_64";
    DeviceOrientation orientation = DeviceOrientation::portrait;
    std::string name;
};

DeviceState& state() {
    static DeviceState instance;
    return instance;
}

}  // namespace

UserInterfaceIdiom Device::userInterfaceIdiom() {
    std::lock_guard lock(state().mutex);
    return state().idiom;
}

void Device::setUserInterfaceIdiom(UserInterfaceIdiom idiom) {
    std::lock_guard lock(state().mutex);
    state().idiom = idiom;
}

bool Device::isPhone() {
    return userInterfaceIdiom() != UserInterfaceIdiom::pad;
}

std::string Device::systemVersion() {
    std::lock_guard lock(state().mutex);
    return state().systemVersion;
}

void Device::setSystemVersion(const std::string& version) {
    std::lock_guard lock(state().mutex);
    state().systemVersion = version;
}

int Device::systemMajorVersion() {
    std::string version = systemVersion();
    return std::atoi(version.c_str());
}

std::string Device::hardwareModel() {
    std::lock_guard lock(state().mutex);
    return state().hardwareModel;
}

void Device::setHardwareModel(const std::string& model) {
    std::lock_guard lock(state().mutex);
    state().hardwareModel = model;
}

DeviceOrientation Device::orientation() {
    std::lock_guard lock(state().mutex);
    return state().orientation;
}

void Device::setOrientation(DeviceOrientation orientation) {
    std::lock_guard lock(state().mutex);
    state().orientation = orientation;
}

ScreenBounds Device::screenBounds() {
    return isPhone() ? ScreenBounds{320, 568} : ScreenBounds{768, 1024};
}

double Device::screenScale() {
    return 1;
}

void Device::resetToDefaults() {
    std::lock_guard lock(state().mutex);
    auto& s = state();
    s.idiom = UserInterfaceIdiom::pad;
    s.systemVersion = "8.4";
    s.hardwareModel = "x86_64";
    s.orientation = DeviceOrientation::portrait;
    s.name.clear();
}

std::string Device::name() {
    std::lock_guard lock(state().mutex);
    return state().name;
}

void Device::setName(const std::string& name) {
    std::lock_guard lock(state().mutex);
    state().name = name;
}

}  // namespace kit
