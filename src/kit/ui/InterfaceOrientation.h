#pragma once
// The orientations of the user interface and the masks of supported ones.
// Plain values, no thread affinity.

#include <string>

namespace kit {

enum class InterfaceOrientation {
    portrait = 1,
    portraitUpsideDown = 2,
    landscapeRight = 3,
    landscapeLeft = 4
};

struct InterfaceOrientationMask {
    static constexpr unsigned portrait = 1u << 1;
    static constexpr unsigned portraitUpsideDown = 1u << 2;
    static constexpr unsigned landscapeRight = 1u << 3;
    static constexpr unsigned landscapeLeft = 1u << 4;
    static constexpr unsigned landscape = landscapeLeft | landscapeRight;
    static constexpr unsigned all = portrait | portraitUpsideDown | landscape;
    static constexpr unsigned allButUpsideDown = portrait | landscape;
};

inline bool isLandscape(InterfaceOrientation o) {
    return o == InterfaceOrientation::landscapeLeft || o == InterfaceOrientation::landscapeRight;
}
// The mask bit of one orientation.
inline unsigned maskOf(InterfaceOrientation o) {
    return 1u << static_cast<unsigned>(o);
}
// "portrait", "portraitUpsideDown", "landscapeLeft", "landscapeRight".
std::string toString(InterfaceOrientation o);

}  // namespace kit
