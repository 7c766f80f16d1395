#pragma once

// What the tests and benchmarks of the sync client share: the account the local storage fake
// (tools/fakes/sync_storage.py) is given in their scenarios, a short way to write a dictionary,
// and running a blocking sync call on a thread of its own while the main loop turns, as the
// sign-in does. Header-only, without GoogleTest, so a benchmark can use it too. Tests only.

#include <atomic>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

#include "kit/foundation/Thread.h"
#include "kit/foundation/Value.h"

namespace tavrin::test {

// The account: its name, password and sync key (with the key's 16 bytes in hex, as the fake
// takes them).
inline constexpr const char* kSyncUser = "sync-user";
inline constexpr const char* kSyncPassword = "pass-Zq8w7e6r";
inline constexpr const char* kSyncKeyHex = "c71aa7cbd8b82a8ff6eda55c39479fd2";
inline constexpr const char* kSyncKey = "y4nkps6yxavi75xnuv9dsr472i";

inline kit::Value dict(std::initializer_list<std::pair<const std::string, kit::Value>> entries) {
    return kit::Value::dictionary(entries);
}

// Turns the main loop until its argument holds; false when it gave up.
using TurnUntil = std::function<bool(const std::function<bool()>& done)>;

// Runs `body` on a thread of its own while `turnUntil` turns the main loop (so that what the
// thread sends to the main thread arrives), then joins it; false when the turning gave up first
// (the thread is still joined: the body's own limits end it).
inline bool onThread(const std::function<void()>& body, const TurnUntil& turnUntil) {
    std::atomic<bool> done = false;
    auto thread = std::make_shared<kit::Thread>([&] {
        body();
        done = true;
        kit::performOnMainThread([] {}, false);  // wakes the main loop to look
    });
    thread->start();
    const bool finished = turnUntil([&] { return done.load(); });
    thread->join();
    return finished;
}

}  // namespace tavrin::test
