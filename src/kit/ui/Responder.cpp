/*
 * Moves first responder status between responders and passes unhandled events up the chain. The
 * status itself lives in the window, as one slot that these methods read and set, so a responder
 * without a window can't hold it. The event methods are the defaults: each calls the same method
 * on the next responder, and the event is dropped where the chain ends.
 */
#include "kit/ui/Responder.h"

#include "kit/ui/UIThread.h"
#include "kit/ui/Window.h"

namespace kit {

Responder::~Responder() = default;

bool Responder::isFirstResponder() const {
    KIT_UI_ASSERT_MAIN_THREAD();
    auto w = responderWindow();
    return w && w->firstResponder().get() == this;
}

bool Responder::becomeFirstResponder() {
    KIT_UI_ASSERT_MAIN_THREAD();
    if (!canBecomeFirstResponder()) return false;
    auto w = responderWindow();
    if (!w) return false;
    auto current = w->firstResponder();
    // Already holding the status counts as success, and nobody is asked to resign.
    if (current.get() == this) return true;
    if (current) {
        // The keyboard stays up while one responder hands over to the next.
        w->handingOver_ = true;
        // The flag is up only during this call and comes down before the result is looked at, so a
        // refusal can't leave it set. On refusal the current responder keeps the slot.
        const bool resigned = current->resignFirstResponder();
        w->handingOver_ = false;
        if (!resigned) return false;
    }
    // shared_from_this() needs this object to be owned by a shared_ptr already.
    w->setFirstResponder(shared_from_this());
    return true;
}

bool Responder::resignFirstResponder() {
    KIT_UI_ASSERT_MAIN_THREAD();
    auto w = responderWindow();
    // Having nothing to give up is a success, so canResignFirstResponder() is not asked.
    if (!w || w->firstResponder().get() != this) return true;
    if (!canResignFirstResponder()) return false;
    w->setFirstResponder(nullptr);
    return true;
}

void Responder::touchesBegan(const Touches& touches) {
    if (auto next = nextResponder()) next->touchesBegan(touches);
}
void Responder::touchesMoved(const Touches& touches) {
    if (auto next = nextResponder()) next->touchesMoved(touches);
}
void Responder::touchesEnded(const Touches& touches) {
    if (auto next = nextResponder()) next->touchesEnded(touches);
}
void Responder::touchesCancelled(const Touches& touches) {
    if (auto next = nextResponder()) next->touchesCancelled(touches);
}

void Responder::remoteControlReceivedWithEvent(const Event& event) {
    if (auto next = nextResponder()) next->remoteControlReceivedWithEvent(event);
}

}  // namespace kit
