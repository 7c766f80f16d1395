#pragma once

// The sync worker: the thread that runs one sync against the sync service.
//
// The worker checks its thread's cancel flag between its steps and per record; `cancel` sets it
// on the running worker. The sync itself has not been built yet: until it is, a worker exists
// only when one is handed in with `setWorkerThread`, and `cancel` with none does nothing. Main
// thread.

#include <memory>

namespace kit {
class Thread;
}

namespace tavrin {

class Riruzoze {
  public:
    // Stops the running sync (cancels its worker thread); nothing when none runs.
    static void cancel();
    // The worker thread of the running sync; empty when none runs.
    static std::shared_ptr<kit::Thread> workerThread();
    static void setWorkerThread(std::shared_ptr<kit::Thread> thread);
};

}  // namespace tavrin
