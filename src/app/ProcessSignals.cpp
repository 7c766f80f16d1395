#include "app/ProcessSignals.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>

#include "kit/foundation/FdSource.h"
#include "kit/foundation/NoDestructor.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/UniqueFd.h"

namespace tavrin {

namespace {

// What the handler may touch: plain values, set before the handler is installed.
volatile std::sig_atomic_t gSignalled = 0;
int gWriteEnd = -1;
pthread_t gMainThread;

struct Watch {
    kit::UniqueFd readEnd;
    kit::UniqueFd writeEnd;
    std::shared_ptr<kit::FdSource> source;
    std::function<void()> onSignal;
};

// Lives as long as the process: the handler may write into the pipe until the very end.
Watch& watch() {
    static kit::NoDestructor<Watch> w;
    return *w;
}

extern "C" void onTerminationSignal(int signal) {
    const int saved = errno;
    gSignalled = 1;
    const char byte = 1;
    [[maybe_unused]] ssize_t written = ::write(gWriteEnd, &byte, 1);
    // The main thread may be blocked reading the console: wake it there too.
    if (!pthread_equal(pthread_self(), gMainThread)) pthread_kill(gMainThread, signal);
    errno = saved;
}

}  // namespace

bool ProcessSignals::install(std::function<void()> onSignal) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::fprintf(stderr, "tavrin: cannot watch for signals: %s\n", std::strerror(errno));
        return false;
    }
    auto& w = watch();
    w.readEnd.reset(ends[0]);
    w.writeEnd.reset(ends[1]);
    w.onSignal = std::move(onSignal);
    gWriteEnd = w.writeEnd.get();
    gMainThread = pthread_self();
    w.source = kit::RunLoop::main()->addSource(
        w.readEnd.get(), kit::FdEvents::Readable, [](kit::FdSource&, kit::FdEvents) {
            char bytes[16];
            while (::read(watch().readEnd.get(), bytes, sizeof(bytes)) > 0) {
            }
            if (watch().onSignal) watch().onSignal();
        });

    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocked read of the console ends with EINTR
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    return true;
}

bool ProcessSignals::received() {
    return gSignalled != 0;
}

}  // namespace tavrin
