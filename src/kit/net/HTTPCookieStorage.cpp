#include "kit/net/HTTPCookieStorage.h"

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>

#include "kit/data/SQLiteDatabase.h"
#include "kit/data/SQLiteStatement.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/NoDestructor.h"
#include "kit/foundation/Sandbox.h"
#include "kit/foundation/Strings.h"

namespace kit {

namespace {

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS cookies ("
    " name TEXT NOT NULL, value TEXT NOT NULL, domain TEXT NOT NULL, path TEXT NOT NULL,"
    " expires REAL NOT NULL, secure INTEGER NOT NULL, http_only INTEGER NOT NULL,"
    " created REAL NOT NULL, PRIMARY KEY (name, domain, path));"
    "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;";

// The last two labels of a host: the part two sites must share to count as one.
std::string baseDomain(const std::string& host) {
    std::string h = lowercase(host);
    if (!h.empty() && h.front() == '.') h.erase(0, 1);
    auto last = h.rfind('.');
    if (last == std::string::npos || last == 0) return h;
    auto second = h.rfind('.', last - 1);
    return second == std::string::npos ? h : h.substr(second + 1);
}

}  // namespace

HTTPCookieStorage& HTTPCookieStorage::shared() {
    static NoDestructor<HTTPCookieStorage> storage(defaultPath());
    return *storage;
}

std::string HTTPCookieStorage::defaultPath() {
    return Sandbox::libraryDirectory() + "/Cookies/Cookies.sqlite";
}

HTTPCookieStorage::HTTPCookieStorage(std::string path) : path_(std::move(path)) {
    load();
}

HTTPCookieStorage::~HTTPCookieStorage() = default;

void HTTPCookieStorage::load() {
    auto* db = database();
    if (!db) return;
    SQLiteStatement query(
        *db, "SELECT name, value, domain, path, expires, secure, http_only, created FROM cookies");
    Date now = Date::now();
    while (query.step() == SQLITE_ROW) {
        auto cookie = HTTPCookie::create(
            query.textOrEmpty(0), query.textOrEmpty(1), query.textOrEmpty(2), query.textOrEmpty(3),
            Date(query.doubleValue(4)), query.int64Value(5) != 0, query.int64Value(6) != 0);
        if (!cookie) continue;  // a row that is not a cookie is skipped, the others stay
        cookie->setCreationDate(Date(query.doubleValue(7)));
        if (!cookie->isExpired(now)) cookies_.push_back(*cookie);
    }
}

SQLiteDatabase* HTTPCookieStorage::database() {
    if (path_.empty()) return nullptr;
    std::error_code ignored;
    if (db_ && !std::filesystem::exists(path_, ignored)) db_.reset();  // wiped: start a new file
    if (!db_) {
        std::string error;
        auto db = SQLiteDatabase::openRecreatingCorrupt(path_, kSchema, &error);
        if (db)
            db_ = std::make_unique<SQLiteDatabase>(std::move(*db));
        else
            KIT_LOG("Cookie store unavailable: %s", error.c_str());
    }
    return db_.get();
}

void HTTPCookieStorage::persistInsert(const HTTPCookie& cookie) {
    if (cookie.isSessionOnly()) return;
    auto* db = database();
    if (!db) return;
    SQLiteStatement insert(*db,
                           "INSERT OR REPLACE INTO cookies (name, value, domain, path, expires,"
                           " secure, http_only, created) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    insert.bind(1, cookie.name());
    insert.bind(2, cookie.value());
    insert.bind(3, cookie.domain());
    insert.bind(4, cookie.path());
    insert.bind(5, cookie.expiresDate()->timeIntervalSinceReferenceDate());
    insert.bind(6, std::int64_t{cookie.isSecure()});
    insert.bind(7, std::int64_t{cookie.isHTTPOnly()});
    insert.bind(8, cookie.creationDate().timeIntervalSinceReferenceDate());
    insert.step();
}

void HTTPCookieStorage::persistDelete(const HTTPCookie& cookie) {
    auto* db = database();
    if (!db) return;
    SQLiteStatement remove(*db,
                           "DELETE FROM cookies WHERE name = ?1 AND domain = ?2 AND path = ?3");
    remove.bind(1, cookie.name());
    remove.bind(2, cookie.domain());
    remove.bind(3, cookie.path());
    remove.step();
}

void HTTPCookieStorage::purgeExpired() {
    Date now = Date::now();
    std::vector<HTTPCookie> expired;
    auto it = std::remove_if(cookies_.begin(), cookies_.end(), [&](const HTTPCookie& c) {
        if (!c.isExpired(now)) return false;
        expired.push_back(c);
        return true;
    });
    cookies_.erase(it, cookies_.end());
    for (const auto& cookie : expired) persistDelete(cookie);
}

HTTPCookieAcceptPolicy HTTPCookieStorage::cookieAcceptPolicy() const {
    std::lock_guard lock(mutex_);
    return policy_;
}

void HTTPCookieStorage::setCookieAcceptPolicy(HTTPCookieAcceptPolicy policy) {
    std::lock_guard lock(mutex_);
    policy_ = policy;
}

std::vector<HTTPCookie> HTTPCookieStorage::cookies() {
    std::lock_guard lock(mutex_);
    purgeExpired();
    return cookies_;
}

std::vector<HTTPCookie> HTTPCookieStorage::cookiesForURL(const URL& url) {
    std::lock_guard lock(mutex_);
    purgeExpired();
    std::vector<HTTPCookie> out;
    for (const auto& cookie : cookies_) {
        if (cookie.matches(url)) out.push_back(cookie);
    }
    std::stable_sort(out.begin(), out.end(), [](const HTTPCookie& a, const HTTPCookie& b) {
        if (a.path().size() != b.path().size()) return a.path().size() > b.path().size();
        return a.creationDate() < b.creationDate();
    });
    return out;
}

bool HTTPCookieStorage::accepts(const HTTPCookie& cookie, const URL& url,
                                const std::optional<URL>& mainDocumentURL) const {
    switch (policy_) {
        case HTTPCookieAcceptPolicy::Always:
            return true;
        case HTTPCookieAcceptPolicy::Never:
            return false;
        case HTTPCookieAcceptPolicy::OnlyFromMainDocumentDomain: {
            if (!mainDocumentURL) return true;
            auto mainHost = mainDocumentURL->host();
            auto host = url.host();
            if (!mainHost || !host) return false;
            std::string base = baseDomain(*mainHost);
            return baseDomain(*host) == base && baseDomain(cookie.domain()) == base;
        }
    }
    return false;
}

void HTTPCookieStorage::keep(const HTTPCookie& cookie) {
    HTTPCookie kept = cookie;
    auto it = std::find_if(cookies_.begin(), cookies_.end(),
                           [&](const HTTPCookie& c) { return c.sameIdentity(cookie); });
    if (it != cookies_.end()) {
        kept.setCreationDate(it->creationDate());  // a replaced cookie keeps its place
        cookies_.erase(it);
        persistDelete(cookie);
    }
    if (cookie.isExpired(Date::now())) return;  // an expired cookie only removes
    cookies_.push_back(kept);
    persistInsert(kept);
}

void HTTPCookieStorage::setCookies(const std::vector<HTTPCookie>& cookies, const URL& url,
                                   const std::optional<URL>& mainDocumentURL) {
    std::lock_guard lock(mutex_);
    for (const auto& cookie : cookies) {
        if (accepts(cookie, url, mainDocumentURL)) keep(cookie);
    }
}

void HTTPCookieStorage::setCookie(const HTTPCookie& cookie) {
    std::lock_guard lock(mutex_);
    keep(cookie);
}

void HTTPCookieStorage::deleteCookie(const HTTPCookie& cookie) {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(cookies_.begin(), cookies_.end(),
                           [&](const HTTPCookie& c) { return c.sameIdentity(cookie); });
    if (it != cookies_.end()) cookies_.erase(it);
    persistDelete(cookie);
}

void HTTPCookieStorage::deleteAllCookies() {
    std::lock_guard lock(mutex_);
    cookies_.clear();
    if (auto* db = database()) db->exec("DELETE FROM cookies;");
}

}  // namespace kit
