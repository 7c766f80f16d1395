#pragma once

// What must be undone before the process ends through `_Exit`, which runs no destructor and no
// atexit handler: a child process to stop, a private directory to remove.
//
// An owner registers a short clean-up while it holds such a thing and withdraws it when it undoes
// it itself. `runExitCleanups()` runs what is still registered, newest first, once; the kit's way
// out of the process (`kit::terminateProcess`) and the app's main call it just before `_Exit`.
// A clean-up must be quick and must not wait on another thread. Safe from any thread.

#include <cstdint>
#include <functional>

namespace kit {

// Registers `cleanup`; the answer withdraws it.
std::uint64_t addExitCleanup(std::function<void()> cleanup);
// Withdraws a registered clean-up (nothing when it already ran or was withdrawn).
void removeExitCleanup(std::uint64_t token);
// Runs every registered clean-up, newest first; a second call finds nothing left.
void runExitCleanups();

}  // namespace kit
