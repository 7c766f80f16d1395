#pragma once
// The base of the gesture recognizers (tap, long press, pan: their own
// classes derive from this one). A recognizer is attached to one view, sees
// the touches that begin in that view or inside it before the view does, and
// moves through the platform's states; on began / changed / ended (a discrete
// gesture goes straight to ended) it calls its actions.
//
// The test driver delivers touches: for each touch phase it gives them to the
// recognizers of the hit view and its ancestors (those the delegate lets
// receive the touch), then to the view itself unless a recognizer has
// recognized and `cancelsTouchesInView` is set (the view then gets
// touchesCancelled). Main thread only.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/ui/Event.h"
#include "kit/ui/Geometry.h"

namespace kit {

class View;

enum class GestureRecognizerState { possible, began, changed, ended, cancelled, failed };

class GestureRecognizer : public std::enable_shared_from_this<GestureRecognizer> {
  public:
    using Action = std::function<void(GestureRecognizer&)>;

    // Optional delegate calls: an empty member means the delegate does not answer.
    struct Delegate {
        std::function<bool(GestureRecognizer&, const Touch&)> shouldReceiveTouch;
        std::function<bool(GestureRecognizer&, GestureRecognizer& other)>
            shouldRecognizeSimultaneously;
        std::function<bool(GestureRecognizer&)> shouldBegin;
    };

    explicit GestureRecognizer(Action action = {});
    virtual ~GestureRecognizer();

    virtual std::string className() const { return "GestureRecognizer"; }

    // Adds an action called on each state change that the platform reports.
    void addTarget(Action action);
    // The view the recognizer is attached to; empty when detached.
    std::shared_ptr<View> view() const { return view_.lock(); }
    GestureRecognizerState state() const { return state_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool e);
    bool cancelsTouchesInView() const { return cancelsTouchesInView_; }
    void setCancelsTouchesInView(bool c) { cancelsTouchesInView_ = c; }
    const Delegate& delegate() const { return delegate_; }
    void setDelegate(Delegate d) { delegate_ = std::move(d); }
    // Where the gesture is (the centroid of its touches) in `view`'s
    // coordinates (the window's when null).
    Point locationInView(const View* view) const;

    // Touch delivery from the driver. Subclasses override these to move the
    // state; the base records the current touches for locationInView.
    virtual void touchesBegan(const Touches& touches);
    virtual void touchesMoved(const Touches& touches);
    virtual void touchesEnded(const Touches& touches);
    virtual void touchesCancelled(const Touches& touches);
    // Back to `possible` after a gesture has finished or failed (the driver calls it).
    virtual void reset();

    // Whether the delegate lets this recognizer see `touch` (true when it does not answer).
    bool shouldReceive(const Touch& touch);
    // True when the state is one that has recognized (began, changed, ended).
    bool hasRecognized() const;

  protected:
    // Moves to `state`, asking shouldBegin before leaving `possible`, and calls
    // the actions for began, changed, ended and cancelled.
    void setState(GestureRecognizerState state);
    Point lastWindowLocation() const { return lastWindowLocation_; }

    // How many fingers the gesture takes (at least one; one unless set). A recognizer of a fixed
    // count publishes these with using-declarations.
    int numberOfTouchesRequired() const { return touchesRequired_; }
    void setNumberOfTouchesRequired(int n) { touchesRequired_ = n < 1 ? 1 : n; }
    // For a touch phase: whether the gesture goes on with `touches`. False when there are none or
    // the gesture is past possible; fails the gesture (and answers false) when more fingers touch
    // than it takes, or fewer unless `fewerMayFollow` (the others may still land before the lift).
    bool goesOnWithTouches(const Touches& touches, bool fewerMayFollow = false);

  private:
    friend class View;
    void setView(const std::weak_ptr<View>& view) { view_ = view; }

    std::weak_ptr<View> view_;
    std::vector<Action> actions_;
    Delegate delegate_;
    GestureRecognizerState state_ = GestureRecognizerState::possible;
    bool enabled_ = true;
    bool cancelsTouchesInView_ = true;
    Point lastWindowLocation_;
    int touchesRequired_ = 1;
};

}  // namespace kit
