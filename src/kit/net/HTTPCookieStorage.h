#pragma once

// The process's cookie jar.
//
// Cookies arrive from responses (`setCookies` with the response URL and the main document's URL)
// and are filtered by the accept policy: always (0), never (1), or only from the main document's
// domain (2: a cookie is taken when the URL that sets it and the main document share their last
// two host labels; with no main document URL the load is taken as the main document). A cookie
// with the identity (name, domain, path) of a kept one replaces it; an expired one removes it.
// `cookiesForURL` answers the unexpired cookies that go to a URL (domain, path, Secure), longest
// path first, then oldest first. Every change is written through to a SQLite file in
// Library/Cookies (mode 0600, created when missing, re-created after a wipe removed it); session
// cookies are kept in memory only. Thread-safe: loader threads and the main thread use it.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kit/foundation/URL.h"
#include "kit/net/HTTPCookie.h"

namespace kit {

class SQLiteDatabase;

// The platform's accept policies.
enum class HTTPCookieAcceptPolicy : int {
    Always = 0,
    Never = 1,
    OnlyFromMainDocumentDomain = 2,
};

class HTTPCookieStorage {
  public:
    // The shared jar, kept in Library/Cookies of the sandbox.
    static HTTPCookieStorage& shared();

    // A jar kept in the SQLite file at `path` (empty: memory only); loads what the file holds.
    explicit HTTPCookieStorage(std::string path);
    ~HTTPCookieStorage();
    HTTPCookieStorage(const HTTPCookieStorage&) = delete;
    HTTPCookieStorage& operator=(const HTTPCookieStorage&) = delete;

    HTTPCookieAcceptPolicy cookieAcceptPolicy() const;
    void setCookieAcceptPolicy(HTTPCookieAcceptPolicy policy);

    // Every kept cookie (expired ones dropped first).
    std::vector<HTTPCookie> cookies();
    // The cookies that go to `url`, in sending order.
    std::vector<HTTPCookie> cookiesForURL(const URL& url);
    // Takes `cookies` set by `url`, as the accept policy allows.
    void setCookies(const std::vector<HTTPCookie>& cookies, const URL& url,
                    const std::optional<URL>& mainDocumentURL);
    // Keeps one cookie (no policy check).
    void setCookie(const HTTPCookie& cookie);
    // Removes the cookie with that identity.
    void deleteCookie(const HTTPCookie& cookie);
    // Removes every cookie.
    void deleteAllCookies();

    // The path of the shared jar's file ("<Library>/Cookies/Cookies.sqlite").
    static std::string defaultPath();

  private:
    void load();
    // The open database, reopened when its file was removed; null when memory-only.
    SQLiteDatabase* database();
    void persistInsert(const HTTPCookie& cookie);
    void persistDelete(const HTTPCookie& cookie);
    void purgeExpired();
    bool accepts(const HTTPCookie& cookie, const URL& url,
                 const std::optional<URL>& mainDocumentURL) const;
    void keep(const HTTPCookie& cookie);

    mutable std::mutex mutex_;
    std::string path_;
    HTTPCookieAcceptPolicy policy_ = HTTPCookieAcceptPolicy::OnlyFromMainDocumentDomain;
    std::vector<HTTPCookie> cookies_;
    std::unique_ptr<SQLiteDatabase> db_;
};

}  // namespace kit
