#pragma once
// The responder chain: views and view controllers are responders. Touches a
// responder does not handle go to its next responder (a view's controller,
// else its superview; a controller's view's superview). A window holds at
// most one first responder (the text field being edited, whose keyboard is
// then shown); becoming first responder asks the current one to resign.
//
// Main thread only.

#include <memory>

#include "kit/ui/Event.h"

namespace kit {

class Window;

class Responder : public std::enable_shared_from_this<Responder> {
  public:
    virtual ~Responder();

    // The next responder in the chain; empty at its end.
    virtual std::shared_ptr<Responder> nextResponder() const { return {}; }

    // Whether this responder accepts first responder status (text fields do).
    virtual bool canBecomeFirstResponder() const { return false; }
    // Whether it gives it up when asked.
    virtual bool canResignFirstResponder() const { return true; }
    // Makes this the window's first responder; false when refused or not in a window.
    virtual bool becomeFirstResponder();
    // Gives up first responder status; false when refused.
    virtual bool resignFirstResponder();
    // True when this is its window's first responder.
    bool isFirstResponder() const;

    // Touch delivery; the defaults pass the touches to the next responder.
    virtual void touchesBegan(const Touches& touches);
    virtual void touchesMoved(const Touches& touches);
    virtual void touchesEnded(const Touches& touches);
    virtual void touchesCancelled(const Touches& touches);

    // A remote-control event (see RemoteControlEventDelivery.h); the default passes it to the
    // next responder.
    virtual void remoteControlReceivedWithEvent(const Event& event);

  protected:
    // The window whose first responder slot this responder uses.
    virtual std::shared_ptr<Window> responderWindow() const { return {}; }
};

}  // namespace kit
