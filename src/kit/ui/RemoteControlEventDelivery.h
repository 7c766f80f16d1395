#pragma once
// Remote-control events (the headset's and lock screen's play, pause, skip and seek) reach the
// app only while it receives them (kit::RemoteControlEvents' begin and end); each one goes to the
// key window's first responder, which handles it or passes it along its chain. Nothing sends
// such events here but the test driver and the console. Main thread only.

#include "kit/ui/Event.h"

namespace kit {

// Delivers a remote-control event of `subtype`; false when the app does not receive them or
// the key window has no first responder.
bool deliverRemoteControlEvent(EventSubtype subtype);

}  // namespace kit
