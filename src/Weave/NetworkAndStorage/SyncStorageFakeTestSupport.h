#pragma once

// Starting the local storage fake (tools/fakes/sync_storage.py) as the sync tests do.
// Header-only; tests only (the fake is a child process, see browser/FakeServiceTestSupport.h).

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Weave/NetworkAndStorage/SyncTestSupport.h"
#include "browser/FakeServiceTestSupport.h"
#include "kit/foundation/JSON.h"
#include "kit/foundation/Value.h"

namespace tavrin::test {

// Starts the fake playing `scenario` (its "collections", "answers" and so on) for the shared
// account: "user", "password" and "syncKeyHex" are filled in where the scenario has none, "name"
// (`stem`) and "collections" (the two devices' tabs) too. It serves over TLS with the certificate <dir>/sync.crt and its key <dir>/sync.key; the
// scenario is written to <dir>/<stem>.json and the fake logs to <dir>/<stem>.jsonl. Check
// `isRunning()` (and `failure()`) of the answer.
inline std::unique_ptr<FakeService> startSyncStorageFake(const std::string& dir,
                                                         kit::Value scenario,
                                                         const std::string& stem) {
    if (!scenario.contains("name")) scenario.set("name", stem);
    if (!scenario.contains("user")) scenario.set("user", kSyncUser);
    if (!scenario.contains("password")) scenario.set("password", kSyncPassword);
    if (!scenario.contains("syncKeyHex")) scenario.set("syncKeyHex", kSyncKeyHex);
    if (!scenario.contains("collections")) scenario.set("collections", twoDevicesCollections());
    const std::string file = dir + "/" + stem + ".json";
    std::ofstream(file) << kit::JSON::serialize(scenario).value();
    return std::make_unique<FakeService>(
        "sync_storage.py", dir + "/" + stem + ".jsonl",
        std::vector<std::string>{"--scenario-file", file, "--cert", dir + "/sync.crt", "--key",
                                 dir + "/sync.key"});
}

}  // namespace tavrin::test
