/*
 * Passes an event on only after three checks in turn: the app is receiving, there is a key window,
 * and that window has a first responder.
 */
#include "kit/ui/RemoteControlEventDelivery.h"

#include "kit/device/RemoteControlEvents.h"
#include "kit/ui/UIThread.h"
#include "kit/ui/Window.h"

namespace kit {

bool deliverRemoteControlEvent(EventSubtype subtype) {
    KIT_UI_ASSERT_MAIN_THREAD();
    if (!RemoteControlEvents::isReceiving()) return false;
    auto window = Window::keyWindow();
    auto responder = window ? window->firstResponder() : nullptr;
    if (!responder) return false;
    // The true below means handed over, not handled.
    responder->remoteControlReceivedWithEvent({EventType::remoteControl, subtype});
    return true;
}

}  // namespace kit
