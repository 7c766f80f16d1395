#pragma once

// The sync worker: the thread that runs one sync against the sync service, and the table of the
// service's paths ("NetworkPaths.plist" in the bundle) that every sync request is built from.
//
// The worker checks its thread's cancel flag between its steps and per record; `cancel` sets it
// on the running worker. The sync itself has not been built yet: until it is, a worker exists
// only when one is handed in with `setWorkerThread`, and `cancel` with none does nothing. Main
// thread.
//
// The path table is read once, by the first caller of `getURIForKey` on whatever thread (two
// sync threads may ask at once; a lock makes one read). A file that cannot be read is logged and
// read again at the next call. Each value is checked as it is loaded: "Node Query Suffix" and
// "Client Path" must hold exactly one "%s", the two update paths exactly one floating-point
// conversion, "History Full Refresh Path" exactly one "%d" and every other value none; a value
// of another form (or not a text) is logged and counts as missing. Values are filled in with
// `PathFormat`, never as printf formats.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kit {
class Thread;
}

namespace tavrin {

// The keys of the path table.
inline constexpr const char* kNodeQueryBaseURLPath = "Node Query Base URL";
inline constexpr const char* kNodeQuerySuffixPath = "Node Query Suffix";
inline constexpr const char* kMetaGlobalPath = "Meta Global Path";
inline constexpr const char* kKeysPath = "Keys Path";
inline constexpr const char* kPrivateKeyPath = "Private Key Path";
inline constexpr const char* kPublicKeyPath = "Public Key Path";
inline constexpr const char* kClientPath = "Client Path";
inline constexpr const char* kClientSymkeyPath = "Client Symkey Path";
inline constexpr const char* kTabsPath = "Tabs Path";
inline constexpr const char* kBookmarksUpdatePath = "Bookmarks Update Path";
inline constexpr const char* kHistoryIncrementalUpdatePath = "History Incremental Update Path";
inline constexpr const char* kHistoryFullRefreshPath = "History Full Refresh Path";
inline constexpr const char* kTOSURLPath = "TOS URL";
inline constexpr const char* kPPURLPath = "PP URL";
inline constexpr const char* kEmailSubmitPath = "Email Submit";

class Riruzoze {
  public:
    // Stops the running sync (cancels its worker thread); nothing when none runs.
    static void cancel();
    // The worker thread of the running sync; empty when none runs.
    static std::shared_ptr<kit::Thread> workerThread();
    static void setWorkerThread(std::shared_ptr<kit::Thread> thread);

    // The path-table value of `key`; nil when the table cannot be read, has no such key, or its
    // value failed the check. Any thread.
    static std::optional<std::string> getURIForKey(std::string_view key);
    // Forgets the table read, so that the next call reads the bundle's file again (tests that
    // switch bundles).
    static void forgetPathTable();
};

}  // namespace tavrin
