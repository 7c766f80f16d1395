#pragma once

// The loading system's own thread: one loader thread with a run loop for the whole process, on
// which every URL protocol instance is made, started, stopped and fed its stream events. Made on
// first use and never ended.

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
    // main thread is refused (the protocol's client gets NSURLErrorDomain -1 and startLoading is
    // never called); false when refused.
    static bool startProtocol(const std::shared_ptr<URLProtocol>& protocol);
};

}  // namespace kit
