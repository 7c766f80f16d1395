/*
 * Checks the freshness rules as a table of cases, and storage, reopening, eviction and recovery
 * from a corrupt file against a real database in a temporary directory. The fixture empties that
 * directory around each test. Each cache starts with empty memory, so a second cache on the same
 * directory can only answer from disk, which is how the tests tell the two parts apart.
 */
#include "kit/net/URLCache.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "kit/foundation/TestDrain.h"
#include "kit/net/HTTPURLResponse.h"

namespace kit {
namespace {

// Dereferences without a check, so the text must be a valid URL.
URL url(const std::string& text) {
    return *URL::URLWithString(text);
}

// Builds a 200 response without user info; the default policy lets it reach both memory and disk.
CachedURLResponse cachedWith(const std::string& address,
                             const std::vector<std::pair<std::string, std::string>>& fields,
                             const std::string& body,
                             URLCacheStoragePolicy policy = URLCacheStoragePolicy::Allowed) {
    HTTPHeaderFields headers;
    for (const auto& [n, v] : fields) headers.set(n, v);
    return CachedURLResponse(HTTPURLResponse::create(url(address), 200, "HTTP/1.1", headers),
                             Data(body), Value(), policy);
}

class URLCacheTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time out of each other's
        // directory; the removal below clears leftovers of an earlier process with the same id.
        dir_ = std::filesystem::temp_directory_path() / ("webcache-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    // Calling this twice in one test acts as a restart: the files are shared, the memory part is
    // not.
    std::unique_ptr<URLCache> make() {
        return std::make_unique<URLCache>(5 * 1024 * 1024, 30 * 1024 * 1024, dir_.string());
    }
    std::filesystem::path dir_;
};

TEST_F(URLCacheTest, FreshnessRules) {
    Date stored = Date::now();
    Date served = stored;
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> fields;
        double age;
        bool fresh;
    };
    // HTTP dates carry whole seconds. Date, Expires and Last-Modified are all derived from the
    // same moment, so they lose the same fraction and their differences stay exactly 100 or 1000.
    std::string date = served.httpDate();
    // The ages lie close to the limits. For the estimate, 1000 seconds since modification give a
    // lifetime of 100, so 99 is fresh and 101 is not. With Age 30, an age of 31 counts as 61
    // against a max-age of 60.
    const Case cases[] = {
        {"max-age within", {{"Cache-Control", "max-age=60"}}, 59, true},
        {"max-age past", {{"Cache-Control", "max-age=60"}}, 61, false},
        {"max-age counts Age", {{"Cache-Control", "max-age=60"}, {"Age", "30"}}, 31, false},
        {"max-age wins over Expires",
         {{"Cache-Control", "public, max-age=10"},
          {"Date", date},
          {"Expires", served.addingTimeInterval(1000).httpDate()}},
         20,
         false},
        {"Expires within",
         {{"Date", date}, {"Expires", served.addingTimeInterval(100).httpDate()}},
         50,
         true},
        {"invalid Expires", {{"Expires", "0"}}, 0, false},
        {"no-cache", {{"Cache-Control", "no-cache, max-age=60"}}, 1, false},
        {"no-store", {{"Cache-Control", "no-store"}}, 0, false},
        {"Pragma no-cache", {{"Pragma", "no-cache"}}, 0, false},
        {"heuristic from Last-Modified",
         {{"Date", date}, {"Last-Modified", served.addingTimeInterval(-1000).httpDate()}},
         99,
         true},
        {"heuristic spent",
         {{"Date", date}, {"Last-Modified", served.addingTimeInterval(-1000).httpDate()}},
         101,
         false},
        {"nothing to go by", {}, 0, false},
    };
    for (const auto& c : cases) {
        auto cached = cachedWith("http://site.test/", c.fields, "");
        // The time to judge at is passed in, so no case has to wait or touch the clock.
        EXPECT_EQ(URLCache::isFresh(*cached.response(), stored, stored.addingTimeInterval(c.age)),
                  c.fresh)
            << c.name;
    }
}

TEST_F(URLCacheTest, StorageByPolicyAndAcrossReopen) {
    {
        auto cache = make();
        auto onDisk = cachedWith("http://site.test/disk", {}, "on disk");
        // Wrapped again to attach user info, which cachedWith leaves empty.
        cache->storeCachedResponse(CachedURLResponse(onDisk.response(), onDisk.data(),
                                                     Value::dictionary({{"note", "kept"}})),
                                   URLRequest(url("http://site.test/disk")));
        cache->storeCachedResponse(cachedWith("http://site.test/memory", {}, "in memory",
                                              URLCacheStoragePolicy::AllowedInMemoryOnly),
                                   URLRequest(url("http://site.test/memory")));
        cache->storeCachedResponse(
            cachedWith("http://site.test/none", {}, "nowhere", URLCacheStoragePolicy::NotAllowed),
            URLRequest(url("http://site.test/none")));
        // The policy allows storing here; the header alone forbids it.
        cache->storeCachedResponse(
            cachedWith("http://site.test/nostore", {{"Cache-Control", "no-store"}}, "x"),
            URLRequest(url("http://site.test/nostore")));
        URLRequest post(url("http://site.test/post"));
        post.setHTTPMethod("POST");
        cache->storeCachedResponse(cachedWith("http://site.test/post", {}, "posted"), post);

        EXPECT_EQ(cache->cachedResponseForRequest(URLRequest(url("http://site.test/memory")))
                      ->data()
                      .toString(),
                  "in memory");
        EXPECT_FALSE(cache->cachedResponseForRequest(URLRequest(url("http://site.test/none"))));
        EXPECT_FALSE(cache->cachedResponseForRequest(URLRequest(url("http://site.test/nostore"))));
        // The GET lookup shows that the POST response was not filed under its URL; the POST lookup
        // after it finds nothing because such a request has no key.
        EXPECT_FALSE(cache->cachedResponseForRequest(URLRequest(url("http://site.test/post"))));
        EXPECT_FALSE(cache->cachedResponseForRequest(post));
        // the fragment is not part of the key
        EXPECT_TRUE(cache->cachedResponseForRequest(URLRequest(url("http://site.test/disk#top"))));
    }
    // The first cache is destroyed by now, so this answer comes from the row, and status, body and
    // user info must all survive the trip.
    auto reopened = make();
    auto fromDisk = reopened->cachedResponseForRequest(URLRequest(url("http://site.test/disk")));
    ASSERT_TRUE(fromDisk);
    EXPECT_EQ(fromDisk->data().toString(), "on disk");
    EXPECT_EQ(fromDisk->userInfo()["note"].string(), "kept");
    auto http = std::dynamic_pointer_cast<const HTTPURLResponse>(fromDisk->response());
    ASSERT_TRUE(http);
    EXPECT_EQ(http->statusCode(), 200);
    // A memory-only response disappears with the cache that held it.
    EXPECT_FALSE(reopened->cachedResponseForRequest(URLRequest(url("http://site.test/memory"))));
    reopened->removeAllCachedResponses();
    // A third cache shows that the rows themselves were deleted, not just the second cache's
    // memory.
    EXPECT_FALSE(make()->cachedResponseForRequest(URLRequest(url("http://site.test/disk"))));
}

TEST_F(URLCacheTest, FreshLookupFollowsTheClock) {
    // Takes control of the time that Date::now() reports, so both storing and judging follow it.
    test::ManualClockScope clock;
    auto cache = make();
    URLRequest request(url("http://site.test/page"));
    cache->storeCachedResponse(
        cachedWith("http://site.test/page", {{"Cache-Control", "max-age=100"}}, "p"), request);
    EXPECT_TRUE(cache->freshCachedResponseForRequest(request));
    // 101 seconds exceed the max-age of 100, yet the plain lookup must still find the entry.
    clock.advance(101);
    EXPECT_FALSE(cache->freshCachedResponseForRequest(request));
    EXPECT_TRUE(cache->cachedResponseForRequest(request));  // stale entries stay for revalidation
}

TEST_F(URLCacheTest, CapacitiesEvictTheOldest) {
    // An entry may take 102400 / 20 = 5120 bytes, and each one here is charged 4000 + 512 = 4512,
    // so it fits. The capacity holds 22 of them (99264 bytes), so storing 40 forces evictions in
    // both parts.
    URLCache cache(100 * 1024, 100 * 1024, dir_.string());
    std::string body(4000, 'b');
    for (int i = 0; i < 40; ++i) {
        std::string address = "http://site.test/" + std::to_string(i);
        cache.storeCachedResponse(cachedWith(address, {}, body), URLRequest(url(address)));
    }
    EXPECT_LE(cache.currentMemoryUsage(), 100u * 1024);
    EXPECT_LE(cache.currentDiskUsage(), 100u * 1024);
    EXPECT_TRUE(cache.cachedResponseForRequest(URLRequest(url("http://site.test/39"))));
    // A miss means the first entry has left both memory and disk, since lookup tries both.
    EXPECT_FALSE(cache.cachedResponseForRequest(URLRequest(url("http://site.test/0"))));
    std::string tooBig(10 * 1024, 'x');
    // Charged 10240 + 512 = 10752 bytes, above the 5120 limit, so neither part takes it.
    cache.storeCachedResponse(cachedWith("http://site.test/big", {}, tooBig),
                              URLRequest(url("http://site.test/big")));
    EXPECT_FALSE(cache.cachedResponseForRequest(URLRequest(url("http://site.test/big"))));
}

TEST_F(URLCacheTest, CorruptDiskFileIsSetAside) {
    std::filesystem::create_directories(dir_);
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // a cache opens it.
    std::ofstream(dir_ / "Cache.db") << "garbage that is not SQLite at all, not even close";
    auto cache = make();
    // This first lookup is what opens the database, so the corrupt file is found and moved away
    // here, and the caller sees a plain miss.
    EXPECT_FALSE(cache->cachedResponseForRequest(URLRequest(url("http://site.test/"))));
    EXPECT_TRUE(std::filesystem::exists(dir_ / "Cache.db.corrupt"));
    cache->storeCachedResponse(cachedWith("http://site.test/", {}, "works"),
                               URLRequest(url("http://site.test/")));
    // Reading through another cache proves that the recreated database file works, not only the
    // memory part.
    EXPECT_TRUE(make()->cachedResponseForRequest(URLRequest(url("http://site.test/"))));
}

}  // namespace
}  // namespace kit
