/*
 * An on/off control whose state lives in `on_`. A touch that ends inside goes through `setOn`,
 * which asks for a redraw, and then sends the event; calling `setOn` directly changes the state
 * silently.
 */
#include "kit/ui/Switch.h"

#include "kit/ui/Color.h"
#include "kit/ui/GraphicsContext.h"
#include "kit/ui/UIThread.h"

namespace kit {

Switch::Switch(const Rect& frame) : Control({frame.origin.x, frame.origin.y, kWidth, kHeight}) {}

std::vector<std::string> Switch::debugDetails() const {
    auto d = Control::debugDetails();
    d.insert(d.begin(), on_ ? "on" : "off");
    return d;
}

void Switch::setOn(bool on, bool animated) {
    KIT_UI_ASSERT_MAIN_THREAD();
    (void)animated;
    // Setting the same state again asks for no redraw.
    if (on_ == on) return;
    on_ = on;
    setNeedsDisplay();
}

void Switch::touchesEnded(const Touches& touches) {
    // Read before the base class handles the end of the touch, as that may change the tracking
    // state.
    const bool wasTracking = isTracking();
    const bool inside = !touches.empty() && pointInside(touches.front().locationInView(this));
    Control::touchesEnded(touches);
    if (!wasTracking || !inside) return;
    // The state changes first, so an action that reads `isOn` sees the new value.
    setOn(!on_);
    sendActionsForControlEvents(ControlEvent::valueChanged);
}

void Switch::drawRect(GraphicsContext& context, const Rect& rect) {
    (void)rect;
    const Rect b = bounds();
    const double h = b.size.height;
    const Color track = !isEnabled() ? Color::white(0.85)
                        : on_        ? Color::rgb255(76, 217, 100)
                                     : Color::white(0.8);
    // The track: a rectangle between two half circles.
    context.setFillColor(track);
    context.fillEllipseInRect({b.origin.x, b.origin.y, h, h});
    context.fillEllipseInRect({b.maxX() - h, b.origin.y, h, h});
    context.fillRect({b.origin.x + h / 2, b.origin.y, b.size.width - h, h});
    // The knob at the end of the state.
    const double inset = 2;
    const double knob = h - 2 * inset;
    // At 51 x 31 the knob is 27 wide and starts at 22 when on, at 2 when off.
    const double x = on_ ? b.maxX() - inset - knob : b.origin.x + inset;
    context.setFillColor(Color::whiteColor());
    context.fillEllipseInRect({x, b.origin.y + inset, knob, knob});
}

}  // namespace kit
