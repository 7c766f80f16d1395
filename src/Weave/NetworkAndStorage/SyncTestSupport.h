#pragma once

// What the tests and benchmarks of the sync client share: the account the local storage fake
// (tools/fakes/sync_storage.py) is given in their scenarios and a device's tab record of it, a
// short way to write a dictionary, pointing the account at a custom server or changing an entry
// of the path table (such as the default server), running a blocking
// sync call on a thread of its own while the main loop turns, as the sign-in does, and waiting
// for the worker's run to end. Header-only, without GoogleTest, so a benchmark can use it too.
// Tests only.

#include <atomic>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

#include "Weave/NetworkAndStorage/CryptoUtils.h"
#include "Weave/NetworkAndStorage/Riruzoze.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/Clock.h"
#include "kit/foundation/PropertyList.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/Thread.h"
#include "kit/foundation/UserDefaults.h"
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

// The tabs record of the device `id` named `client`: one tab, "tab of <client>", at `url`
// ("https://<id>.test/" when none is given).
inline kit::Value tabSet(const std::string& id, const std::string& client, std::string url = {}) {
    if (url.empty()) url = "https://" + id + ".test/";
    return dict({{"id", id},
                 {"clientName", client},
                 {"tabs", kit::Value::array({dict({{"title", "tab of " + client},
                                                   {"urlHistory", kit::Value::array({url})},
                                                   {"lastUsed", 100}})})},
                 {"modified", 100.5}});
}

// The account's collections with the tabs of two devices, "Desk" ("client-a") and "Laptop"
// ("client-b"), and no bookmarks or history.
inline kit::Value twoDevicesCollections() {
    return dict(
        {{"tabs", kit::Value::array({tabSet("client-a", "Desk"), tabSet("client-b", "Laptop")})},
         {"bookmarks", kit::Value::array({})},
         {"history", kit::Value::array({})}});
}

// The account's node query goes to the custom server `url` ("useCustomServer" YES).
inline void useCustomSyncServer(const std::string& url) {
    auto defaults = kit::UserDefaults::standard();
    defaults->setBool(true, kUseCustomServerKey);
    defaults->setObject(kit::Value(url), kCustomServerURLKey);
}

// Blocks until no run of the sync worker is in progress, as the sign-out waits: a run clears
// its flag after it sent its stop message.
inline void waitUntilSyncIdle() {
    auto& sync = Riruzoze::syncLock();
    std::unique_lock lock(sync.mutex);
    sync.condition.wait(lock, [&sync] { return !sync.inProgress; });
}

// Turns the main loop until `done`, letting animation time pass on the manual `clock` between
// turns; gives up after a minute of real time (a failure, not a timing).
inline bool turnUntil(const std::function<bool()>& done, kit::ManualClock& clock) {
    const auto start = std::chrono::steady_clock::now();
    while (!done()) {
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(60)) return false;
        kit::RunLoop::main()->runOnce(0.01);
        clock.advance(0.05);
    }
    return true;
}

// Makes the main bundle's path table the app's (read from `appBundle`) with `key` set to
// `value`, from a copy written into the directory `dir`, and has the table read again; an error
// text when the table could not be read or written, else empty. The main bundle's resource
// overrides are dropped with `kit::Bundle::resetMainBundle()`.
inline std::string overrideSyncPath(const std::string& dir, const std::string& appBundle,
                                    const char* key, const std::string& value) {
    auto table = kit::PropertyList::read(appBundle + "/NetworkPaths.plist");
    if (!table.ok()) return table.error().localizedDescription();
    kit::Value paths = table.value();
    paths.set(key, value);
    const std::string file = dir + "/NetworkPaths.plist";
    if (auto error = kit::PropertyList::write(paths, file)) return error->localizedDescription();
    kit::Bundle::main()->overrideResource("NetworkPaths", "plist", file);
    Riruzoze::forgetPathTable();
    return {};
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
