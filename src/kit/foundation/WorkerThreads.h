#pragma once

// The process's long-lived worker threads (the URL loader, the queue workers, the web engine's
// reader and event threads, the history queue) and their orderly end.
//
// A worker that can outlive `main` registers how it is stopped and joined. `stopWorkerThreads()`
// runs those stops, newest first, and returns when every worker has ended, so no worker is still
// running while the process destroys its statics (a worker reaching a destroyed static crashes or,
// under the sanitizers, deadlocks at exit). Every test binary's `main` calls it after the tests;
// the app calls it before it returns from `main`. Callable from any thread but a worker's own.

#include <functional>
#include <string>

namespace kit {

// Registers `stop`, which must end and join one worker (it is called at most once). `name` is for
// the log. A stop registered after `stopWorkerThreads()` began runs at once in the caller.
void addWorkerShutdown(std::string name, std::function<void()> stop);

// Stops every registered worker, newest first; a second call finds nothing left to stop.
void stopWorkerThreads();

// True once `stopWorkerThreads()` has begun: a worker that is asked for new work then refuses it.
bool workerThreadsStopping();

}  // namespace kit
