#pragma once

// The device the app runs on: a tablet or a phone, chosen once before launch.
//
// There is no hardware here, so the device is a set of settings: the interface idiom (pad,
// phone, or unspecified, which behaves as a phone), the system version (default "8.4"), the
// hardware model string that stands in for the system control "hw.machine" (default "x86_64")
// and the device orientation. The main screen's bounds and scale follow from the idiom: a pad is
// 768x1024 points, a phone 320x568 unless a larger phone's size (375x667, 414x736) was chosen,
// both at scale 1, in portrait. The launcher (`--device`) or a
// test sets the device before the app launches; every reader may be on any thread.

#include <string>

namespace kit {

enum class UserInterfaceIdiom { unspecified = -1, phone = 0, pad = 1 };

enum class DeviceOrientation {
    unknown,
    portrait,
    portraitUpsideDown,
    landscapeLeft,
    landscapeRight,
    faceUp,
    faceDown
};

// The main screen's size in points.
struct ScreenBounds {
    double width = 0;
    double height = 0;
    bool operator==(const ScreenBounds&) const = default;
};

class Device {
  public:
    // The device's interface idiom.
    static UserInterfaceIdiom userInterfaceIdiom();
    // Chooses the idiom.
    static void setUserInterfaceIdiom(UserInterfaceIdiom idiom);
    // True when the device answers as a phone (the phone idiom, or unspecified).
    static bool isPhone();

    // The system version, as "major.minor".
    static std::string systemVersion();
    // Sets the system version ("7.1", "8.4", ...).
    static void setSystemVersion(const std::string& version);
    // The leading number of the system version (8 for "8.4"; 0 when it has none).
    static int systemMajorVersion();

    // The hardware model string, the answer to "hw.machine".
    static std::string hardwareModel();
    // Sets the hardware model string.
    static void setHardwareModel(const std::string& model);

    // The device's physical orientation.
    static DeviceOrientation orientation();
    // Sets the physical orientation (the console's rotate).
    static void setOrientation(DeviceOrientation orientation);

    // The main screen's bounds for the idiom: 768x1024 on a pad, the phone's size otherwise.
    static ScreenBounds screenBounds();
    // Chooses the phone's main-screen size in points (320x568 by default). A size that is not
    // positive throws std::invalid_argument and changes nothing.
    static void setPhoneScreenBounds(ScreenBounds bounds);
    // The main screen's scale (points to pixels).
    static double screenScale();

    // Back to the defaults: pad, "8.4", "x86_64", portrait, a 320x568 phone (for tests).
    static void resetToDefaults();

    // The name the user gave the device; empty by default.
    static std::string name();
    static void setName(const std::string& name);
};

}  // namespace kit
