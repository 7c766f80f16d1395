#pragma once

// Whether the app receives the remote-control events (the headset's and lock screen's play,
// pause and skip), as the application's begin and end calls set it. Only the test driver and the
// console send such events here (to the first responder, while this says they are received); the
// calls are recorded in order so that a test can read them. Main thread.

#include <string>
#include <vector>

namespace kit {

class RemoteControlEvents {
  public:
    static void beginReceiving();
    static void endReceiving();
    static bool isReceiving();
    // "begin" and "end", one per call, oldest first.
    static const std::vector<std::string>& recordedCalls();
    // Not receiving, nothing recorded (for tests).
    static void reset();
};

}  // namespace kit
