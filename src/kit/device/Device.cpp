/*
 * Keeps the simulated device's settings in one process-wide record and answers questions about the
 * device from it. Each getter copies its value out under the record's mutex, so callers on
 * different threads hold no reference into shared state. Phone or pad and the screen size are
 * derived from the idiom at each call, so changing the idiom takes effect at once.
 */
#include "kit/device/Device.h"

#include <cstdlib>
#include <mutex>
#include <stdexcept>

namespace kit {
namespace {

constexpr ScreenBounds kDefaultPhoneScreen{320, 568};
constexpr ScreenBounds kPadScreen{768, 1024};

struct DeviceState {
    std::mutex mutex;
    UserInterfaceIdiom idiom = UserInterfaceIdiom::pad;
    std::string systemVersion = "8.4";
    std::string hardwareModel = "x86_64";
    DeviceOrientation orientation = DeviceOrientation::portrait;
    ScreenBounds phoneScreen = kDefaultPhoneScreen;
    std::string name;
};

// A function-local static is built on first use, and the language makes that construction
// thread-safe.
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
    // Testing against pad, not for phone, makes the unspecified idiom count as a phone.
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
    // atoi stops at the first character that is not a digit, so "8.4" gives 8 and text with no
    // leading number gives 0.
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
    // isPhone takes and releases the mutex itself. It must be called before the lock below,
    // because std::mutex is not recursive and locking it twice on one thread would hang.
    if (!isPhone()) return kPadScreen;
    std::lock_guard lock(state().mutex);
    return state().phoneScreen;
}

// The size is checked before anything is stored, so {375, -1} throws and the earlier size stays.
// On a pad the size is kept but unused until the idiom changes.
void Device::setPhoneScreenBounds(ScreenBounds bounds) {
    // (also refuses NaN)
    if (!(bounds.width > 0) || !(bounds.height > 0)) {
        throw std::invalid_argument("not a screen size: " + std::to_string(bounds.width) + "x" +
                                    std::to_string(bounds.height));
    }
    std::lock_guard lock(state().mutex);
    state().phoneScreen = bounds;
}

double Device::screenScale() {
    return 1;
}

// Fields are set one by one because the mutex makes the record unassignable; these values have to
// match the initializers in DeviceState.
void Device::resetToDefaults() {
    std::lock_guard lock(state().mutex);
    auto& s = state();
    s.idiom = UserInterfaceIdiom::pad;
    s.systemVersion = "8.4";
    s.hardwareModel = "x86_64";
    s.orientation = DeviceOrientation::portrait;
    s.phoneScreen = kDefaultPhoneScreen;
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
