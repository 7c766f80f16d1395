// The worker shutdown of the loading system. These tests end the process's workers, so they live in
// a test binary of their own (each test runs in a process of its own under ctest).

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "kit/foundation/NoDestructor.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/Thread.h"
#include "kit/foundation/WorkerThreads.h"
#include "kit/net/URLLoad.h"
#include "kit/net/URLLoadDelegate.h"
#include "kit/net/URLLoadingSystem.h"
#include "kit/net/URLProtocol.h"

namespace kit {
namespace {

// What the loader thread did with the protocol below. Never destroyed: the loader thread writes
// into it until it is joined.
struct Seen {
    std::mutex mutex;
    std::vector<std::string> started;
    std::vector<std::string> stopped;
    std::promise<void> firstStart;
};
Seen& seen() {
    static NoDestructor<Seen> s;
    return *s;
}

// A protocol for "silent:" URLs that never answers: its load runs until someone stops it.
class SilentProtocol : public URLProtocol {
  public:
    using URLProtocol::URLProtocol;
    static bool canInitWithRequest(const URLRequest& r) { return r.url().scheme() == "silent"; }
    static URLRequest canonicalRequestForRequest(const URLRequest& r) { return r; }
    void startLoading() override {
        std::lock_guard lock(seen().mutex);
        seen().started.push_back(request().url().absoluteString());
        if (seen().started.size() == 1) seen().firstStart.set_value();
    }
    void stopLoading() override {
        std::lock_guard lock(seen().mutex);
        seen().stopped.push_back(request().url().absoluteString());
    }
};

struct Delegate : URLLoadDelegate {
    void didReceiveResponse(const std::shared_ptr<const URLResponse>&) override {}
    void didReceiveData(const Data&) override {}
    void didFinishLoading() override { finished = true; }
    void didFailWithError(const Error& e) override { error = e; }
    bool finished = false;
    std::optional<Error> error;
};

TEST(URLLoadingSystemShutdownTest, LoadsStillRunningAreStoppedBeforeTheLoaderIsJoined) {
    URLProtocol::registerClass<SilentProtocol>("SilentProtocol");
    auto first = std::make_shared<Delegate>();
    auto load =
        URLLoad::start(URLRequest(*URL::URLWithString("silent://one/")), first, RunLoop::main());
    seen().firstStart.get_future().wait();

    stopWorkerThreads();

    EXPECT_TRUE(URLLoadingSystem::loaderThread()->isFinished());
    {
        std::lock_guard lock(seen().mutex);
        EXPECT_EQ(seen().started, std::vector<std::string>{"silent://one/"});
        EXPECT_EQ(seen().stopped, std::vector<std::string>{"silent://one/"});
    }

    // A load after the shutdown fails at once with a reason, and no protocol starts.
    auto later = std::make_shared<Delegate>();
    URLLoad::start(URLRequest(*URL::URLWithString("silent://two/")), later, RunLoop::main());
    ASSERT_TRUE(RunLoop::main()->runUntil([&] { return later->error.has_value(); }, 10));
    EXPECT_EQ(later->error->domain(), kURLErrorDomain);
    EXPECT_NE(later->error->localizedDescription().find("stopped"), std::string::npos);
    std::lock_guard lock(seen().mutex);
    EXPECT_EQ(seen().started.size(), 1U);
    // The load that was still running was told that it failed, and why.
    ASSERT_TRUE(RunLoop::main()->runUntil([&] { return first->error.has_value(); }, 10));
    EXPECT_NE(first->error->localizedDescription().find("stopped"), std::string::npos);
    EXPECT_FALSE(first->finished);
}

}  // namespace
}  // namespace kit
