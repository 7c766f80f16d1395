/*
 * Maps the device's hardware model to a friendly name through a small fixed table, passing a
 * string the table lacks through unchanged.
 */
#include "Weave/NetworkAndStorage/Utility.h"

#include <string_view>
#include <utility>

#include "kit/device/Device.h"

namespace tavrin {

std::string Utility::platform() {
    return kit::Device::hardwareModel();
}

std::string Utility::platformString() {
    return platformString(platform());
}

std::string Utility::platformString(const std::string& model) {
    static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
        {"iPhone1,1", "iPhone 1G"},     {"iPhone1,2", "iPhone 3G"},
        {"iPhone2,1", "iPhone 3GS"},    {"iPod1,1", "iPod Touch 1G"},
        {"iPod2,1", "iPod Touch 2G"},   {"i386", "iPhone Simulator"},
    };
    // The match is exact: "iPod2,1" gives "iPod Touch 2G", while "iPad3,4" reaches the end and
    // comes back as itself.
    for (const auto& [known, name] : kNames) {
        if (model == known) return std::string(name);
    }
    return model;
}

}  // namespace tavrin
