/*
 * Exercises the notification centre through its public calls: matching by name and sender, removal
 * by token and by observer identity, and behaviour under several threads. Most tests register
 * callbacks that append a label to a shared list, post, and compare the list, which checks both
 * who was called and in what order. The threaded tests use atomics, a promise and joins instead,
 * since the label list has no lock.
 */
#include "kit/foundation/NotificationCenter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace kit {
namespace {

// A centre of the test's own, so no registration leaks between tests.
class NotificationCenterTest : public ::testing::Test {
  protected:
    // Made with make_shared because tokens reach the centre through a weak pointer to it.
    std::shared_ptr<NotificationCenter> center = std::make_shared<NotificationCenter>();
    std::vector<std::string> calls;

    // The callback appends to the fixture's list without locking, so use it only where posts come
    // from one thread at a time.
    NotificationCenter::Callback record(std::string who) {
        return [this, who](const Notification&) { calls.push_back(who); };
    }
};

TEST_F(NotificationCenterTest, DeliversByNameAndSender) {
    int tor = 0;
    int store = 0;
    // The tokens must be kept, since dropping one ends its registration before anything is posted.
    std::vector<ObserverToken> tokens;
    tokens.push_back(center->addObserver("appClosing", nullptr, record("closing, any sender")));
    tokens.push_back(center->addObserver("appClosing", &tor, record("closing, from tor")));
    tokens.push_back(center->addObserver(std::nullopt, &store, record("anything from store")));
    tokens.push_back(center->addObserver(std::nullopt, nullptr, record("everything")));

    struct Case {
        std::string name;
        const void* object;
        std::vector<std::string> expected;
    };
    // Expected labels follow registration order. Posting "appClosing" from &store passes the
    // first, third and fourth registrations; the second wants &tor and is left out.
    const std::vector<Case> cases{
        {"appClosing", nullptr, {"closing, any sender", "everything"}},
        {"appClosing", &tor, {"closing, any sender", "closing, from tor", "everything"}},
        {"appClosing", &store, {"closing, any sender", "anything from store", "everything"}},
        {"appOpening", &store, {"anything from store", "everything"}},
        {"appOpening", &tor, {"everything"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        center->post(c.name, c.object);
        EXPECT_EQ(calls, c.expected);
    }
}

TEST_F(NotificationCenterTest, CarriesObjectAndUserInfoOnThePostingThread) {
    int sender = 0;
    std::thread::id deliveredOn;
    Value received;
    const void* object = nullptr;
    std::string name;
    auto token = center->addObserver("showVideoLinks", nullptr, [&](const Notification& n) {
        deliveredOn = std::this_thread::get_id();
        received = n.userInfo();
        object = n.object();
        name = n.name();
    });
    std::thread::id posterId;
    std::thread poster([&] {
        posterId = std::this_thread::get_id();
        // The poster writes the captured variables and the main thread reads them after the join,
        // so they need no lock.
        center->post(
            "showVideoLinks", &sender,
            Value::dictionary({{"DownloadURL", "http://example.test/v.mp4"}, {"count", 2}}));
        // Synchronous: delivered before post returns.
        EXPECT_EQ(name, "showVideoLinks");
    });
    poster.join();
    EXPECT_EQ(deliveredOn, posterId);
    EXPECT_EQ(object, &sender);
    EXPECT_EQ(received["DownloadURL"].string(), "http://example.test/v.mp4");
    EXPECT_EQ(received["count"].integer(), 2);

    center->post("showVideoLinks");
    EXPECT_TRUE(received.isNull()) << "no user info is a null value";
}

TEST_F(NotificationCenterTest, RemovalDuringDeliveryTakesEffectAtOnce) {
    ObserverToken second;
    ObserverToken selfRemoving;
    std::vector<ObserverToken> added;
    // The callbacks capture tokens by reference, so those are declared first and filled in
    // afterwards, before the first post.
    auto first = center->addObserver("tick", nullptr, [&](const Notification&) {
        calls.push_back("first");
        second.remove();  // an observer later in this delivery
        // One added during a delivery hears only later posts.
        added.push_back(center->addObserver("tick", nullptr, record("added later")));
    });
    second = center->addObserver("tick", nullptr, record("second"));
    selfRemoving = center->addObserver("tick", nullptr, [&](const Notification&) {
        calls.push_back("self removing");
        selfRemoving.remove();
    });

    center->post("tick");
    // "second" was in the copied list but was inactive when its turn came, and "added later" was
    // registered after the copy was made.
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "self removing"}));
    calls.clear();
    first.remove();
    center->post("tick");
    // Only the registration added during the first post is left: "second" and "self removing"
    // ended then, and "first" was removed before this post.
    EXPECT_EQ(calls, (std::vector<std::string>{"added later"}));
}

