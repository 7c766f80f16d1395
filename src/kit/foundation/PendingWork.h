#pragma once

// The count of work that runs off the main thread: blocks queued or running on the global and
// serial queues, and operations of operation queues not yet finished; plus the run loops whose due
// timers count as pending too (the one that holds the queues' delayed blocks until they are due).
// `kit::test::drain()` waits for all of it to settle while it runs the main loop. Thread-safe.

#include <memory>

namespace kit {

class RunLoop;

class PendingWork {
  public:
    // One more item of work is queued.
    static void begin();
    // One item of work has finished (wakes the main run loop when none is left).
    static void end();
    // How many items are queued or running.
    static long count();
    // Counts `loop`'s due timers and queued blocks as pending work from now on.
    static void watchLoop(const std::shared_ptr<RunLoop>& loop);
    // True when nothing is counted and no watched loop has work due.
    static bool idle();
};

}  // namespace kit
