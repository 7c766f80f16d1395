#pragma once

// The sync worker: the thread that runs one sync against the sync service, and the table of the
// service's paths ("NetworkPaths.plist" in the bundle) that every sync request is built from.
//
// `restock` (main thread) starts a run unless one is in progress: the run's own thread makes sure
// an account exists, then brings in the tabs, the bookmarks and the history, opens each record
// and hands the results to the history store, one store call per engine. Progress, failures and
// "refresh the views" go to `gWeaveService` on the main thread, never waited for; the last thing a
// run sends is always `stopProgressSpinners`. `cancel` marks the running worker's thread; the run
// looks before each engine, after each fetch and before each record, and then stops without
// touching the store for that engine. A fetch already under way finishes or times out first.
//
// The sync lock guards the in-progress flag and the current worker: `restock`, `cancel` and
// `isCancelled` read the worker under it, and the run clears it under it before it clears the
// flag and signals, so a caller never reaches a worker that is being freed; the sign-out waits on
// the condition for the flag to clear. A run holds its own reference to the account while it
// runs, so discarding the shared account meanwhile frees nothing under it.
//
// The path table is read once, by the first caller of `getURIForKey` on whatever thread (two
// sync threads may ask at once; a lock makes one read). A file that cannot be read is logged and
// read again at the next call. Each value is checked as it is loaded: "Node Query Suffix" and
// "Client Path" must hold exactly one "%s", the two update paths exactly one floating-point
// conversion, "History Full Refresh Path" exactly one "%d" and every other value none; a value
// of another form (or not a text) is logged and counts as missing. Values are filled in with
// `PathFormat`, never as printf formats.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/foundation/Value.h"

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

class CryptoUtils;

class Riruzoze : public std::enable_shared_from_this<Riruzoze> {
  public:
    // The lock that guards the flag (and the current worker); the sign-out waits on `condition`
    // until `inProgress` is false, holding `mutex`.
    struct SyncLock {
        std::mutex mutex;
        std::condition_variable condition;
        bool inProgress = false;
    };

    static constexpr int kMaxHistoryItemCount = 2000;
    static constexpr int kMaxBookmarkCount = 100000;
    // Seconds a full history refresh stays fresh; within them history is fetched incrementally.
    static constexpr double kFullHistoryInterval = 86400;

    // Makes the sync lock and clears the flag (unless a run is in progress).
    static void prepare();
    // The sync lock, made (flag cleared) on first use.
    static SyncLock& syncLock();
    static bool syncInProgress();
    // Starts a run unless one is in progress. Main thread.
    static void restock();
    // Marks the running worker cancelled; nothing when none runs. Any thread.
    static void cancel();
    // Whether the running worker is marked cancelled; true when none runs.
    static bool isCancelled();
    // The thread of the running worker; empty when none runs.
    static std::shared_ptr<kit::Thread> workerThread();
    // Makes a worker of `thread` (not a run: nothing is started) the current one, or clears it;
    // for tests of the callers of `cancel`.
    static void setWorkerThread(std::shared_ptr<kit::Thread> thread);

    // -- One worker ----------------------------------------------------------------------------

    struct Passkey {};
    // A worker with its thread made, not started.
    explicit Riruzoze(Passkey);
    Riruzoze(const Riruzoze&) = delete;
    Riruzoze& operator=(const Riruzoze&) = delete;

    void start();
    void cancelWorker();
    // Whether the thread is marked; true when there is no thread.
    bool isWorkerCancelled() const;

    // The thread's entry: one run, ending with the end step whatever happens.
    void restockEverything();
    // The engines and the key check; they may raise the sync exceptions.
    void updateTabs();
    void checkCryptoKeys();
    void updateBookmarks();
    void updateHistory();

    static int maxHistoryItemCount() { return kMaxHistoryItemCount; }
    static int maxBookmarkCount() { return kMaxBookmarkCount; }

    // The worker's lists of one collection's records: the cleartexts to add, with "modified"
    // and "sortindex" from the record (0 when it has none), and those marked "deleted" as they
    // are. Nil when the run was cancelled before the last record.
    struct RecordLists {
        std::vector<kit::Value> adding;
        std::vector<kit::Value> removing;
    };

    // The path-table value of `key`; nil when the table cannot be read, has no such key, or its
    // value failed the check. Any thread.
    static std::optional<std::string> getURIForKey(std::string_view key);
    // Forgets the table read, so that the next call reads the bundle's file again (tests that
    // switch bundles).
    static void forgetPathTable();

  private:
    // The records of a GET of `path`; nil when there is no body, the worker is cancelled, the
    // body is no JSON array or an empty one.
    std::optional<std::vector<kit::Value>> fetchRecords(const std::string& path);
    // Opens each record into the two lists; nil when cancelled on the way.
    std::optional<RecordLists> openRecords(const std::vector<kit::Value>& records,
                                           const char* failureLog);
    // The end step: the stop message, the current worker cleared, the flag cleared, signalled.
    void finish();

    std::shared_ptr<kit::Thread> thread_;
    // The account of this run, held for as long as it runs.
    std::shared_ptr<CryptoUtils> account_;
};

}  // namespace tavrin
