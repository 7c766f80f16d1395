#pragma once

// How a request to end the process (SIGTERM, or SIGINT from Ctrl-C) reaches the app: on the main
// run loop, as the platform's own termination would, instead of killing the process in the
// middle of whatever it was doing.
//
// The signal handler only writes a byte into a pipe (the self-pipe) whose reading end the main
// run loop watches; the handler given to `install` then runs there, on the main thread, on the
// loop's next turn. A signal that lands on another thread is passed on to the main thread, so a
// main thread blocked reading the console's input wakes up (its read fails with EINTR, which
// ends the console's input) and `received` tells it why. Install once, on the main thread,
// before anything else of the app runs.

#include <functional>

namespace tavrin {

class ProcessSignals {
  public:
    // Catches SIGTERM and SIGINT from now on; `onSignal` runs on the main run loop for each.
    // False (with a message on stderr) when the pipe cannot be made.
    static bool install(std::function<void()> onSignal);
    // True once either signal has arrived (any thread).
    static bool received();
};

}  // namespace tavrin
