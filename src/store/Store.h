#pragma once

// The history store: browsing history and what the sync client brings in.
//
// One SQLite file, "ffhomeDB.sq3" in Library/Caches, copied from the app bundle's template on
// first use, with the tables tabs, history, bookmarks and timestamps. Besides the file the store
// keeps ready-made lists that readers take without touching SQLite: the synced tabs grouped by
// client, the history by rank, the bookmarks by rank, and each folder's children in folder order.
// Every write runs as one transaction and then rebuilds the lists it touched; a write in which a
// statement fails is rolled back as a whole (its timestamp is not advanced either, so a sync
// fetches those records again). Records of the wrong shape are skipped and logged.
//
// Threads: the visit recorder's queue, the sync worker, the suggestion threads and the main thread
// all call it. Operations on the one connection run one at a time behind the store's lock; the
// lists are handed out as immutable snapshots, so a reader's list never changes under it when a
// later write replaces the store's own. The shared store is owned jointly: `deleteStore` drops
// and closes it while another thread may still hold it, and that holder's later calls do nothing.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kit/data/SQLiteDatabase.h"
#include "kit/data/SQLiteTransaction.h"
#include "kit/foundation/Value.h"
#include "store/BookmarkEntry.h"
#include "store/BookmarkRecord.h"
#include "store/HistoryEntry.h"
#include "store/HistoryItem.h"
#include "store/TabGroup.h"
#include "store/TabSet.h"

namespace tavrin {

class Store {
  public:
    using TabList = std::shared_ptr<const std::vector<TabGroup>>;
    using HistoryList = std::shared_ptr<const std::vector<HistoryEntry>>;
    using BookmarkList = std::shared_ptr<const std::vector<BookmarkEntry>>;

    // The file name of the store and of its template.
    static constexpr const char* kFileName = "ffhomeDB.sq3";

    // The shared store, created on first use; empty when it cannot be (the next call tries again).
    static std::shared_ptr<Store> getStore();
    // Drops and closes the shared store and deletes its file.
    static void deleteStore();
    // Library/Caches/ffhomeDB.sq3 of the current sandbox.
    static std::string storePath();
    // The template in the app bundle; empty when the bundle has none.
    static std::string templatePath();
    // Opens the store at `path`, copying `templateFile` there first when no file exists; empty
    // when it cannot. getStore uses it with the two paths above.
    static std::shared_ptr<Store> openStore(const std::string& path,
                                            const std::string& templateFile);

    Store(kit::SQLiteDatabase database, std::string path);
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // The synced tabs, one group per client name, in no defined order.
    TabList getTabs() const;
    // The history, highest sortindex first.
    HistoryList getHistory() const;
    // The entries of type "bookmark", highest sortindex first.
    BookmarkList getBookmarks() const;
    // The ordered children (bookmarks and folders) of a folder; empty when no folder has that id.
    BookmarkList getBookmarksWithParent(const std::string& folderId) const;
    // The stored time of "bookmarks", "history" or "fullhistory" in seconds since 1970; 0 if none.
    double getTimestamp(const std::string& type);

    // Removes (or, with fullRefresh, empties) history, stores `adding`, and records the
    // "history" timestamp (and "fullhistory" with fullRefresh); then rebuilds the history list.
    void updateHistoryAdding(const std::vector<HistoryItem>& adding,
                             const std::vector<kit::Value>& removing, bool fullRefresh);
    // Removes, stores, applies each added folder's "children" order, records the "bookmarks"
    // timestamp; then rebuilds the bookmark lists.
    void updateBookmarksAdding(const std::vector<BookmarkRecord>& adding,
                               const std::vector<kit::Value>& removing);
    // Replaces every stored tab with the tabs of the dictionary (client id to TabSet); then
    // rebuilds the tab list. Answers true.
    bool installTabSetDictionary(const kit::Value& tabSets);
    // Deletes every history row with exactly this address; then rebuilds the history list.
    void deleteURLHistory(const std::string& url);

    // The file this store works on.
    const std::string& path() const { return path_; }

  private:
    using FolderMap = std::map<std::string, std::vector<BookmarkEntry>, std::less<>>;

    // Closes the connection; later operations do nothing. Used when the store is dropped.
    void close();
    bool storeTimestamp(const char* type);
    // Empties a table within an update.
    static void deleteAllRows(kit::SQLiteDatabase& db, kit::SQLiteTransaction& transaction,
                              const char* deleteSQL, const char* table);
    // Deletes the rows the records name by id within an update.
    static void deleteRecords(kit::SQLiteDatabase& db, kit::SQLiteTransaction& transaction,
                              const std::vector<kit::Value>& records, const char* deleteSQL,
                              const char* statementKind, const char* recordKind);
    void loadTabs();
    void loadHistory();
    void loadBookmarks();

    const std::string path_;

    // One operation at a time on the connection.
    mutable std::mutex databaseMutex_;
    std::optional<kit::SQLiteDatabase> database_;

    // Guards only the snapshot pointers, so readers never wait for a long write.
    mutable std::mutex listsMutex_;
    TabList tabs_;
    HistoryList history_;
    BookmarkList bookmarkListSortedByFrecency_;
    std::shared_ptr<const FolderMap> hierarchicalBookmarks_;
};

}  // namespace tavrin
