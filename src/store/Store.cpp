#include "store/Store.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "kit/data/SQLiteStatement.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/Date.h"
#include "kit/foundation/Error.h"
#include "kit/foundation/FileManager.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/Sandbox.h"

namespace tavrin {

namespace {

// ---- Reading records -------------------------------------------------------------------------
// Records arrive as dictionaries from the visit recorder and from decrypted sync data. A value of
// the wrong kind raises a NamedException, which the writer catches per record: the record is
// logged as malformed and skipped, and the rest of the update goes on.

constexpr const char* kMalformedName = "NSInvalidArgumentException";

const char* kindOf(const kit::Value& value) {
    switch (value.type()) {
        case kit::ValueType::null:
            return "nothing";
        case kit::ValueType::boolean:
        case kit::ValueType::integer:
        case kit::ValueType::real:
            return "a number";
        case kit::ValueType::string:
            return "a string";
        case kit::ValueType::data:
            return "data";
        case kit::ValueType::date:
            return "a date";
        case kit::ValueType::url:
            return "a URL";
        case kit::ValueType::array:
            return "an array";
        case kit::ValueType::dictionary:
            return "a dictionary";
    }
    return "an unknown value";
}

[[noreturn]] void malformed(std::string reason) {
    throw kit::NamedException(kMalformedName, std::move(reason));
}

void requireDictionary(const kit::Value& record) {
    if (!record.isDictionary()) {
        malformed(std::string("the record is ") + kindOf(record) + ", not a dictionary");
    }
}

// Text or nothing: absent and null read alike; any other kind is malformed.
std::optional<std::string> optionalText(const kit::Value& record, const char* key) {
    const kit::Value& value = record[key];
    if (value.isNull()) return std::nullopt;
    if (auto text = value.string()) return text;
    malformed(std::string("\"") + key + "\" holds " + kindOf(value) + " where text belongs");
}

std::string requiredText(const kit::Value& record, const char* key) {
    auto text = optionalText(record, key);
    if (!text) malformed(std::string("the record has no \"") + key + "\"");
    return *text;
}

// An array or nothing: absent and null read alike; any other kind is malformed.
const kit::Value& optionalArray(const kit::Value& record, const char* key) {
    const kit::Value& value = record[key];
    if (!value.isNull() && !value.isArray()) {
        malformed(std::string("\"") + key + "\" holds " + kindOf(value) +
                  " where an array belongs");
    }
    return value;
}

// A number as the platform's doubleValue reads it: numbers and numeric texts; absent gives 0.
double numberValue(const kit::Value& record, const char* key) {
    const kit::Value& value = record[key];
    if (value.isNull()) return 0;
    if (value.isNumber() || value.isString()) return value.doubleValue();
    malformed(std::string("\"") + key + "\" holds " + kindOf(value) + " where a number belongs");
}

// A number as the platform's intValue reads it, bound as a 32-bit integer.
int int32Value(const kit::Value& record, const char* key) {
    const kit::Value& value = record[key];
    if (value.isNull()) return 0;
    if (value.isNumber() || value.isString()) {
        return static_cast<int>(static_cast<std::int32_t>(value.integerValue()));
    }
    malformed(std::string("\"") + key + "\" holds " + kindOf(value) + " where a number belongs");
}

// The one line a skipped record leaves in the log; `kind` names what it was ("bookmark").
void logMalformed(const char* kind, const kit::NamedException& e) {
    KIT_LOG("Malformed %s data: %s, %s", kind, e.name().c_str(), e.reason().c_str());
}

double now1970() {
    return kit::Date::now().timeIntervalSince1970();
}

std::mutex& sharedStoreMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<Store>& sharedStore() {
    static std::shared_ptr<Store> store;
    return store;
}

// ---- Folder order ----------------------------------------------------------------------------
// A folder's children name their predecessors; a child whose predecessor is not another child of
// the folder starts a chain, and each chain is followed successor by successor. When two children
// name the same predecessor the one visited last takes the slot; entries that lost it, or that
// form a loop among themselves only, are left out. Only bookmarks and folders are listed.
std::vector<BookmarkEntry> sortFolderBookmarks(const std::vector<BookmarkEntry>& children) {
    std::unordered_map<std::string_view, std::size_t> indexById;
    for (std::size_t i = 0; i < children.size(); ++i) indexById[children[i].id] = i;

    std::unordered_map<std::string_view, std::size_t> successorOf;
    std::vector<std::size_t> chainStarts;
    for (std::size_t i = 0; i < children.size(); ++i) {
        auto predecessor = indexById.find(children[i].predecessorid);
        if (predecessor != indexById.end() && predecessor->second != i) {
            successorOf[children[i].predecessorid] = i;
        } else {
            chainStarts.push_back(i);
        }
    }

    std::vector<BookmarkEntry> ordered;
    std::vector<bool> visited(children.size(), false);
    for (std::size_t start : chainStarts) {
        for (std::size_t at = start; !visited[at];) {
            visited[at] = true;
            const BookmarkEntry& entry = children[at];
            if (entry.type == "bookmark" || entry.type == "folder") ordered.push_back(entry);
            auto next = successorOf.find(entry.id);
            if (next == successorOf.end()) break;
            at = next->second;
        }
    }
    return ordered;
}

}  // namespace

// ---- Transactions ----------------------------------------------------------------------------
// Every update is all or nothing (kit::SQLiteTransaction): when a statement in it fails, the whole
// update is rolled back, so its records stay unwritten and its timestamp stays where it was.
// Without an open transaction nothing is written at all, because single statements could not be
// undone.

// Runs `deleteSQL`, which empties a table, within the update; a failure fails the update.
// `table` names the table in the log.
void Store::deleteAllRows(kit::SQLiteDatabase& db, kit::SQLiteTransaction& transaction,
                          const char* deleteSQL, const char* table) {
    kit::SQLiteStatement statement(db, deleteSQL);
    if (!statement.ok()) {
        KIT_LOG("Could not prepare statement!");
        transaction.fail();
    } else if (statement.step() != SQLITE_DONE) {
        KIT_LOG("failed to delete %s", table);
        transaction.fail();
    }
}

// Runs `deleteSQL` (which deletes the row with id ?1) for the id of each record, within the
// update: a malformed record is logged and skipped, a failed statement fails the update.
// `statementKind` and `recordKind` name the statement and the record in the log.
void Store::deleteRecords(kit::SQLiteDatabase& db, kit::SQLiteTransaction& transaction,
                          const std::vector<kit::Value>& records, const char* deleteSQL,
                          const char* statementKind, const char* recordKind) {
    kit::SQLiteStatement statement(db, deleteSQL);
    if (!statement.ok()) {
        KIT_LOG("Could not prepare %s deletion statement", statementKind);
        transaction.fail();
    }
    for (const auto& record : records) {
        if (transaction.failed()) break;
        std::string id;
        try {
            requireDictionary(record);
            id = requiredText(record, "id");
        } catch (const kit::NamedException& e) {
            logMalformed(recordKind, e);
            continue;
        }
        statement.bind(1, std::string_view(id));
        if (statement.step() != SQLITE_DONE) {
            KIT_LOG("Could not remove %s from db", recordKind);
            transaction.fail();
        }
        statement.reset();
    }
}

// ---- Opening and dropping --------------------------------------------------------------------

std::shared_ptr<Store> Store::getStore() {
    std::lock_guard lock(sharedStoreMutex());
    auto& store = sharedStore();
    if (!store) store = openStore(storePath(), templatePath());
    return store;
}

void Store::deleteStore() {
    std::lock_guard lock(sharedStoreMutex());
    auto dropped = std::exchange(sharedStore(), nullptr);
    // Another thread may still hold the dropped store: close its connection first (after any
    // operation it is running), so nothing writes into the deleted file or its journal, which a
    // new store at the same path would otherwise meet.
    if (dropped) dropped->close();
    const std::string path = dropped ? dropped->path() : storePath();
    auto files = kit::FileManager::defaultManager();
    kit::Error error(kit::kCocoaErrorDomain, 0);
    if (!files->removeItemAtPath(path, &error)) {
        KIT_LOG("database delete failed: %s", error.localizedDescription().c_str());
    }
    const std::string journal = path + "-journal";
    if (files->fileExistsAtPath(journal)) files->removeItemAtPath(journal);
}

std::string Store::storePath() {
    auto caches = kit::Sandbox::searchPathForDirectories(kit::SearchPathDirectory::caches);
    return (caches.empty() ? kit::Sandbox::cachesDirectory() : caches.front()) + "/" + kFileName;
}

std::string Store::templatePath() {
    return kit::Bundle::main()->pathForResource("ffhomeDB", "sq3").value_or(std::string());
}

namespace {

// Copies the bundle's template to `path` as the app's own private file; false (logged) when it
// cannot.
bool copyTemplate(const std::string& templateFile, const std::string& path) {
    auto files = kit::FileManager::defaultManager();
    kit::Error copyError = kit::Error::withDescription(
        kit::kCocoaErrorDomain, 260, "The app bundle holds no ffhomeDB.sq3 template.");
    if (templateFile.empty() || !files->copyItemAtPath(templateFile, path, &copyError)) {
        KIT_LOG("Could not create database!");
        KIT_LOG("%s", copyError.localizedDescription().c_str());
        return false;
    }
    files->setProtection(kit::NSFileProtectionCompleteUnlessOpen, path);
    // The copy keeps the template's mode; the app's files in Library are its owner's only (SQLite
    // gives its journal the same mode).
    if (kit::Sandbox::isInLibrary(path)) files->setPosixPermissions(0600, path);
    return true;
}

// A sound SQLite file is still no history store without its tables (an empty file opens as an
// empty database, and every write into it would fail).
std::optional<std::string> lacksTheStoresTables(kit::SQLiteDatabase& db) {
    kit::SQLiteStatement statement(
        db,
        "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN "
        "('tabs', 'history', 'bookmarks', 'timestamps')");
    if (!statement.ok() || statement.step() != SQLITE_ROW) return db.errorMessage();
    if (statement.int64Value(0) != 4) return std::string("it lacks the history store's tables");
    return std::nullopt;
}

}  // namespace

std::shared_ptr<Store> Store::openStore(const std::string& path, const std::string& templateFile) {
    auto files = kit::FileManager::defaultManager();
    if (!files->fileExistsAtPath(path) && !copyTemplate(templateFile, path)) return nullptr;
    // An unusable file (garbage, damaged, empty) is kept aside and the store starts again from the
    // template, rather than failing every write or leaving the app without history for good.
    std::string error;
    auto database = kit::SQLiteDatabase::openMovingAsideUnusable(
        path, lacksTheStoresTables,
        [&templateFile](const std::string& fresh) {
            KIT_LOG("The history store %s was unusable: starting again from the app's template",
                    fresh.c_str());
            return copyTemplate(templateFile, fresh);
        },
        &error);
    if (!database) {
        KIT_LOG("Could not open database!");
        KIT_LOG("%s: %s", path.c_str(), error.c_str());
        return nullptr;
    }
    auto store = std::make_shared<Store>(std::move(*database), path);
    std::lock_guard lock(store->databaseMutex_);
    store->loadTabs();
    store->loadHistory();
    store->loadBookmarks();
    return store;
}

Store::Store(kit::SQLiteDatabase database, std::string path)
    : path_(std::move(path)),
      database_(std::move(database)),
      tabs_(std::make_shared<const std::vector<TabGroup>>()),
      history_(std::make_shared<const std::vector<HistoryEntry>>()),
      bookmarkListSortedByFrecency_(std::make_shared<const std::vector<BookmarkEntry>>()),
      hierarchicalBookmarks_(std::make_shared<const FolderMap>()) {}

Store::~Store() = default;

void Store::close() {
    std::lock_guard lock(databaseMutex_);
    database_.reset();
}

// ---- Readers ---------------------------------------------------------------------------------

Store::TabList Store::getTabs() const {
    std::lock_guard lock(listsMutex_);
    return tabs_;
}

Store::HistoryList Store::getHistory() const {
    std::lock_guard lock(listsMutex_);
    return history_;
}

Store::BookmarkList Store::getBookmarks() const {
    std::lock_guard lock(listsMutex_);
    return bookmarkListSortedByFrecency_;
}

Store::BookmarkList Store::getBookmarksWithParent(const std::string& folderId) const {
    std::shared_ptr<const FolderMap> folders;
    {
        std::lock_guard lock(listsMutex_);
        folders = hierarchicalBookmarks_;
    }
    auto folder = folders->find(folderId);
    if (folder == folders->end()) return std::make_shared<const std::vector<BookmarkEntry>>();
    // Shares ownership of the whole map, which no writer changes once it is published.
    return BookmarkList(folders, &folder->second);
}

double Store::getTimestamp(const std::string& type) {
    std::lock_guard lock(databaseMutex_);
    if (!database_) return 0;
    kit::SQLiteStatement statement(*database_, "SELECT timestamp FROM timestamps WHERE type = ?");
    if (!statement.ok()) {
        KIT_LOG("getTimestamp (%s) prepare: %s", type.c_str(), database_->errorMessage().c_str());
        return 0;
    }
    statement.bind(1, std::string_view(type));
    if (statement.step() != SQLITE_ROW) {
        KIT_LOG("getTimestamp (%s) step: %s", type.c_str(), database_->errorMessage().c_str());
        return 0;
    }
    return statement.doubleValue(0);
}

// ---- Writers ---------------------------------------------------------------------------------

bool Store::storeTimestamp(const char* type) {
    kit::SQLiteStatement statement(
        *database_, "INSERT OR REPLACE INTO timestamps ('timestamp', 'type') VALUES (?, ?)");
    if (!statement.ok()) {
        KIT_LOG("Could not prepare timestamp statement (%s): %s", type,
                database_->errorMessage().c_str());
        return false;
    }
    statement.bind(1, now1970());
    statement.bind(2, std::string_view(type));
    int rc = statement.step();
    if (rc != SQLITE_DONE) {
        KIT_LOG("Could not store timestamp (%s): %d", type, rc);
        return false;
    }
    return true;
}

void Store::updateHistoryAdding(const std::vector<HistoryItem>& adding,
                                const std::vector<kit::Value>& removing, bool fullRefresh) {
    std::lock_guard lock(databaseMutex_);
    if (!database_) return;
    kit::SQLiteDatabase& db = *database_;
    kit::SQLiteTransaction transaction(db);
    if (!transaction.isOpen()) return;

    if (fullRefresh) {
        deleteAllRows(db, transaction, "DELETE FROM history", "history");
    } else if (!removing.empty()) {
        deleteRecords(db, transaction, removing, "DELETE FROM history where id = ?", "history",
                      "history item");
    }

    if (!transaction.failed() && !adding.empty()) {
        kit::SQLiteStatement statement(
            db,
            "INSERT OR REPLACE INTO history ('id', 'url', 'title', 'favicon', 'modified', "
            "'sortindex') VALUES (?, ?, ?, ?, ?, ?)");
        if (!statement.ok()) {
            KIT_LOG("Could not prepare history item statement");
            transaction.fail();
        }
        for (const auto& item : adding) {
            if (transaction.failed()) break;
            std::string id;
            std::optional<std::string> url, title;
            double modified = 0;
            int sortindex = 0;
            try {
                requireDictionary(item);
                id = requiredText(item, "id");
                url = optionalText(item, "histUri");
                title = optionalText(item, "title");
                if (!title) title = url;
                modified = numberValue(item, "modified");
                sortindex = int32Value(item, "sortindex");
            } catch (const kit::NamedException& e) {
                logMalformed("history item", e);
                continue;
            }
            statement.bind(1, std::string_view(id));
            statement.bind(2, url);
            statement.bind(3, title);
            statement.bind(4, std::string_view(""));
            statement.bind(5, modified);
            statement.bindInt(6, sortindex);
            int rc = statement.step();
            if (rc != SQLITE_DONE) {
                KIT_LOG("Error storing history item: %d)", rc);
                transaction.fail();
            }
            statement.reset();
        }
    }

    if (!transaction.failed()) {
        if (fullRefresh && !storeTimestamp("fullhistory")) transaction.fail();
        if (!transaction.failed() && !storeTimestamp("history")) transaction.fail();
    }
    if (transaction.commit()) loadHistory();
}

void Store::updateBookmarksAdding(const std::vector<BookmarkRecord>& adding,
                                  const std::vector<kit::Value>& removing) {
    std::lock_guard lock(databaseMutex_);
    if (!database_) return;
    kit::SQLiteDatabase& db = *database_;
    kit::SQLiteTransaction transaction(db);
    if (!transaction.isOpen()) return;

    if (!removing.empty()) {
        deleteRecords(db, transaction, removing, "DELETE FROM bookmarks where id = ?", "bookmark",
                      "bookmark");
    }

    // The children arrays of the folders that were stored, applied after every record is in.
    std::vector<std::vector<std::string>> folderChildren;
    if (!transaction.failed() && !adding.empty()) {
        kit::SQLiteStatement statement(
            db,
            "INSERT OR REPLACE INTO bookmarks ('id', 'url', 'title', 'favicon', 'type', "
            "'parentid', 'predecessorid', 'description', 'modified', 'sortindex') VALUES (?, ?, "
            "?, ?, ?, ?, ?, ?, ?, ?)");
        if (!statement.ok()) {
            KIT_LOG("Could not prepare statement!");
            transaction.fail();
        }
        for (const auto& record : adding) {
            if (transaction.failed()) break;
            std::string id, url, title, predecessorid, description;
            std::optional<std::string> type, parentid;
            double modified = 0;
            int sortindex = 0;
            std::optional<std::vector<std::string>> children;
            try {
                requireDictionary(record);
                id = requiredText(record, "id");
                url = optionalText(record, "bmkUri").value_or("");
                title = optionalText(record, "title").value_or(url);
                type = optionalText(record, "type");
                parentid = optionalText(record, "parentid");
                predecessorid = optionalText(record, "predecessorid").value_or("");
                description = optionalText(record, "description").value_or("");
                modified = numberValue(record, "modified");
                sortindex = int32Value(record, "sortindex");
                const kit::Value* list =
                    type == "folder" ? &optionalArray(record, "children") : nullptr;
                if (list && !list->isNull()) {
                    children.emplace();
                    for (const auto& child : list->arrayValue()) {
                        auto childId = child.string();
                        if (!childId) {
                            malformed(std::string("\"children\" holds ") + kindOf(child) +
                                      " where an id belongs");
                        }
                        children->push_back(*childId);
                    }
                }
            } catch (const kit::NamedException& e) {
                logMalformed("bookmark", e);
                continue;
            }
            statement.bind(1, std::string_view(id));
            statement.bind(2, std::string_view(url));
            statement.bind(3, std::string_view(title));
            statement.bind(4, std::string_view(""));
            statement.bind(5, type);
            statement.bind(6, parentid);
            statement.bind(7, std::string_view(predecessorid));
            statement.bind(8, std::string_view(description));
            statement.bind(9, modified);
            statement.bindInt(10, sortindex);
            int stepResult = statement.step();
            int resetResult = statement.reset();
            if (stepResult != SQLITE_DONE) {
                KIT_LOG("Error storing bookmark: %d  %d)", stepResult, resetResult);
                transaction.fail();
            } else if (children) {
                folderChildren.push_back(std::move(*children));
            }
        }
    }

    if (!transaction.failed() && !folderChildren.empty()) {
        static const char* const kOrderSQL = "UPDATE bookmarks SET predecessorid = ? where id = ?";
        kit::SQLiteStatement statement(db, kOrderSQL);
        if (!statement.ok()) {
            KIT_LOG("Could not prepare statement: %s", kOrderSQL);
            transaction.fail();
        }
        for (const auto& children : folderChildren) {
            for (std::size_t i = 0; i < children.size() && !transaction.failed(); ++i) {
                statement.bind(1, std::string_view(i == 0 ? std::string() : children[i - 1]));
                statement.bind(2, std::string_view(children[i]));
                if (statement.step() != SQLITE_DONE) {
                    KIT_LOG("sqlite3_step failed: %s", db.errorMessage().c_str());
                    transaction.fail();
                }
                statement.reset();
            }
        }
    }

    if (!transaction.failed() && !storeTimestamp("bookmarks")) transaction.fail();
    if (transaction.commit()) loadBookmarks();
}

bool Store::installTabSetDictionary(const kit::Value& tabSets) {
    std::lock_guard lock(databaseMutex_);
    if (!database_) return true;
    kit::SQLiteDatabase& db = *database_;
    kit::SQLiteTransaction transaction(db);
    if (!transaction.isOpen()) return true;

    deleteAllRows(db, transaction, "DELETE FROM tabs", "tabs");

    if (!transaction.failed()) {
        kit::SQLiteStatement statement(
            db,
            "INSERT OR REPLACE INTO tabs ('url', 'title', 'favicon', 'client', 'modified', "
            "'sortindex') VALUES (?, ?, ?, ?, ?, ?)");
        if (!statement.ok()) {
            KIT_LOG("Could not prepare statement tab insertion statement");
            transaction.fail();
        }
        for (const auto& [clientId, tabSet] : tabSets.dictionaryValue()) {
            if (transaction.failed()) break;
            std::optional<std::string> client;
            const kit::Value* tabs = nullptr;
            try {
                requireDictionary(tabSet);
                client = optionalText(tabSet, "clientName");
                tabs = &optionalArray(tabSet, "tabs");
            } catch (const kit::NamedException& e) {
                logMalformed("tab", e);
                continue;
            }
            for (const auto& tab : tabs->arrayValue()) {
                if (transaction.failed()) break;
                std::string url;
                std::optional<std::string> title;
                double lastUsed = 0;
                try {
                    requireDictionary(tab);
                    const kit::Value& history = tab["urlHistory"];
                    if (!history.isArray() || history.size() == 0) {
                        malformed(std::string("\"urlHistory\" holds ") + kindOf(history) +
                                  " where a non-empty array belongs");
                    }
                    auto first = history[0].string();
                    if (!first) {
                        malformed(std::string("\"urlHistory\" starts with ") + kindOf(history[0]) +
                                  " where an address belongs");
                    }
                    url = *first;
                    title = optionalText(tab, "title");
                    if (!title) title = url;
                    lastUsed = numberValue(tab, "lastUsed");
                } catch (const kit::NamedException& e) {
                    logMalformed("tab", e);
                    continue;
                }
                statement.bind(1, std::string_view(url));
                statement.bind(2, title);
                statement.bind(3, std::string_view(""));
                statement.bind(4, client);
                statement.bind(5, lastUsed);
                statement.bindInt(6, 2200);
                int rc = statement.step();
                if (rc != SQLITE_DONE) {
                    KIT_LOG("Error storing tab: %d)", rc);
                    transaction.fail();
                }
                statement.reset();
            }
        }
    }

    if (transaction.commit()) loadTabs();
    return true;
}

void Store::deleteURLHistory(const std::string& url) {
    std::lock_guard lock(databaseMutex_);
    if (!database_) return;
    kit::SQLiteStatement statement(*database_, "DELETE FROM history WHERE url=?");
    if (!statement.ok()) {
        KIT_LOG("Could not prepare statement!");
    } else {
        statement.bind(1, std::string_view(url));
        if (statement.step() != SQLITE_DONE) KIT_LOG("failed to delete history");
    }
    loadHistory();
}

// ---- Loaders (called with the database lock held) --------------------------------------------

void Store::loadTabs() {
    kit::SQLiteStatement statement(*database_, "SELECT * FROM tabs");
    if (!statement.ok()) {
        KIT_LOG("Could not read the synced tabs: %s", database_->errorMessage().c_str());
        return;  // the list stays as it was
    }
    std::vector<TabGroup> groups;
    std::unordered_map<std::string, std::size_t> groupByClient;
    int rc;
    while ((rc = statement.step()) == SQLITE_ROW) {
        std::string client = statement.textOrEmpty(3);
        auto [slot, isNew] = groupByClient.try_emplace(client, groups.size());
        if (isNew) groups.push_back(TabGroup{client, {}});
        groups[slot->second].tabs.push_back(TabGroup::Tab{
            statement.textOrEmpty(1), statement.textOrEmpty(0), statement.doubleValue(5)});
    }
    if (rc != SQLITE_DONE) {
        KIT_LOG("Could not read the synced tabs: %s", database_->errorMessage().c_str());
    }
    auto list = std::make_shared<const std::vector<TabGroup>>(std::move(groups));
    std::lock_guard lock(listsMutex_);
    tabs_ = std::move(list);
}

void Store::loadHistory() {
    std::vector<HistoryEntry> entries;
    kit::SQLiteStatement statement(*database_, "SELECT * FROM history");
    if (!statement.ok()) {
        KIT_LOG("Could not read the history: %s", database_->errorMessage().c_str());
    } else {
        int rc;
        while ((rc = statement.step()) == SQLITE_ROW) {
            entries.push_back(HistoryEntry{statement.textOrEmpty(0), statement.textOrEmpty(1),
                                           statement.textOrEmpty(2), statement.int64Value(5)});
        }
        if (rc != SQLITE_DONE) {
            KIT_LOG("Could not read the history: %s", database_->errorMessage().c_str());
        }
        std::stable_sort(
            entries.begin(), entries.end(),
            [](const HistoryEntry& a, const HistoryEntry& b) { return a.sortindex > b.sortindex; });
    }
    auto list = std::make_shared<const std::vector<HistoryEntry>>(std::move(entries));
    std::lock_guard lock(listsMutex_);
    history_ = std::move(list);
}

void Store::loadBookmarks() {
    std::vector<BookmarkEntry> flat;
    // Per folder: its children in query order, one per id (a later row with the same id wins).
    std::map<std::string, std::vector<BookmarkEntry>, std::less<>> children;
    std::map<std::string, std::unordered_map<std::string, std::size_t>, std::less<>> childSlots;
    FolderMap folders;

    kit::SQLiteStatement statement(*database_, "SELECT * FROM bookmarks");
    if (!statement.ok()) {
        KIT_LOG("Could not read the bookmarks: %s", database_->errorMessage().c_str());
    } else {
        int rc;
        int row = 0;
        while ((rc = statement.step()) == SQLITE_ROW) {
            ++row;
            BookmarkEntry entry;
            entry.id = statement.textOrEmpty(0);
            entry.url = statement.textOrEmpty(1);
            entry.title = statement.textOrEmpty(2);
            entry.type = statement.textOrEmpty(4);
            entry.parentid = statement.textOrEmpty(5);
            entry.predecessorid = statement.text(6).value_or("HEAD_" + std::to_string(row));
            entry.sortindex = statement.doubleValue(9);
            if (entry.type == "bookmark") flat.push_back(entry);
            auto& folder = children[entry.parentid];
            auto [slot, isNew] = childSlots[entry.parentid].try_emplace(entry.id, folder.size());
            if (isNew) {
                folder.push_back(std::move(entry));
            } else {
                folder[slot->second] = std::move(entry);
            }
        }
        if (rc != SQLITE_DONE) {
            KIT_LOG("Could not read the bookmarks: %s", database_->errorMessage().c_str());
        }
        for (auto& [folderId, entries] : children) {
            folders.emplace(folderId, sortFolderBookmarks(entries));
        }
        std::stable_sort(flat.begin(), flat.end(),
                         [](const BookmarkEntry& a, const BookmarkEntry& b) {
                             return a.sortindex > b.sortindex;
                         });
    }
    auto list = std::make_shared<const std::vector<BookmarkEntry>>(std::move(flat));
    auto map = std::make_shared<const FolderMap>(std::move(folders));
    std::lock_guard lock(listsMutex_);
    bookmarkListSortedByFrecency_ = std::move(list);
    hierarchicalBookmarks_ = std::move(map);
}

}  // namespace tavrin
