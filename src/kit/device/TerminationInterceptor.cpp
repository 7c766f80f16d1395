#include "kit/device/TerminationInterceptor.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "kit/foundation/ExitCleanups.h"
#include "kit/foundation/UserDefaults.h"

namespace kit {
namespace {

std::atomic<test::TerminationInterceptor*> gInterceptor{nullptr};

}  // namespace

void terminateProcess(int status) {
    // the app writes its exit markers before quitting; anything set since goes with them
    UserDefaults::standard()->synchronize();
    if (test::TerminationInterceptor* interceptor = gInterceptor.load()) {
        interceptor->statuses_.push_back(status);
        throw test::ProcessTerminated(status);
    }
    // what the kit holds outside the process (Chromium and its profile) goes before _Exit
    runExitCleanups();
    std::fflush(nullptr);
    std::_Exit(status);
}

namespace test {

TerminationInterceptor::TerminationInterceptor() : previous_(gInterceptor.exchange(this)) {}

TerminationInterceptor::~TerminationInterceptor() {
    gInterceptor.store(previous_);
}

}  // namespace test
}  // namespace kit
