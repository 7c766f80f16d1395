#pragma once
// Touches and control events: what the test driver (the user's finger)
// delivers to the view tree, and the events a control sends to its actions.
//
// A `Touch` is one finger's state in one phase, located in window
// coordinates; `locationInView` converts it. Main thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include "kit/ui/Geometry.h"

namespace kit {

class View;
class Window;

enum class TouchPhase { began, moved, stationary, ended, cancelled };

struct Touch {
    TouchPhase phase = TouchPhase::began;
    Point windowLocation;          // where the finger is, in the window
    Point previousWindowLocation;  // where it was at the previous phase
    int tapCount = 1;
    double timestamp = 0;      // seconds on the run loop clock
    std::weak_ptr<View> view;  // the view the touch began in (hit test result)
    std::weak_ptr<Window> window;

    // The location in `view`'s coordinates; in the window's when `view` is null.
    Point locationInView(const View* view) const;
    // The previous location in `view`'s coordinates.
    Point previousLocationInView(const View* view) const;
};

using Touches = std::vector<Touch>;

// An event that is not a touch: its type and subtype, numbered as the platform numbers them.
enum class EventType { touches = 0, motion = 1, remoteControl = 2 };
enum class EventSubtype {
    none = 0,
    motionShake = 1,
    remoteControlPlay = 100,
    remoteControlPause = 101,
    remoteControlStop = 102,
    remoteControlTogglePlayPause = 103,
    remoteControlNextTrack = 104,
    remoteControlPreviousTrack = 105,
    remoteControlBeginSeekingBackward = 106,
    remoteControlEndSeekingBackward = 107,
    remoteControlBeginSeekingForward = 108,
    remoteControlEndSeekingForward = 109,
};

struct Event {
    EventType type = EventType::touches;
    EventSubtype subtype = EventSubtype::none;
};

// The events of a control, as bits so that one action can listen to several.
enum class ControlEvent : std::uint32_t {
    touchDown = 1u << 0,
    touchDownRepeat = 1u << 1,
    touchDragInside = 1u << 2,
    touchDragOutside = 1u << 3,
    touchDragEnter = 1u << 4,
    touchDragExit = 1u << 5,
    touchUpInside = 1u << 6,
    touchUpOutside = 1u << 7,
    touchCancel = 1u << 8,
    valueChanged = 1u << 12,
    editingDidBegin = 1u << 16,
    editingChanged = 1u << 17,
    editingDidEnd = 1u << 18,
    editingDidEndOnExit = 1u << 19,
    allTouchEvents = 0x00000FFFu,
    allEditingEvents = 0x000F0000u,
    allEvents = 0xFFFFFFFFu,
};

constexpr ControlEvent operator|(ControlEvent a, ControlEvent b) {
    return static_cast<ControlEvent>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}
constexpr ControlEvent operator&(ControlEvent a, ControlEvent b) {
    return static_cast<ControlEvent>(static_cast<std::uint32_t>(a) & static_cast<std::uint32_t>(b));
}
// True when `set` contains any event of `events`.
constexpr bool contains(ControlEvent set, ControlEvent events) {
    return (static_cast<std::uint32_t>(set) & static_cast<std::uint32_t>(events)) != 0;
}

}  // namespace kit
