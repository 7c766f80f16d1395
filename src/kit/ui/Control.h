#pragma once
// kit::Control: the base of the views that turn touches into events
// (buttons, page controls, text fields, switches). Target–action: for each
// control event the control keeps a list of callables, added in order and
// called in order by `sendActionsForControlEvents`.
//
// Touch tracking follows the platform: a touch that begins inside highlights
// the control and sends touchDown; ending inside sends touchUpInside, outside
// touchUpOutside; a disabled control takes no touches (hit testing skips it).
// Main thread only.

#include <cstdint>
#include <functional>
#include <vector>

#include "kit/ui/Event.h"
#include "kit/ui/View.h"

namespace kit {

enum class ControlContentVerticalAlignment { center, top, bottom, fill };
enum class ControlContentHorizontalAlignment { center, left, right, fill };

class Control : public View {
  public:
    // An action receives the control that sent it.
    using Action = std::function<void(Control& sender)>;
    // Identifies one added action so that it can be removed again.
    using ActionId = std::uint64_t;

    explicit Control(const Rect& frame = {});
    std::string className() const override { return "Control"; }
    std::vector<std::string> debugDetails() const override;

    bool isEnabled() const { return enabled_; }
    virtual void setEnabled(bool e);
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool s);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool h);
    bool isTracking() const { return tracking_; }

    ControlContentVerticalAlignment contentVerticalAlignment() const { return verticalAlignment_; }
    void setContentVerticalAlignment(ControlContentVerticalAlignment a) { verticalAlignment_ = a; }
    ControlContentHorizontalAlignment contentHorizontalAlignment() const {
        return horizontalAlignment_;
    }
    void setContentHorizontalAlignment(ControlContentHorizontalAlignment a) {
        horizontalAlignment_ = a;
    }

    // Adds `action` for every event in `events`; returns its id.
    ActionId addTarget(Action action, ControlEvent events);
    // Removes the action `id` for `events` (all its events by default).
    void removeTarget(ActionId id, ControlEvent events = ControlEvent::allEvents);
    // Removes every action.
    void removeAllTargets() { targets_.clear(); }
    // True when some action listens to an event in `events`.
    bool hasActionsForControlEvents(ControlEvent events) const;
    // Calls, in the order they were added, the actions listening to `events`.
    void sendActionsForControlEvents(ControlEvent events);

    // Hit testing skips a disabled control.
    std::shared_ptr<View> hitTest(Point p) override;

    void touchesBegan(const Touches& touches) override;
    void touchesMoved(const Touches& touches) override;
    void touchesEnded(const Touches& touches) override;
    void touchesCancelled(const Touches& touches) override;

  protected:
    // Called when the highlighted, selected or enabled state changed (for redrawing).
    virtual void stateDidChange() {}

  private:
    struct Target {
        ActionId id;
        ControlEvent events;
        Action action;
    };
    bool enabled_ = true;
    bool selected_ = false;
    bool highlighted_ = false;
    bool tracking_ = false;
    bool touchInside_ = false;
    ControlContentVerticalAlignment verticalAlignment_ = ControlContentVerticalAlignment::center;
    ControlContentHorizontalAlignment horizontalAlignment_ =
        ControlContentHorizontalAlignment::center;
    std::vector<Target> targets_;
    ActionId nextId_ = 1;
};

}  // namespace kit
