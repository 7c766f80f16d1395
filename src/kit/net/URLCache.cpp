/*
 * Keeps GET responses in a memory map with a recency list and in an SQLite table, both under the
 * key from keyFor. A store writes to memory and then to disk; a lookup tries memory first, then
 * rebuilds the response from its row. The database opens on first need, so openDisk must succeed
 * before lookups and stores use db_. One mutex guards both parts and the capacities; lookup,
 * trimMemory, trimDisk and openDisk take no lock themselves and rely on the caller holding it.
 */
#include "kit/net/URLCache.h"

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>

#include "kit/data/SQLiteDatabase.h"
#include "kit/data/SQLiteStatement.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/NoDestructor.h"
#include "kit/foundation/PropertyList.h"
#include "kit/foundation/Sandbox.h"
#include "kit/foundation/Strings.h"
#include "kit/net/HTTPURLResponse.h"

namespace kit {

namespace {

// The size column holds the size charged against the capacity, not the blob's length, so usage can
// be summed without reading bodies. With WAL, synchronous=NORMAL may lose the latest commits on a
// power cut but keeps the file consistent, which is enough for a cache.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS responses ("
    " key TEXT PRIMARY KEY, url TEXT NOT NULL, is_http INTEGER NOT NULL, status INTEGER,"
    " version TEXT, headers TEXT, mime TEXT, length INTEGER, encoding TEXT, data BLOB,"
    " stored_at REAL NOT NULL, size INTEGER NOT NULL, user_info BLOB);"
    "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;";

// This mutex guards only the pointer; the cache it points to has its own. The initial cache has no
// path and no disk capacity, so openDisk refuses and it works from memory alone.
struct SharedCache {
    std::mutex mutex;
    std::shared_ptr<URLCache> cache = std::make_shared<URLCache>(4 * 1024 * 1024, 0, std::nullopt);
};

// The function-local static is built by the first caller, and C++ makes that initialization
// thread-safe.
SharedCache& sharedCache() {
    static NoDestructor<SharedCache> instance;
    return *instance;
}

// Writes one "name: value" line per field, the form decodeFields reads back.
std::string encodeFields(const HTTPHeaderFields& fields) {
    std::string out;
    for (const auto& [name, value] : fields.fields()) out += name + ": " + value + "\n";
    return out;
}

HTTPHeaderFields decodeFields(const std::string& text) {
    HTTPHeaderFields fields;
    for (const auto& line : split(text, "\n")) {
        // The split is at the first ": ", so "X-Note: a: b" gives the value "a: b". Lines without
        // a separator, such as the empty text after the last newline, are skipped.
        auto colon = line.find(": ");
        if (colon != std::string::npos) fields.set(line.substr(0, colon), line.substr(colon + 2));
    }
    return fields;
}

// The seconds of a Cache-Control directive like max-age=60.
std::optional<double> directiveSeconds(const std::string& cacheControl, std::string_view name) {
    for (const auto& item : split(cacheControl, ",")) {
        std::string directive = lowercase(trimWhitespaceAndNewlines(item));
        // " Max-Age=60" becomes "max-age=60", and the text after its first 8 characters, "60", is
        // parsed. An unreadable number does not end the search; a later directive of the same name
        // can still count.
        if (hasPrefix(directive, std::string(name) + "=")) {
            auto value = parseDecimal(directive.substr(name.size() + 1));
            if (value) return *value;
        }
    }
    return std::nullopt;
}

// Removes the disk entry of `key`.
void deleteEntry(SQLiteDatabase& db, const std::string& key) {
    SQLiteStatement statement(db, "DELETE FROM responses WHERE key = ?1");
    statement.bind(1, key);
    statement.step();
}

// The sum of the disk entries' sizes.
std::uint64_t diskUsage(SQLiteDatabase& db) {
    // SUM over an empty table is NULL; COALESCE turns it into 0.
    SQLiteStatement total(db, "SELECT COALESCE(SUM(size), 0) FROM responses");
    return total.step() == SQLITE_ROW ? static_cast<std::uint64_t>(total.int64Value(0)) : 0;
}

// Matches a directive with or without a value, so no-cache="set-cookie" counts as no-cache. `name`
// must be lower case, because only the header's side is lowered.
bool hasDirective(const std::string& cacheControl, std::string_view name) {
    for (const auto& item : split(cacheControl, ",")) {
        std::string directive = lowercase(trimWhitespaceAndNewlines(item));
        if (directive == name || hasPrefix(directive, std::string(name) + "=")) return true;
    }
    return false;
}

}  // namespace

// Only settles the path; the database is opened later, by openDisk.
URLCache::URLCache(std::uint64_t memoryCapacity, std::uint64_t diskCapacity,
                   std::optional<std::string> diskPath)
    : memoryCapacity_(memoryCapacity), diskCapacity_(diskCapacity) {
    if (diskPath && !diskPath->empty()) {
        std::filesystem::path path(*diskPath);
        if (path.is_relative()) path = std::filesystem::path(Sandbox::libraryDirectory()) / path;
        diskPath_ = path.string();
    }
}

// Defined here because the header only forward-declares SQLiteDatabase, and unique_ptr needs the
// complete type to delete it.
URLCache::~URLCache() = default;

// The pointer is copied under the lock, so a caller's cache stays alive even if setShared replaces
// it meanwhile.
std::shared_ptr<URLCache> URLCache::shared() {
    auto& s = sharedCache();
    std::lock_guard lock(s.mutex);
    return s.cache;
}

void URLCache::setShared(std::shared_ptr<URLCache> cache) {
    // Ignoring null keeps the promise that shared() never returns null.
    if (!cache) return;
    auto& s = sharedCache();
    std::lock_guard lock(s.mutex);
    s.cache = std::move(cache);
}

// Returns true once db_ is usable. A failed open leaves db_ null, so the next call tries again and
// the cache meanwhile works from memory alone.
bool URLCache::openDisk() {
    if (db_) return true;
    if (!diskPath_ || diskCapacity_ == 0) return false;
    std::string error;
    auto db = SQLiteDatabase::openRecreatingCorrupt(*diskPath_ + "/Cache.db", kSchema, &error);
    if (!db) {
        KIT_LOG("URL cache disk part unavailable: %s", error.c_str());
        return false;
    }
    db_ = std::make_unique<SQLiteDatabase>(std::move(*db));
    return true;
}

std::optional<std::string> URLCache::keyFor(const URLRequest& request) {
    if (request.HTTPMethod() != "GET") return std::nullopt;
    const std::string& text = request.url().absoluteString();
    return text.substr(0, text.find('#'));
}

// Compares the response's age with its lifetime, taken from the first source present: max-age,
// then Expires, then an estimate from Last-Modified. Responses that are not HTTP carry no such
// headers and are never fresh.
bool URLCache::isFresh(const URLResponse& response, Date storedAt, Date now) {
    const auto* http = dynamic_cast<const HTTPURLResponse*>(&response);
    if (!http) return false;
    std::string cacheControl = http->valueForHTTPHeaderField("Cache-Control").value_or("");
    std::string pragma = lowercase(http->valueForHTTPHeaderField("Pragma").value_or(""));
    if (hasDirective(cacheControl, "no-cache") || hasDirective(cacheControl, "no-store") ||
        (cacheControl.empty() && pragma.find("no-cache") != std::string::npos)) {
        return false;
    }
    // The clamp keeps a clock that was set back from producing a negative age. The Age header then
    // adds time already spent in caches on the way: 31 seconds here plus Age 30 make 61, past a
    // max-age of 60.
    double age = std::max(0.0, now.timeIntervalSince(storedAt));
    if (auto initialAge = http->valueForHTTPHeaderField("Age")) {
        if (auto seconds = parseDecimal(*initialAge)) age += std::max(0.0, *seconds);
    }
    auto date = Date::fromHTTPDate(http->valueForHTTPHeaderField("Date").value_or(""));
    // Expires and Last-Modified are measured against the server's own Date, so a difference
    // between the two clocks cancels out. Without a readable Date the time of storing is used.
    Date served = date.value_or(storedAt);
    double lifetime = 0;
    if (auto maxAge = directiveSeconds(cacheControl, "max-age")) {
        lifetime = *maxAge;
    } else if (auto expires = http->valueForHTTPHeaderField("Expires")) {
        auto when = Date::fromHTTPDate(*expires);
        if (!when) return false;  // an invalid Expires means already expired
        // An Expires at or before Date gives zero or less, which no age can be below.
        lifetime = when->timeIntervalSince(served);
    } else if (hasDirective(cacheControl, "must-revalidate")) {
        // With no explicit lifetime, must-revalidate rules out the estimate below.
        return false;
    } else if (auto modified = Date::fromHTTPDate(
                   http->valueForHTTPHeaderField("Last-Modified").value_or(""))) {
        // A page modified 1000 seconds before it was served gets 100 seconds. A modification time
        // after Date is clamped to 0, so it is never fresh.
        lifetime = std::max(0.0, served.timeIntervalSince(*modified)) / 10;
    } else {
        return false;
    }
    return age < lifetime;
}

// A disk hit is not copied into memory, so it is read from its row again until the response is
// stored anew.
std::optional<URLCache::Entry> URLCache::lookup(const std::string& key) {
    auto it = memory_.find(key);
    if (it != memory_.end()) {
        // splice moves the node to the front without invalidating the iterator kept in memory_.
        order_.splice(order_.begin(), order_, it->second.second);
        return it->second.first;
    }
    if (!openDisk()) return std::nullopt;
    SQLiteStatement query(
        *db_,
        "SELECT url, is_http, status, version, headers, mime, length, encoding, data, stored_at,"
        " size, user_info FROM responses WHERE key = ?1");
    query.bind(1, key);
    if (query.step() != SQLITE_ROW) return std::nullopt;
    auto url = URL::URLWithString(query.textOrEmpty(0));
    if (!url) return std::nullopt;
    std::shared_ptr<const URLResponse> response;
    // An HTTP response is rebuilt from status, version and headers; the mime, length and encoding
    // columns serve only the plain kind.
    if (query.int64Value(1)) {
        response =
            HTTPURLResponse::create(*url, static_cast<int>(query.int64Value(2)),
                                    query.textOrEmpty(3), decodeFields(query.textOrEmpty(4)));
    } else {
        response =
            std::make_shared<URLResponse>(*url, query.text(5), query.int64Value(6), query.text(7));
    }
    if (!response) return std::nullopt;
    Value userInfo;
    if (!query.isNull(11)) {
        auto parsed = PropertyList::parse(Data(query.blob(11)));
        if (parsed.ok()) userInfo = parsed.value();  // unreadable user info is left out
    }
    // The policy is Allowed because only responses with that policy are written to disk.
    return Entry{
        CachedURLResponse(response, Data(query.blob(8)), userInfo, URLCacheStoragePolicy::Allowed),
        Date(query.doubleValue(9)), static_cast<std::uint64_t>(query.int64Value(10))};
}

std::optional<CachedURLResponse> URLCache::cachedResponseForRequest(const URLRequest& request) {
    auto key = keyFor(request);
    if (!key) return std::nullopt;
    std::lock_guard lock(mutex_);
    auto entry = lookup(*key);
    if (!entry) return std::nullopt;
    return entry->cached;
}

std::optional<CachedURLResponse> URLCache::freshCachedResponseForRequest(
    const URLRequest& request) {
    auto key = keyFor(request);
    if (!key) return std::nullopt;
    std::lock_guard lock(mutex_);
    auto entry = lookup(*key);
    // A stale entry is passed over, not deleted, and in memory it still counts as just used, since
    // lookup has moved it to the front.
    if (!entry || !entry->cached.response() ||
        !isFresh(*entry->cached.response(), entry->storedAt, Date::now())) {
        return std::nullopt;
    }
    return entry->cached;
}

void URLCache::storeCachedResponse(const CachedURLResponse& cached, const URLRequest& request) {
    auto key = keyFor(request);
    if (!key || !cached.response() || cached.storagePolicy() == URLCacheStoragePolicy::NotAllowed) {
        return;
    }
    const auto* http = dynamic_cast<const HTTPURLResponse*>(cached.response().get());
    if (http &&
        hasDirective(http->valueForHTTPHeaderField("Cache-Control").value_or(""), "no-store")) {
        return;
    }
    // The flat 512 bytes make even an empty body count towards the capacities.
    std::uint64_t size = cached.data().length() + 512;
    Date now = Date::now();
    std::lock_guard lock(mutex_);

    // memory
    if (auto it = memory_.find(*key); it != memory_.end()) {
        // The old entry leaves first, so its size is not counted twice and its key appears once in
        // order_. It stays gone even if the new response is too large for memory.
        memoryUsage_ -= it->second.first.size;
        order_.erase(it->second.second);
        memory_.erase(it);
    }
    // With 5 MiB the limit is 262144 bytes, which is a body of at most 261632.
    if (size <= memoryCapacity_ / 20) {
        order_.push_front(*key);
        // The map entry holds an iterator to its list node, so the key must be pushed first.
        memory_.emplace(*key, std::make_pair(Entry{cached, now, size}, order_.begin()));
        memoryUsage_ += size;
        trimMemory();
    }

    // disk
    if (cached.storagePolicy() != URLCacheStoragePolicy::Allowed || !openDisk()) return;
    // The earlier row is dropped too; otherwise it would go on answering with the replaced
    // response.
    if (size > diskCapacity_ / 20) {
        deleteEntry(*db_, *key);
        return;
    }
    const URLResponse& response = *cached.response();
    SQLiteStatement insert(
        *db_,
        "INSERT OR REPLACE INTO responses (key, url, is_http, status, version, headers, mime,"
        " length, encoding, data, stored_at, size, user_info) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7,"
        " ?8, ?9, ?10, ?11, ?12, ?13)");
    insert.bind(1, *key);
    insert.bind(2, response.url().absoluteString());
    insert.bind(3, std::int64_t{http != nullptr});
    if (http) {
        insert.bind(4, std::int64_t{http->statusCode()});
        insert.bind(5, http->HTTPVersion());
        insert.bind(6, encodeFields(http->allHeaderFields()));
    } else {
        insert.bindNull(4);
        insert.bindNull(5);
        insert.bindNull(6);
    }
    insert.bind(7, response.MIMEType());
    insert.bind(8, response.expectedContentLength());
    insert.bind(9, response.textEncodingName());
    insert.bindBlob(10, cached.data().vector());
    // Seconds since the reference date, as lookup hands them back to Date.
    insert.bind(11, now.timeIntervalSinceReferenceDate());
    insert.bind(12, static_cast<std::int64_t>(size));
    std::optional<Data> userInfo;
    // User info that cannot be serialized is stored as NULL, and the response is still kept.
    if (!cached.userInfo().isNull()) {
        auto bytes = PropertyList::serialize(cached.userInfo());
        if (bytes.ok()) userInfo = bytes.value();
    }
    if (userInfo)
        insert.bindBlob(13, userInfo->vector());
    else
        insert.bindNull(13);
    if (insert.step() != SQLITE_DONE)
        KIT_LOG("URL cache could not store %s: %s", key->c_str(), db_->errorMessage().c_str());
    // Trimming after the insert makes the new row count towards the usage.
    trimDisk();
}

void URLCache::removeCachedResponseForRequest(const URLRequest& request) {
    auto key = keyFor(request);
    if (!key) return;
    std::lock_guard lock(mutex_);
    if (auto it = memory_.find(*key); it != memory_.end()) {
        memoryUsage_ -= it->second.first.size;
        order_.erase(it->second.second);
        memory_.erase(it);
    }
    // Opening the database here also removes a row left by an earlier run, even if this object has
    // not used the disk yet.
    if (openDisk()) deleteEntry(*db_, *key);
}

void URLCache::removeAllCachedResponses() {
    std::lock_guard lock(mutex_);
    memory_.clear();
    order_.clear();
    memoryUsage_ = 0;
    if (openDisk()) db_->exec("DELETE FROM responses;");
}

void URLCache::trimMemory() {
    while (memoryUsage_ > memoryCapacity_ && !order_.empty()) {
        // The result of find is used unchecked because every key in order_ has an entry in
        // memory_; the two must change together.
        auto it = memory_.find(order_.back());
        memoryUsage_ -= it->second.first.size;
        memory_.erase(it);
        order_.pop_back();
    }
}

// Evicts by time of storing, whereas memory evicts by last use. The total is summed once and then
// lowered by each removed row's size.
void URLCache::trimDisk() {
    std::uint64_t usage = diskUsage(*db_);
    while (usage > diskCapacity_) {
        std::string key;
        {
            // The inner block finalizes this SELECT before deleteEntry changes the table.
            SQLiteStatement oldest(*db_,
                                   "SELECT key, size FROM responses ORDER BY stored_at LIMIT 1");
            if (oldest.step() != SQLITE_ROW) break;
            key = oldest.textOrEmpty(0);
            // min keeps the unsigned subtraction from wrapping below zero.
            usage -=
                std::min<std::uint64_t>(usage, static_cast<std::uint64_t>(oldest.int64Value(1)));
        }
        deleteEntry(*db_, key);
    }
}

std::uint64_t URLCache::memoryCapacity() const {
    std::lock_guard lock(mutex_);
    return memoryCapacity_;
}

std::uint64_t URLCache::diskCapacity() const {
    std::lock_guard lock(mutex_);
    return diskCapacity_;
}

void URLCache::setMemoryCapacity(std::uint64_t bytes) {
    std::lock_guard lock(mutex_);
    memoryCapacity_ = bytes;
    trimMemory();
}

void URLCache::setDiskCapacity(std::uint64_t bytes) {
    std::lock_guard lock(mutex_);
    diskCapacity_ = bytes;
    // An unopened database is not opened just to trim it; the next store that inserts a row trims
    // it.
    if (db_) trimDisk();
}

std::uint64_t URLCache::currentMemoryUsage() const {
    std::lock_guard lock(mutex_);
    return memoryUsage_;
}

std::uint64_t URLCache::currentDiskUsage() const {
    std::lock_guard lock(mutex_);
    return db_ ? diskUsage(*db_) : 0;
}

}  // namespace kit
