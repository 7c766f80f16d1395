#pragma once

// The cache of loaded responses: a memory part and a disk part (SQLite, in the directory given;
// a relative path is taken inside Library/), each with its own capacity.
//
// Only GET requests are kept, by their URL without fragment. A response goes where its storage
// policy allows (anywhere, memory only, not at all); one larger than a twentieth of a part's
// capacity is not kept there, and the oldest entries make room for new ones.
// `cachedResponseForRequest` answers whatever is kept (a protocol revalidating with a 304 needs
// stale entries too); `freshCachedResponseForRequest` answers only when HTTP's caching rules say
// the entry may be used without asking the server (max-age, Expires, or a tenth of the
// Last-Modified age; never with no-cache or no-store), judged by the installed clock. `shared()` is
// the process's cache; the page installs the one with its capacities and "WebCache". Thread-safe.

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "kit/foundation/Date.h"
#include "kit/net/CachedURLResponse.h"
#include "kit/net/URLRequest.h"

namespace kit {

class SQLiteDatabase;

class URLCache {
  public:
    // A cache with these capacities (bytes); no disk part when `diskPath` is empty.
    URLCache(std::uint64_t memoryCapacity, std::uint64_t diskCapacity,
             std::optional<std::string> diskPath);
    ~URLCache();
    URLCache(const URLCache&) = delete;
    URLCache& operator=(const URLCache&) = delete;

    // The shared cache (memory only, 4 MiB, until one is installed).
    static std::shared_ptr<URLCache> shared();
    // Installs the shared cache.
    static void setShared(std::shared_ptr<URLCache> cache);

    // Whatever is kept for `request`, fresh or not.
    std::optional<CachedURLResponse> cachedResponseForRequest(const URLRequest& request);
    // What is kept for `request` when it may be used without revalidation.
    std::optional<CachedURLResponse> freshCachedResponseForRequest(const URLRequest& request);
    // Keeps `cached` for `request` as its storage policy allows.
    void storeCachedResponse(const CachedURLResponse& cached, const URLRequest& request);
    // Forgets what is kept for `request`.
    void removeCachedResponseForRequest(const URLRequest& request);
    // Forgets everything, in memory and on disk.
    void removeAllCachedResponses();

    std::uint64_t memoryCapacity() const;
    std::uint64_t diskCapacity() const;
    void setMemoryCapacity(std::uint64_t bytes);
    void setDiskCapacity(std::uint64_t bytes);
    std::uint64_t currentMemoryUsage() const;
    std::uint64_t currentDiskUsage() const;
    // The directory of the disk part, if any.
    const std::optional<std::string>& diskPath() const { return diskPath_; }

    // True when a response stored at `storedAt` may still be used at `now` without revalidation.
    static bool isFresh(const URLResponse& response, Date storedAt, Date now);

  private:
    struct Entry {
        CachedURLResponse cached;
        Date storedAt;
        std::uint64_t size;
    };
    static std::optional<std::string> keyFor(const URLRequest& request);
    std::optional<Entry> lookup(const std::string& key);
    void trimMemory();
    void trimDisk();
    bool openDisk();

    mutable std::mutex mutex_;
    std::uint64_t memoryCapacity_;
    std::uint64_t diskCapacity_;
    std::optional<std::string> diskPath_;
    std::unique_ptr<SQLiteDatabase> db_;
    std::list<std::string> order_;  // memory entries, most recently used first
    std::map<std::string, std::pair<Entry, std::list<std::string>::iterator>> memory_;
    std::uint64_t memoryUsage_ = 0;
};

}  // namespace kit
