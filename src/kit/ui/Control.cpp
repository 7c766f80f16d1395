/*
 * Turns the phases of a touch into highlight changes and control events, and calls the stored
 * actions whose event bits match. touchesBegan starts the tracking that the moved, ended and
 * cancelled handlers require; without it they return at once. The state setters ignore an
 * unchanged value and otherwise call stateDidChange before asking for a redraw.
 */
#include "kit/ui/Control.h"

#include <algorithm>

#include "kit/ui/UIThread.h"

namespace kit {

Control::Control(const Rect& frame) : View(frame) {}

std::vector<std::string> Control::debugDetails() const {
    std::vector<std::string> d;
    if (!enabled_) d.push_back("disabled");
    if (selected_) d.push_back("selected");
    if (highlighted_) d.push_back("highlighted");
    return d;
}

void Control::setEnabled(bool e) {
    if (enabled_ == e) return;
    enabled_ = e;
    // Cleared directly rather than through setHighlighted, so that disabling a highlighted control
    // calls stateDidChange once, not twice.
    if (!e) highlighted_ = false;
    stateDidChange();
    setNeedsDisplay();
}

void Control::setSelected(bool s) {
    if (selected_ == s) return;
    selected_ = s;
    stateDidChange();
    setNeedsDisplay();
}

void Control::setHighlighted(bool h) {
    if (highlighted_ == h) return;
    highlighted_ = h;
    stateDidChange();
    setNeedsDisplay();
}

Control::ActionId Control::addTarget(Action action, ControlEvent events) {
    KIT_UI_ASSERT_MAIN_THREAD();
    // An empty action still uses up an id but stores no entry, so removing that id later matches
    // nothing.
    ActionId id = nextId_++;
    if (action) targets_.push_back({id, events, std::move(action)});
    return id;
}

void Control::removeTarget(ActionId id, ControlEvent events) {
    for (auto& t : targets_) {
        if (t.id == id) {
            // Clears only the given bits: an action on touchDown and touchCancel (0x101) removed
            // for touchCancel (0x100) stays with 0x001.
            t.events = static_cast<ControlEvent>(static_cast<std::uint32_t>(t.events) &
                                                 ~static_cast<std::uint32_t>(events));
        }
    }
    std::erase_if(targets_,
                  [](const Target& t) { return static_cast<std::uint32_t>(t.events) == 0; });
}

bool Control::hasActionsForControlEvents(ControlEvent events) const {
    return std::any_of(targets_.begin(), targets_.end(),
                       [&](const Target& t) { return contains(t.events, events); });
}

void Control::sendActionsForControlEvents(ControlEvent events) {
    KIT_UI_ASSERT_MAIN_THREAD();
    // Keeps the control alive through the loop, as an action may drop the last other reference to
    // it.
    auto keep = shared();
    // Actions may add or remove actions while they run: call the ones present now.
    auto targets = targets_;
    // Because the loop runs over the copy, an action removed by an earlier one is still called
    // this time.
    for (auto& t : targets) {
        if (contains(t.events, events)) t.action(*this);
    }
}

std::shared_ptr<View> Control::hitTest(Point p) {
    if (!enabled_) return {};
    return View::hitTest(p);
}

void Control::touchesBegan(const Touches& touches) {
    if (!enabled_ || touches.empty()) return;
    tracking_ = true;
    touchInside_ = true;
    setHighlighted(true);
    // A repeated tap sends both bits in one call, so an action listening to both runs once.
    sendActionsForControlEvents(touches.front().tapCount > 1
                                    ? ControlEvent::touchDown | ControlEvent::touchDownRepeat
                                    : ControlEvent::touchDown);
}

void Control::touchesMoved(const Touches& touches) {
    if (!tracking_ || touches.empty()) return;
    bool inside = pointInside(touches.front().locationInView(this));
    if (inside != touchInside_) {
        // A crossing is reported before the highlight changes: leaving sends touchDragExit, turns
        // the highlight off, then sends touchDragOutside.
        sendActionsForControlEvents(inside ? ControlEvent::touchDragEnter
                                           : ControlEvent::touchDragExit);
    }
    touchInside_ = inside;
    setHighlighted(inside);
    sendActionsForControlEvents(inside ? ControlEvent::touchDragInside
                                       : ControlEvent::touchDragOutside);
}

void Control::touchesEnded(const Touches& touches) {
    if (!tracking_ || touches.empty()) return;
    // Tracking ends before the actions run, so an action that asks isTracking() gets false.
    tracking_ = false;
    setHighlighted(false);
    bool inside = pointInside(touches.front().locationInView(this));
    sendActionsForControlEvents(inside ? ControlEvent::touchUpInside
                                       : ControlEvent::touchUpOutside);
}

void Control::touchesCancelled(const Touches&) {
    if (!tracking_) return;
    tracking_ = false;
    setHighlighted(false);
    sendActionsForControlEvents(ControlEvent::touchCancel);
}

}  // namespace kit
