/*
 * Checks the monitor first against a scripted backend and then against the running kernel. The
 * fixture installs a factory whose backends all share one Shared block; a test changes the status
 * there, fires the stored callback and drains the main queue, after which the observer has filled
 * `posted`. The netlink test removes the factory and compares the answers with what /proc shows.
 */
#include "kit/net/Reachability.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/TestDrain.h"

namespace kit {
namespace {

// A backend whose status the test sets and whose change calls the test makes.
class FakeBackend : public ReachabilityBackend {
  public:
    // Kept apart from the backend because the monitor owns that exclusively; through this block
    // the test still reaches the status and the callback.
    struct Shared {
        NetworkStatus status = NetworkStatus::ReachableViaWiFi;
        // Set by start() and cleared by stop(), so it also tells whether the monitor is started.
        std::function<void()> changed;
        // One entry for each backend made, in order; an empty optional stands for the default
        // route.
        std::vector<std::optional<sockaddr_storage>> madeFor;
    };
    explicit FakeBackend(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    NetworkStatus status() override { return shared_->status; }
    void start(std::function<void()> changed) override { shared_->changed = std::move(changed); }
    void stop() override { shared_->changed = nullptr; }

  private:
    std::shared_ptr<Shared> shared_;
};

class ReachabilityTest : public ::testing::Test {
  protected:
    ReachabilityTest() {
        // Members are initialised before this body runs, so `shared` already exists. The factory
        // takes its own reference and does not depend on the fixture's lifetime.
        Reachability::setBackendFactory([shared = shared](const auto& address) {
            shared->madeFor.push_back(address);
            return std::make_unique<FakeBackend>(shared);
        });
        observation = NotificationCenter::defaultCenter()->addObserver(
            std::string(kReachabilityChangedNotification), nullptr,
            [this](const Notification& note) { posted.push_back(note.object()); });
    }
    // The factory is process-wide, so leaving it in place would feed fake backends to later tests.
    ~ReachabilityTest() override { Reachability::setBackendFactory({}); }

    // Sets the status and lets the backend report a possible change.
    void change(NetworkStatus status) {
        shared->status = status;
        // Calling an empty std::function throws; the assertion leaves this helper before that can
        // happen.
        ASSERT_TRUE(shared->changed) << "the monitor is started";
        shared->changed();
    }

    std::shared_ptr<FakeBackend::Shared> shared = std::make_shared<FakeBackend::Shared>();
    std::vector<const void*> posted;
    // Declared after `posted` and therefore destroyed before the list that the observer's callback
    // writes to.
    ObserverToken observation;
};

TEST_F(ReachabilityTest, StartedMonitorPostsEachChangeOnTheMainQueue) {
    auto monitor = Reachability::reachabilityForInternetConnection();
    ASSERT_TRUE(monitor->startNotifier());
    ASSERT_EQ(shared->madeFor.size(), 1u);
    EXPECT_FALSE(shared->madeFor[0].has_value()) << "a monitor of the default route";

    // The fake starts as ReachableViaWiFi, which startNotifier() recorded, so this is a real
    // change.
    change(NetworkStatus::NotReachable);
    EXPECT_TRUE(posted.empty()) << "delivered on a later turn of the main queue";
    test::drain();
    EXPECT_EQ(posted, std::vector<const void*>{monitor.get()});
    EXPECT_EQ(monitor->currentReachabilityStatus(), NetworkStatus::NotReachable);

    change(NetworkStatus::NotReachable);  // the kernel reported something that changed nothing
    test::drain();
    // The callback did fire, but the status equalled the recorded one, so the count stays at 1.
    EXPECT_EQ(posted.size(), 1u);

    change(NetworkStatus::ReachableViaWWAN);
    test::drain();
    EXPECT_EQ(posted.size(), 2u);

    monitor->stopNotifier();
    EXPECT_FALSE(shared->changed);
}

TEST_F(ReachabilityTest, StartedMonitorKeepsItselfAliveUntilStopped) {
    std::weak_ptr<Reachability> weak;
    {
        auto monitor = Reachability::reachabilityForInternetConnection();
        monitor->startNotifier();
        weak = monitor;
    }
    // The local reference is gone, so only the monitor's own hold can be keeping it alive.
    ASSERT_FALSE(weak.expired());
    change(NetworkStatus::NotReachable);
    test::drain();
    EXPECT_EQ(posted.size(), 1u);
    // The temporary from lock() carries the monitor through the call, and its end destroys the
    // monitor once the self-reference is released.
    weak.lock()->stopNotifier();
    EXPECT_TRUE(weak.expired());
}

// Whether the kernel's IPv4 table has a default route, read from /proc rather than netlink.
bool procHasDefaultRoute() {
    std::ifstream routes("/proc/net/route");
    std::string line;
    std::getline(routes, line);  // header
    while (std::getline(routes, line)) {
        std::istringstream fields(line);
        std::string interface, destination, gateway, flags, refs, use, metric, mask;
        fields >> interface >> destination >> gateway >> flags >> refs >> use >> metric >> mask;
        if (destination == "00000000" && mask == "00000000" && interface != "lo") return true;
    }
    return false;
}

sockaddr_in ipv4(const char* text, std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    inet_pton(AF_INET, text, &address.sin_addr);
    return address;
}

TEST(ReachabilityNetlinkTest, AnswersFromTheKernelsRoutingTables) {
    // Selects netlink explicitly, whatever ran earlier in this process.
    Reachability::setBackendFactory({});
    auto loopback = ipv4("127.0.0.1", 9050);
    // The kernel answers with a local route, so this holds without any default route.
    EXPECT_TRUE(Reachability::isReachableAddress(reinterpret_cast<sockaddr*>(&loopback)));

    // Without a default route (the tests' own network namespace has none) nothing else is
    // reachable; with one, both answers say so.
    const bool online = procHasDefaultRoute();
    auto internet = Reachability::reachabilityForInternetConnection();
    if (online) {
        EXPECT_NE(internet->currentReachabilityStatus(), NetworkStatus::NotReachable);
    } else {
        EXPECT_EQ(internet->currentReachabilityStatus(), NetworkStatus::NotReachable);
        // This address belongs to a range reserved for documentation, so only a default route
        // would be expected to cover it.
        auto documentation = ipv4("192.0.2.1", 443);
        EXPECT_FALSE(Reachability::isReachableAddress(reinterpret_cast<sockaddr*>(&documentation)));
    }
    // Null turns into an unspecified address and not into a question about the default route, so
    // the answer is false even when online.
    EXPECT_FALSE(Reachability::isReachableAddress(nullptr));
    // Runs the real subscription to kernel messages once, from opening its socket to closing it.
    EXPECT_TRUE(internet->startNotifier());
    internet->stopNotifier();
}

}  // namespace
}  // namespace kit
