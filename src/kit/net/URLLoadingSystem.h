#pragma once

// The loading system's own thread: one loader thread with a run loop for the whole process, on
// which every URL protocol instance is made, started, stopped and fed its stream events. Made on
// first use; ended by the process's worker shutdown (`kit::stopWorkerThreads()`), which first
// stops every protocol still loading (its `stopLoading` runs on the loader thread) and then joins
// the thread. After that, new loads are refused with an error and nothing runs on it again.

#include <memory>

namespace kit {

class RunLoop;
class Thread;
class URLProtocol;

class URLLoadingSystem {
  public:
    // The loader thread (started on first use).
    static std::shared_ptr<Thread> loaderThread();
    // Its run loop.
    static std::shared_ptr<RunLoop> loaderRunLoop();
    // Starts `protocol` on the calling thread, which must be the loader thread: a start on the
    // main thread, or after the loading system stopped, is refused (the protocol's client gets
    // NSURLErrorDomain -1 and startLoading is never called); false when refused. A started
    // protocol counts as loading until stopProtocol.
    static bool startProtocol(const std::shared_ptr<URLProtocol>& protocol);
    // Calls `protocol`'s stopLoading, once, if it is still loading. On the loader thread.
    static void stopProtocol(const std::shared_ptr<URLProtocol>& protocol);
};

}  // namespace kit
