/*
 * Keeps the current sync thread in one static slot, which the setter replaces and the other calls
 * read.
 */
#include "Weave/Riruzoze.h"

#include "kit/foundation/Thread.h"

namespace tavrin {

namespace {

std::shared_ptr<kit::Thread>& worker() {
    static std::shared_ptr<kit::Thread> thread;
    return thread;
}

}  // namespace

void Riruzoze::cancel() {
    // Cancelling leaves the thread in the slot.
    if (auto thread = worker()) thread->cancel();
}

std::shared_ptr<kit::Thread> Riruzoze::workerThread() {
    return worker();
}

void Riruzoze::setWorkerThread(std::shared_ptr<kit::Thread> thread) {
    worker() = std::move(thread);
}

}  // namespace tavrin