TEST_F(NotificationCenterTest, RemovingAnObserverIdentity) {
    int controller = 0;
    int other = 0;
    int sender = 0;
    center->addObserver(&controller, "a", nullptr, record("controller a"));
    center->addObserver(&controller, "b", nullptr, record("controller b"));
    center->addObserver(&controller, "b", &sender, record("controller b from sender"));
    center->addObserver(&other, "a", nullptr, record("other a"));

    // Name and sender must both match, so the registration for "b" from any sender stays and still
    // hears the next post.
    center->removeObserver(&controller, std::string("b"), &sender);
    center->post("b", &sender);
    EXPECT_EQ(calls, (std::vector<std::string>{"controller b"}));

    calls.clear();
    center->removeObserver(&controller);
    center->post("a");
    center->post("b");
    // Posting "b" adds nothing, as both of the controller's remaining registrations are gone.
    EXPECT_EQ(calls, (std::vector<std::string>{"other a"}));
    center->removeObserver(&other);
}

TEST_F(NotificationCenterTest, TokensEndTheirRegistration) {
    {
        auto scoped = center->addObserver("n", nullptr, record("scoped"));
        ObserverToken moved = std::move(scoped);
        // Reading the moved-from token is well defined here: its move constructor sets the
        // source's id to 0.
        EXPECT_FALSE(scoped.isActive());
        EXPECT_TRUE(moved.isActive());
        center->post("n");
    }
    center->post("n");
    EXPECT_EQ(calls, (std::vector<std::string>{"scoped"}));

    auto explicitRemoval = center->addObserver("n", nullptr, record("explicit"));
    center->removeObserver(explicitRemoval);
    EXPECT_FALSE(explicitRemoval.isActive());
    center->post("n");
    EXPECT_EQ(calls.size(), 1U);

    // A token may outlive its centre.
    auto orphan = center->addObserver("n", nullptr, record("orphan"));
    // This drops the only owning pointer, so the token's weak pointer can no longer be locked and
    // remove() just clears the token.
    center.reset();
    orphan.remove();
    EXPECT_FALSE(orphan.isActive());
}

TEST_F(NotificationCenterTest, RemovalElsewhereWaitsForADeliveryInProgress) {
    std::promise<void> entered;
    std::atomic<bool> removeReturned{false};
    std::atomic<bool> sawRemoveReturnEarly{false};
    auto token = center->addObserver("slow", nullptr, [&](const Notification&) {
        // A promise can be set only once, so this callback supports a single post.
        entered.set_value();
        // Give a remover that does not wait every chance to return while we still run.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
        while (std::chrono::steady_clock::now() < until) {
            if (removeReturned) {
                sawRemoveReturnEarly = true;
                return;
            }
            std::this_thread::yield();
        }
    });
    std::thread poster([&] { center->post("slow"); });
    // Waiting here guarantees that the callback is already running when the removal starts.
    entered.get_future().wait();
    token.remove();
    // Set only after remove() returns. If removal waits properly, the callback has ended by then
    // and cannot see the flag.
    removeReturned = true;
    poster.join();
    EXPECT_FALSE(sawRemoveReturnEarly);
}

TEST_F(NotificationCenterTest, ConcurrentPostsAndRegistrations) {
    std::atomic<int> delivered{0};
    std::atomic<bool> stop{false};
    auto steady = center->addObserver("load", nullptr, [&](const Notification&) { ++delivered; });
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 300; ++i) {
                center->post("load");
            }
        });
    }
    threads.emplace_back([&] {
        while (!stop) {
            // The token dies at the end of each pass, so the loop keeps registering and removing
            // while the others post.
            auto churn = center->addObserver("load", nullptr, [](const Notification&) {});
        }
    });
    for (int t = 0; t < 3; ++t) {
        threads[t].join();
    }
    // Stopping only after the posters have joined keeps the list changing during all their posts.
    stop = true;
    threads.back().join();
    // Three threads post 300 times each, and the steady registration must hear all 900 despite the
    // changes around it.
    EXPECT_EQ(delivered, 900);
}

TEST(NotificationCenterDefaultTest, IsOneSharedCentre) {
    EXPECT_EQ(NotificationCenter::defaultCenter(), NotificationCenter::defaultCenter());
}

}  // namespace
}  // namespace kit
