/*
 * Runs syncs one at a time on a thread of their own and serves the path table their requests are
 * built from. `restock` publishes a worker under the sync lock and starts its thread;
 * `restockEverything` then sets up the account, runs the tabs, bookmarks and history steps in that
 * order, and leaves through `finish`, which lets the next run start. Each step takes a path from
 * the table, fetches and decrypts the records and makes one call to the store. The run state is
 * guarded by the sync lock and the path table by its own mutex.
 */
#include "Weave/NetworkAndStorage/Riruzoze.h"

#include <map>
#include <mutex>

#include "Weave/NetworkAndStorage/CryptoUtils.h"
#include "Weave/NetworkAndStorage/Fetcher.h"
#include "Weave/NetworkAndStorage/PathFormat.h"
#include "Weave/NetworkAndStorage/SyncCrypto.h"
#include "Weave/NetworkAndStorage/WeaveService.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/Date.h"
#include "kit/foundation/Error.h"
#include "kit/foundation/JSON.h"
#include "kit/foundation/Localization.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/NoDestructor.h"
#include "kit/foundation/PropertyList.h"
#include "kit/foundation/Thread.h"
#include "kit/foundation/WorkerThreads.h"
#include "kit/security/KeychainItem.h"
#include "store/Store.h"

namespace tavrin {

namespace {

// What the sync lock guards besides the flag: the running worker, and the thread of the last run
// started (joined before the next one starts and when the process stops its workers).
struct Runs {
    std::shared_ptr<Riruzoze> current;
    // This outlives `current`: `finish` clears the worker, while the thread stays here until the
    // next `restock` takes it over to join it.
    std::shared_ptr<kit::Thread> lastThread;
};

// The caller must hold the sync lock. The static is created safely on first use, but nothing here
// guards its fields.
Runs& runs() {
    static kit::NoDestructor<Runs> state;
    return *state;
}

// The worker under the lock.
std::shared_ptr<Riruzoze> currentWorker() {
    // The reference is copied under the lock, so the worker stays alive for the caller even if
    // `finish` clears `current` straight afterwards.
    std::lock_guard lock(Riruzoze::syncLock().mutex);
    return runs().current;
}

void showProgress(const char* text) {
    std::string message = kit::localized(text);
    // The message is captured by value because this function does not wait for the main thread to
    // use it.
    WeaveService::performOnMainThread(
        [message](WeaveService& service) { service.changeProgressSpinnersMessage(message); });
}

void refreshViews() {
    WeaveService::performOnMainThread([](WeaveService& service) { service.refreshViews(); });
}

// The path of `key` filled with `arguments`; nil (logged) when the table has no usable value.
std::optional<std::string> formattedPath(const char* key,
                                         const std::vector<PathFormat::Argument>& arguments) {
    auto value = Riruzoze::getURIForKey(key);
    auto path = value ? PathFormat::format(*value, arguments) : std::nullopt;
    if (!path) KIT_LOG("The sync path \"%s\" is missing", key);
    return path;
}

// Once per process: the last run is cancelled and joined when the workers stop.
void registerShutdown() {
    static std::once_flag once;
    // `restock` calls this on each start, and the once flag keeps it to a single shutdown handler.
    std::call_once(once, [] {
        kit::addWorkerShutdown("sync worker", [] {
            Riruzoze::cancel();
            std::shared_ptr<kit::Thread> last;
            {
                auto& sync = Riruzoze::syncLock();
                std::unique_lock lock(sync.mutex);
                // The wait gives up the mutex, which `finish` needs in order to clear the flag.
                // The thread is then joined outside the lock, so that other users of the lock are
                // not held up by it.
                sync.condition.wait(lock, [&] { return !sync.inProgress; });
                last = runs().lastThread;
            }
            if (last) last->join();
        });
    });
}

struct PathTable {
    std::mutex mutex;
    // Without a value the table has not been read, or the read failed; a table that was read but
    // holds no usable entry is an empty map. The transparent comparator lets `find` take a
    // string_view.
    std::optional<std::map<std::string, std::string, std::less<>>> values;
};

PathTable& pathTable() {
    static kit::NoDestructor<PathTable> table;
    return *table;
}

// The conversions each value must hold; none for a key not listed.
PathFormat::Conversions expectedConversions(std::string_view key) {
    // The fields stand in the order texts, integers, doubles, so {0, 0, 1} asks for one
    // floating-point conversion and {0, 1, 0} for one "%d".
    if (key == kNodeQuerySuffixPath || key == kClientPath) return {1, 0, 0};
    if (key == kBookmarksUpdatePath || key == kHistoryIncrementalUpdatePath) return {0, 0, 1};
    if (key == kHistoryFullRefreshPath) return {0, 1, 0};
    return {};
}

// The checked values of the bundle's table; nil (logged) when the file cannot be read.
std::optional<std::map<std::string, std::string, std::less<>>> loadTable() {
    auto path = kit::Bundle::main()->pathForResource("NetworkPaths", "plist");
    if (!path) {
        KIT_LOG("%s", "The bundle holds no \"NetworkPaths.plist\"");
        return std::nullopt;
    }
    auto read = kit::PropertyList::read(*path);
    if (!read.ok()) {
        KIT_LOG("%s", read.error().localizedDescription().c_str());
        return std::nullopt;
    }
    if (!read.value().isDictionary()) {
        KIT_LOG("%s", "The sync path table is not a dictionary.");
        return std::nullopt;
    }
    std::map<std::string, std::string, std::less<>> values;
    for (const auto& [key, value] : read.value().dictionaryValue()) {
        auto text = value.string();
        // A value that is no text and one with an unknown "%" sequence both become nullopt here,
        // so a single test below refuses them.
        auto found = text ? PathFormat::check(*text) : std::nullopt;
        if (!found || *found != expectedConversions(key)) {
            KIT_LOG("Ignoring the sync path \"%s\": its value is not of the expected form",
                    key.c_str());
            // A refused entry leaves the others usable; a later lookup of its key finds nothing.
            continue;
        }
        values.emplace(key, *text);
    }
    return values;
}

}  // namespace

std::optional<std::string> Riruzoze::getURIForKey(std::string_view key) {
    auto& table = pathTable();
    std::lock_guard lock(table.mutex);
    if (!table.values) table.values = loadTable();
    if (!table.values) return std::nullopt;
    auto found = table.values->find(key);
    if (found == table.values->end()) return std::nullopt;
    // The caller gets a copy, which stays valid if `forgetPathTable` drops the map meanwhile.
    return found->second;
}

void Riruzoze::forgetPathTable() {
    auto& table = pathTable();
    std::lock_guard lock(table.mutex);
    table.values.reset();
}

// -- The runs -------------------------------------------------------------------------------------

Riruzoze::SyncLock& Riruzoze::syncLock() {
    static kit::NoDestructor<SyncLock> lock;
    return *lock;
}

void Riruzoze::prepare() {
    auto& sync = syncLock();
    std::lock_guard lock(sync.mutex);
    // A run in progress keeps its flag: clearing it would let a second run start beside it.
    if (!runs().current) sync.inProgress = false;
}

bool Riruzoze::syncInProgress() {
    auto& sync = syncLock();
    std::lock_guard lock(sync.mutex);
    return sync.inProgress;
}

void Riruzoze::restock() {
    registerShutdown();
    auto& sync = syncLock();
    std::shared_ptr<kit::Thread> previous;
    {
        std::lock_guard lock(sync.mutex);
        if (!sync.inProgress) {
            std::string message = kit::localized("connecting");
            // Sent before the worker starts, so that it goes out ahead of the "Authorizing"
            // message of the run.
            WeaveService::performOnMainThread([message](WeaveService& service) {
                service.startProgressSpinnersWithMessage(message);
            });
            auto worker = std::make_shared<Riruzoze>(Passkey{});
            previous = std::move(runs().lastThread);
            // The worker must be published before it starts: its thread holds a bare pointer to
            // it, and `shared_from_this` needs an existing owner. The lock is held throughout, so
            // even a very short run cannot reach the end of `finish` before these fields are set.
            runs().current = worker;
            runs().lastThread = worker->thread_;
            sync.inProgress = true;
            worker->start();
        }
        sync.condition.notify_all();
    }
    // The previous run has cleared its flag and is only returning now.
    if (previous) previous->join();
}

void Riruzoze::cancel() {
    // The worker is marked after the lock is released; the local reference keeps it valid until
    // then.
    if (auto worker = currentWorker()) worker->cancelWorker();
}

bool Riruzoze::isCancelled() {
    auto worker = currentWorker();
    return !worker || worker->isWorkerCancelled();
}

std::shared_ptr<kit::Thread> Riruzoze::workerThread() {
    auto worker = currentWorker();
    return worker ? worker->thread_ : nullptr;
}

void Riruzoze::setWorkerThread(std::shared_ptr<kit::Thread> thread) {
    std::shared_ptr<Riruzoze> worker;
    if (thread) {
        worker = std::make_shared<Riruzoze>(Passkey{});
        // This replaces the thread the constructor made, which was never started. Neither the
        // in-progress flag nor `lastThread` changes, so `syncInProgress` does not report this
        // worker.
        worker->thread_ = std::move(thread);
    }
    std::lock_guard lock(syncLock().mutex);
    runs().current = std::move(worker);
}

// -- One worker -----------------------------------------------------------------------------------

Riruzoze::Riruzoze(Passkey)
    // The worker outlives its thread's body: the current-worker reference keeps it until the run's
    // end step, which takes a reference of its own first.
    : thread_(std::make_shared<kit::Thread>([this] { restockEverything(); })) {
    thread_->setName("sync worker");
}

void Riruzoze::start() {
    thread_->start();
}

void Riruzoze::cancelWorker() {
    if (thread_) thread_->cancel();
}

bool Riruzoze::isWorkerCancelled() const {
    return !thread_ || thread_->isCancelled();
}

void Riruzoze::restockEverything() {
    // Once `finish` has cleared `current`, this can be the last reference, and the worker is then
    // destroyed on its own thread as this function returns. The thread object survives that,
    // because `lastThread` or the `restock` that joins it still holds it.
    auto self = shared_from_this();
    showProgress("Authorizing");
    auto service = gWeaveService.lock();
    // This check runs directly on the sync thread. When there is no service, it is skipped and the
    // run goes on.
    if (service && !service->canConnectToInternet()) {
        CryptoUtils::reportCannotSync(false, kit::localized("No internet connection available"));
        finish();
        return;
    }
    // Dropped so that the rest of the run does not keep the service alive.
    service.reset();
    refreshViews();
    try {
        CryptoUtils::createManager();
        account_ = CryptoUtils::getManager();
        // Marking the worker instead of returning lets the run pass the three checks below and
        // reach `finish`. It also guards the `account_` dereferences, since a missing account
        // always means a marked worker.
        if (!account_ || !account_->updateCluster()) cancelWorker();
        if (account_ && account_->storageVersion() == 5 && account_->privateKey()) {
            cancelWorker();
            CryptoUtils::reportCannotSync(
                true, kit::localized(
                          "Due to a recent update, you need to log in to TavrinBrowser again."));
            finish();
            return;
        }
        if (!isWorkerCancelled()) {
            showProgress("tabs");
            // A wrong phrase throws from here, before the first engine runs, so none of them has
            // touched the store by then.
            if (account_->storageVersion() >= 5) checkCryptoKeys();
            updateTabs();
            refreshViews();
        }
        if (!isWorkerCancelled()) {
            showProgress("Bookmarks");
            updateBookmarks();
            refreshViews();
        }
        if (!isWorkerCancelled()) {
            showProgress("history");
            updateHistory();
            refreshViews();
        }
    } catch (const kit::NamedException& e) {
        cancelWorker();
        KIT_LOG("The sync ended with \"%s\": %s", e.name().c_str(), e.reason().c_str());
        CryptoUtils::reportSyncException(e);
    }
    finish();
}

void Riruzoze::finish() {
    // The stop message goes out before the flag is cleared. In the other order, a new run could
    // send its start message first and then have its spinner stopped by this one.
    WeaveService::performOnMainThread([](WeaveService& service) { service.stopProgressSpinners(); });
    account_.reset();
    auto& sync = syncLock();
    std::lock_guard lock(sync.mutex);
    // `setWorkerThread` may have put another worker in place, and that one must stay.
    if (runs().current.get() == this) runs().current.reset();
    sync.inProgress = false;
    sync.condition.notify_all();
}

std::optional<std::vector<kit::Value>> Riruzoze::fetchRecords(const std::string& path) {
    // `account_` must be set here; `restockEverything` guarantees it by running the engines only
    // while the worker is not marked.
    auto body = Fetcher::getWeaveBasicObject(path, *account_);
    if (!body || body->empty()) return std::nullopt;
    // A cancel that came during the request is noticed here, before the body is parsed.
    if (isWorkerCancelled()) return std::nullopt;
    auto parsed = kit::JSON::parse(body->toString());
    // An empty array is treated like a failed fetch: the caller returns before its store call, so
    // the stored data and timestamp stay as they are.
    if (!parsed.ok() || !parsed.value().isArray() || parsed.value().size() == 0) {
        return std::nullopt;
    }
    return parsed.value().arrayValue();
}

std::optional<Riruzoze::RecordLists> Riruzoze::openRecords(const std::vector<kit::Value>& records,
                                                           const char* failureLog) {
    RecordLists lists;
    for (const auto& record : records) {
        if (isWorkerCancelled()) return std::nullopt;
        auto cleartext = account_->decryptDataObject(record, true);
        if (!cleartext) {
            KIT_LOG("%s", failureLog);
            // One record that does not open costs just that record, unlike in `updateTabs`, where
            // it ends the whole step.
            continue;
        }
        if (cleartext->objectForKey("deleted").boolValue()) {
            lists.removing.push_back(std::move(*cleartext));
            continue;
        }
        // The values of the outer record replace whatever the decrypted content holds under these
        // names.
        cleartext->set("modified", record["modified"]);
        const kit::Value& sortindex = record["sortindex"];
        cleartext->set("sortindex", sortindex.isNumber() ? sortindex : kit::Value(0));
        lists.adding.push_back(std::move(*cleartext));
    }
    // Catches a cancel that came while the last record was being opened.
    if (isWorkerCancelled()) return std::nullopt;
    return lists;
}

void Riruzoze::updateTabs() {
    auto path = getURIForKey(kTabsPath);
    if (!path) {
        KIT_LOG("The sync path \"%s\" is missing", kTabsPath);
        return;
    }
    auto records = fetchRecords(*path);
    if (!records) return;
    kit::Value tabSets = kit::Value::dictionary({});
    for (const auto& record : *records) {
        if (isWorkerCancelled()) return;
        auto cleartext = account_->decryptDataObject(record, true);
        if (!cleartext) {
            KIT_LOG("%s", "tabset was nil");
            // Tabs are all or nothing: one record that does not open ends the step before the
            // store call, and the tabs stored earlier stay.
            return;
        }
        auto id = cleartext->objectForKey("id").string();
        if (id) tabSets.set(*id, *cleartext);
    }
    if (isWorkerCancelled()) return;
    auto store = Store::getStore();
    if (store) store->installTabSetDictionary(tabSets);
}

void Riruzoze::checkCryptoKeys() {
    std::string stored = kit::KeychainItem(kPassphraseItem).objectForKey(kit::KeychainItem::kValueData);
    // A stored phrase that is not of the version 5 form ends the check without an error, as does
    // one that yields no key data. The exception below is raised only when the key download
    // reports failure, and `restockEverything` turns it into an alert.
    if (!CryptoUtils::isVersion5KeyForm(stored)) return;
    auto keyData = CryptoUtils::version5KeyData(stored, "");
    if (!keyData || keyData->empty()) return;
    auto name = account_->accountName();
    if (!account_->downloadKeysWithUsername(name.value_or(""), *keyData)) {
        throw kit::NamedException(kCryptoFail, kit::localized("Incorrect Secret Phrase"));
    }
}

void Riruzoze::updateBookmarks() {
    auto store = Store::getStore();
    if (!store) return;
    // The timestamp limits the request to newer records; at 0, "%.2f" gives "newer=0.00", which
    // asks for everything.
    auto path = formattedPath(kBookmarksUpdatePath, {store->getTimestamp("bookmarks")});
    if (!path) return;
    auto records = fetchRecords(*path);
    if (!records) return;
    auto lists = openRecords(*records,
                             "failed to decrypt bookmark, but private key appears to be ok, "
                             "continuing");
    if (!lists) return;
    store->updateBookmarksAdding(lists->adding, lists->removing);
}

void Riruzoze::updateHistory() {
    auto store = Store::getStore();
    if (!store) return;
    double now = kit::Date::now().timeIntervalSince1970();
    // The limit itself counts as stale: 86399 seconds after a full refresh the fetch is
    // incremental, at 86400 it is full again. A timestamp that lies in the future gives a negative
    // difference and so an incremental fetch.
    bool fullRefresh = !(now - store->getTimestamp("fullhistory") < kFullHistoryInterval);
    // The argument types must match the table: the count is an int for "%d", the timestamp a
    // double for the floating-point conversion. `PathFormat` converts neither into the other.
    auto path = fullRefresh
                    ? formattedPath(kHistoryFullRefreshPath, {maxHistoryItemCount()})
                    : formattedPath(kHistoryIncrementalUpdatePath, {store->getTimestamp("history")});
    if (!path) return;
    auto records = fetchRecords(*path);
    if (!records) return;
    auto lists = openRecords(*records,
                             "failed to decrypt history item, but private key appears to be ok, "
                             "continuing");
    if (!lists) return;
    // The store is told which kind of fetch the lists come from, since a full list and an
    // increment arrive in the same form.
    store->updateHistoryAdding(lists->adding, lists->removing, fullRefresh);
}

}  // namespace tavrin
