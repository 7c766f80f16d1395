/*
 * Runs the wipes on real files in a temporary sandbox and checks both what disappears and what
 * must survive. The fixture supplies its own cookie jar, response cache and recording sync account
 * through parts(), and tests blank or replace single members to reach the defaults behind them.
 * Persistence is checked by opening a second object on the same file, so a value that changed only
 * in memory does not pass. The store, the user defaults and the sync service are shared by the
 * process, so tests reset them or switch sandboxes to keep cases apart.
 */
#include "app/AppDataWipes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <vector>

#include "Weave/NetworkAndStorage/CryptoUtils.h"
#include "app/AppMain.h"
#include "chrome/SGFavouritesManager.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/Sandbox.h"
#include "kit/foundation/TemporarySandbox.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/net/HTTPCookieStorage.h"
#include "kit/net/URLCache.h"
#include "kit/net/URLResponse.h"
#include "kit/security/Keychain.h"
#include "settings/UserDefaultKeys.h"
#include "store/Store.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;

void writeFile(const fs::path& path, const std::string& text = "x") {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// Every path below `root`, relative to it, links listed but not entered.
std::set<std::string> treeOf(const fs::path& root) {
    // A missing root gives an end iterator through the error code instead of an exception, so the
    // result is then an empty set.
    std::set<std::string> paths;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, error);
         it != fs::recursive_directory_iterator(); it.increment(error)) {
        paths.insert(fs::relative(it->path(), root).string());
    }
    return paths;
}

// Looks at the entry itself, so a link whose target is gone still counts as present; following it
// would report a leftover link as removed.
bool present(const fs::path& path) {
    return fs::symlink_status(path).type() != fs::file_type::not_found;
}

// The sync account as the sign-out sees it: it only records what it was asked.
class RecordingSyncAccount : public SyncAccountService {
  public:
    void discardManager() override { calls.push_back("discardManager"); }
    void deletePrivateKeys() override { calls.push_back("deletePrivateKeys"); }
    std::vector<std::string> calls;
};

// The sandbox member is constructed before SetUp runs, so the paths read there already belong to
// the temporary sandbox.
class AppDataWipesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        library_ = kit::Sandbox::libraryDirectory();
        caches_ = kit::Sandbox::cachesDirectory();
        // The jar keeps its file inside the folder that wipeAppData removes, so the tests cover a
        // jar and a folder wipe acting on the same place.
        jar_ = std::make_unique<kit::HTTPCookieStorage>(library_ + "/Cookies/Cookies.sqlite");
        cache_ = std::make_shared<kit::URLCache>(1 << 20, 1 << 20, "WebCache");
        sync_ = std::make_shared<RecordingSyncAccount>();
    }
    void TearDown() override {
        // Runs before the members are destroyed, so the shared store is dropped while its sandbox
        // still exists.
        Store::deleteStore();
        SyncAccountService::setShared(nullptr);
    }

    // Leaves refreshViews and savedTabsCacheFile empty, so a wipe posts the notification and uses
    // Library/latestURLs.plist unless a test sets them. The lambdas capture the fixture and must
    // not outlive it.
    AppDataWipes::Parts parts() {
        AppDataWipes::Parts parts;
        parts.cookieStorage = [this]() -> kit::HTTPCookieStorage& { return *jar_; };
        parts.urlCache = [this] { return cache_; };
        parts.syncAccount = sync_;
        parts.resetFavourites = [this] { ++favouritesResets_; };
        return parts;
    }

    // The expiry an hour ahead makes this a lasting cookie rather than a session one, so there is
    // something to persist. A failed assertion here leaves only this helper, not the calling test.
    void addCookie(const std::string& name) {
        auto cookie = kit::HTTPCookie::create(name, "v", "example.com", "/",
                                              kit::Date::now().addingTimeInterval(3600));
        ASSERT_TRUE(cookie);
        jar_->setCookie(*cookie);
    }

    // Returns the request so that the caller can look up the same entry before and after a wipe.
    kit::URLRequest cachedRequest() {
        kit::URLRequest request(*kit::URL::URLWithString("https://example.com/page"));
        auto response = std::make_shared<kit::URLResponse>(request.url(), "text/html", 4, "utf-8");
        cache_->storeCachedResponse(kit::CachedURLResponse(response, kit::Data("body")), request);
        return request;
    }

    // Expects an empty store beforehand, since it checks that exactly one entry is there
    // afterwards.
    void recordHistory() {
        auto store = Store::getStore();
        ASSERT_TRUE(store);
        store->updateHistoryAdding({kit::Value::dictionary({{"id", "abc1"},
                                                            {"histUri", "https://a.example/"},
                                                            {"title", "A"},
                                                            {"modified", 1.0},
                                                            {"sortindex", 100}})},
                                   {}, false);
        ASSERT_EQ(store->getHistory()->size(), 1u);
    }

    // Declared first so that it is destroyed last, after the jar and the cache that work on files
    // inside it.
    kit::test::TemporarySandbox sandbox_;
    std::string library_;
    std::string caches_;
    std::unique_ptr<kit::HTTPCookieStorage> jar_;
    std::shared_ptr<kit::URLCache> cache_;
    std::shared_ptr<RecordingSyncAccount> sync_;
    int favouritesResets_ = 0;
};

TEST_F(AppDataWipesTest, WipeAppDataRemovesCookiesCachesAndTheEnginesFolders) {
    addCookie("a");
    addCookie("b");
    auto request = cachedRequest();
    ASSERT_TRUE(cache_->cachedResponseForRequest(request));
    writeFile(library_ + "/Cookies/nested/deeper/cookie.db");
    writeFile(library_ + "/WebKit/LocalStorage/site.localstorage");
    writeFile(library_ + "/latestURLs.plist");
    writeFile(caches_ + "/torrc");
    // The name would match the full reset's "http" rule; it must survive here because wipeAppData
    // does not walk the caches directory.
    writeFile(caches_ + "/http-cache.db");
    writeFile(kit::Sandbox::documentsDirectory() + "/download.pdf");
    // Gives the wipe a value to write out; the last check reads it back through a second
    // UserDefaults on the same path.
    kit::UserDefaults::standard()->setBool(true, kOpenSavedTabsKey);

    AppDataWipes(parts()).wipeAppData();

    EXPECT_FALSE(present(library_ + "/Cookies"));
    EXPECT_FALSE(present(library_ + "/WebKit"));
    EXPECT_TRUE(jar_->cookies().empty());
    // A new jar on the same path reads what is on disk, which shows that the cookies did not
    // merely leave the first jar's memory. It comes after the folder check because opening a jar
    // may create files.
    EXPECT_TRUE(kit::HTTPCookieStorage(library_ + "/Cookies/Cookies.sqlite").cookies().empty());
    EXPECT_FALSE(cache_->cachedResponseForRequest(request));
    // Only cookies and web data go; the full reset's files stay.
    EXPECT_TRUE(present(library_ + "/latestURLs.plist"));
    EXPECT_TRUE(present(caches_ + "/torrc"));
    EXPECT_TRUE(present(caches_ + "/http-cache.db"));
    EXPECT_TRUE(present(kit::Sandbox::documentsDirectory() + "/download.pdf"));
    // The defaults were written out.
    EXPECT_TRUE(
        kit::UserDefaults(kit::UserDefaults::standard()->path()).boolForKey(kOpenSavedTabsKey));
}

TEST_F(AppDataWipesTest, WipeAppDataWithoutTheEnginesFoldersClearsOnlyCookiesAndCache) {
    addCookie("a");
    auto request = cachedRequest();
    // Removed before the snapshot, so "Cookies" is not among the paths that must still exist
    // afterwards.
    fs::remove_all(library_ + "/Cookies");
    const auto before = treeOf(library_);

    AppDataWipes(parts()).wipeAppData();

    EXPECT_TRUE(jar_->cookies().empty());
    EXPECT_FALSE(cache_->cachedResponseForRequest(request));
    auto after = treeOf(library_);
    after.erase("Cookies");  // the jar may have remade its file before the folder went
    EXPECT_EQ(after.count("Cookies/Cookies.sqlite"), 0u);
    // Checks one direction only: nothing that was there may vanish, while files the wipe itself
    // writes, such as the defaults, may be new.
    for (const auto& path : before) EXPECT_TRUE(after.count(path)) << path;
}

TEST_F(AppDataWipesTest, NothingOutsideTheSandboxIsReachedThroughALink) {
    struct Case {
        std::string link;  // relative to the sandbox's Library
        bool linkRemoved;
    };
    // The cases cover a link in place of a wiped folder, a link found during a walk, and a link in
    // place of a single file. "Caches/plain-link" stays because its relative path "plain-link"
    // holds neither "http" nor "Screen"; the matching names behind it must not be listed either.
    const Case cases[] = {
        {"Cookies", true},
        {"WebKit", true},
        {"Cookies/store", true},
        {"WebKit/store", true},
        {"Caches/http-store", true},
        {"Caches/Screenshots", true},
        {"Caches/sub/httplink", true},
        {"Caches/plain-link", false},
        {"latestURLs.plist", true},
    };
    for (const auto& c : cases) {
        // The outer sandbox lies outside the one wiped.
        const fs::path victim = fs::path(sandbox_.path()) / "victim";
        // Built afresh for each case, so damage done by one link cannot hide or cause a failure in
        // the next. Its names match the cache rules on purpose: a walk that entered the link would
        // delete them.
        fs::remove_all(victim);
        writeFile(victim / "http-data.db");
        writeFile(victim / "Screenshots/thumb.png");
        writeFile(victim / "deep/cookie");
        const auto victimTree = treeOf(victim);
        {
            // While this inner sandbox lives, the sandbox directories point into it, and the
            // victim stays in the fixture's outer one.
            kit::test::TemporarySandbox sandbox;
            const fs::path library = kit::Sandbox::libraryDirectory();
            const fs::path link = library / c.link;
            fs::create_directories(link.parent_path());
            // Creating a symbolic link fails where something already exists, so whatever occupies
            // the place is cleared first.
            fs::remove_all(link);
            fs::create_directory_symlink(victim, link);

            // A jar for this case alone, because the fixture's jar has its file in the outer
            // sandbox.
            kit::HTTPCookieStorage jar("");
            AppDataWipes::Parts p = parts();
            p.cookieStorage = [&jar]() -> kit::HTTPCookieStorage& { return jar; };
            AppDataWipes wipes(p);
            // Both operations run because the links under Caches and the saved tabs link are
            // touched only by the full reset. It also makes the second wipe meet a Library whose
            // links the first has already removed.
            wipes.wipeAppData();
            wipes.clearAppData();

            EXPECT_EQ(present(link), !c.linkRemoved) << c.link;
            Store::deleteStore();
        }
        // Compared after the inner sandbox is destroyed, so its own cleanup is held to the same
        // rule.
        EXPECT_EQ(treeOf(victim), victimTree) << c.link;
    }
}

TEST_F(AppDataWipesTest, TheFullResetRemovesCachedFilesAndSavedTabsAndKeepsTheRest) {
    recordHistory();
    addCookie("a");
    // Pairs of near misses: "sub/https-entry" contains "http" and goes while "sub/other" stays,
    // and "Screenshots" goes while the lowercase name stays.
    for (const char* path : {"http%3A%2F%2Fexample.com.cache", "Screenshots/abc.png",
                             "sub/https-entry", "sub/ScreenCapture", "torrc", "Settings.plist",
                             "Settings.sqlite", "sub/other", "screenshots-lowercase"}) {
        writeFile(caches_ + "/" + path);
    }
    writeFile(library_ + "/latestURLs.plist");
    writeFile(library_ + "/blacklist.plist");

    AppDataWipes(parts()).clearAppData();

    // An exact comparison, so it catches leftovers as well as excess removals. "sub" itself
    // remains although two of its three entries were deleted, because each path is judged on its
    // own.
    EXPECT_EQ(treeOf(caches_),
              (std::set<std::string>{"torrc", "Settings.plist", "Settings.sqlite", "sub",
                                     "sub/other", "screenshots-lowercase"}));
    EXPECT_FALSE(present(library_ + "/latestURLs.plist"));
    EXPECT_TRUE(jar_->cookies().empty());
    EXPECT_EQ(favouritesResets_, 1);
    // The store file is gone; the next use starts an empty one.
    EXPECT_FALSE(present(Store::storePath()));
    // Opened only after the check that the file is gone, since this call starts a new store.
    auto store = Store::getStore();
    ASSERT_TRUE(store);
    EXPECT_TRUE(store->getHistory()->empty());
}

// With no cache files, history or saved tabs to find, every step must still run through to the
// end, including the sync account's two calls in their order.
TEST_F(AppDataWipesTest, TheFullResetOfAnEmptySandboxCompletes) {
    fs::remove_all(caches_);
    fs::create_directories(caches_);
    AppDataWipes(parts()).clearAppData();
    EXPECT_TRUE(treeOf(caches_).empty());
    EXPECT_EQ(sync_->calls, (std::vector<std::string>{"discardManager", "deletePrivateKeys"}));
}

TEST_F(AppDataWipesTest, EraseAllUserDataForgetsTheUserAndThenRefreshesTheViews) {
    recordHistory();
    addCookie("a");
    auto defaults = kit::UserDefaults::standard();
    for (const char* key :
         {kShowedFirstRunPageKey, kBackgroundedAtTimeKey, kUseSafariKey, kUseNativeAppsKey,
          kNeedsFullResetKey, kAlwaysNeedsFullResetKey, kAppCrashedKey}) {
        // All seven flags start as true, so the checks at the end can tell the four removed ones
        // from the three that must be kept.
        defaults->setBool(true, key);
    }
    writeFile(library_ + "/latestURLs.plist");

    // The views must find the store already empty when they reload.
    std::optional<std::size_t> historyAtRefresh;
    // Starts as the failing answer, and the history count starts without a value, so the test
    // fails if the notification never arrives.
    bool storeFileAtRefresh = true;
    auto token = kit::NotificationCenter::defaultCenter()->addObserver(
        "kWeaveDataRefreshNotification", nullptr, [&](const kit::Notification&) {
            // The file is looked for before getStore is called, because that call would start a
            // new store and could create the file again.
            storeFileAtRefresh = present(Store::storePath());
            if (auto store = Store::getStore()) historyAtRefresh = store->getHistory()->size();
        });
    // The installed service stands in when the parts name none.
    SyncAccountService::setShared(sync_);
    auto p = parts();
    // With no account in the parts, the wipe falls back to SyncAccountService::shared(), which is
    // the recorder installed above.
    p.syncAccount = nullptr;

    AppDataWipes(p).eraseAllUserData();

    EXPECT_FALSE(storeFileAtRefresh);
    EXPECT_EQ(historyAtRefresh, 0u);
    EXPECT_EQ(sync_->calls, (std::vector<std::string>{"discardManager", "deletePrivateKeys"}));
    EXPECT_TRUE(jar_->cookies().empty());
    EXPECT_EQ(favouritesResets_, 1);

    // Reads the file anew, so these checks also depend on eraseAllUserData having synchronized
    // after removing the keys.
    kit::UserDefaults stored(defaults->path());
    for (const char* key :
         {kShowedFirstRunPageKey, kBackgroundedAtTimeKey, kUseSafariKey, kUseNativeAppsKey}) {
        // A null object means the key is gone; boolForKey would not tell that apart from a stored
        // false.
        EXPECT_TRUE(stored.objectForKey(key).isNull()) << key;
    }
    // A reset asked for by the sign-out is still pending; the rest stays.
    for (const char* key : {kNeedsFullResetKey, kAlwaysNeedsFullResetKey, kAppCrashedKey}) {
        EXPECT_TRUE(stored.boolForKey(key)) << key;
    }
    EXPECT_TRUE(present(library_ + "/latestURLs.plist"));
}

TEST_F(AppDataWipesTest, EraseAllUserDataWithTheDefaultServiceForgetsTheSyncAccount) {
    // What a sign-in leaves: the account object and its keychain items.
    auto keychain = kit::Keychain::standard();
    for (const char* item : {kCredentialsItem, kDefaultAESKeyItem, kDefaultHMACKeyItem,
                             kPassphraseItem}) {
        // Each item must be stored successfully first, or its absence at the end would prove
        // nothing.
        ASSERT_EQ(keychain->setGenericPassword(item, item, kit::Data("secret")),
                  kit::Keychain::kSuccess);
    }
    CryptoUtils::assignManager(std::make_shared<CryptoUtils>(CryptoUtils::Passkey{}));
    // Drops any installed replacement, so the account calls reach the default service and act on
    // the real manager and keychain items.
    SyncAccountService::setShared(nullptr);
    auto p = parts();
    p.syncAccount = nullptr;

    AppDataWipes(p).eraseAllUserData();

    EXPECT_FALSE(CryptoUtils::getManager());
    for (const char* item : {kCredentialsItem, kDefaultAESKeyItem, kDefaultHMACKeyItem,
                             kPassphraseItem}) {
        EXPECT_FALSE(keychain->genericPassword(item)) << item;
    }
}

TEST_F(AppDataWipesTest, TheLaunchPartsConnectTheNewTabPagesReset) {
    recordHistory();
    auto favourites = SGFavouritesManager::sharedManager();
    favourites->refresh();
    // The single history entry yields one favourite, which is then blocked so that the reset has a
    // hidden site to forget.
    ASSERT_EQ(favourites->favourites().size(), 1u);
    favourites->blockURL(*kit::URL::URLWithString("https://a.example/"));
    ASSERT_TRUE(present(library_ + "/blacklist.plist"));
    writeFile(caches_ + "/Screenshots/a.example.png");

    // Takes the parts the application launches with and replaces only the jar and the sync
    // account, leaving the real favourites reset in place.
    auto p = browserLaunchParts().wipes;
    p.cookieStorage = [this]() -> kit::HTTPCookieStorage& { return *jar_; };
    p.syncAccount = sync_;
    AppDataWipes(p).eraseAllUserData();

    EXPECT_FALSE(present(library_ + "/blacklist.plist"));
    // eraseAllUserData deletes no cache files itself, so this folder can only have gone through
    // the resetFavourites part.
    EXPECT_FALSE(present(caches_ + "/Screenshots"));
    EXPECT_TRUE(favourites->blocked().empty());
}

// The two ways of refreshing exclude each other: a given refreshViews runs once and the
// notification must then stay silent, or views would reload twice.
TEST_F(AppDataWipesTest, TheRefreshGoesToTheDelegateWhenGiven) {
    int refreshes = 0;
    int notifications = 0;
    auto token = kit::NotificationCenter::defaultCenter()->addObserver(
        "kWeaveDataRefreshNotification", nullptr,
        [&](const kit::Notification&) { ++notifications; });
    auto p = parts();
    p.refreshViews = [&] { ++refreshes; };
    AppDataWipes(p).eraseAllUserData();
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(notifications, 0);
}

TEST_F(AppDataWipesTest, APendingResetRunsOnceAndAStandingOneEveryTime) {
    struct Case {
        const char* name;
        bool needsFullReset;
        bool alwaysNeedsFullReset;
        bool signOutFirst;  // the sync sign-out: ask for a reset, then erase
        // The expected answer of each successive clearAppDataIfPending call; its length sets how
        // many calls are made.
        std::vector<bool> runs;
    };
    // In "pending" the first call runs the reset and removes the request, so the second answers
    // false. In "both" the first call removes only the one-time request, and the standing one
    // makes the second run too. In "sign-out" the erase that comes first must leave the request
    // set, or the first answer would be false.
    const Case cases[] = {
        {"none", false, false, false, {false, false}},
        {"pending", true, false, false, {true, false}},
        {"standing", false, true, false, {true, true, true}},
        {"both", true, true, false, {true, true}},
        {"sign-out", true, false, true, {true, false}},
    };
    for (const auto& c : cases) {
        // A sandbox for each case keeps the flags of one case out of the defaults of the next.
        kit::test::TemporarySandbox sandbox;
        auto defaults = kit::UserDefaults::standard();
        if (c.needsFullReset) defaults->setBool(true, kNeedsFullResetKey);
        if (c.alwaysNeedsFullReset) defaults->setBool(true, kAlwaysNeedsFullResetKey);
        kit::HTTPCookieStorage jar("");
        auto p = parts();
        p.cookieStorage = [&jar]() -> kit::HTTPCookieStorage& { return jar; };
        AppDataWipes wipes(p);
        if (c.signOutFirst) wipes.eraseAllUserData();

        const std::string savedTabs = kit::Sandbox::libraryDirectory() + "/latestURLs.plist";
        for (std::size_t i = 0; i < c.runs.size(); ++i) {
            // Written again before each call, so its absence afterwards shows that this very call
            // ran the reset, and its presence that it did not.
            writeFile(savedTabs);
            EXPECT_EQ(wipes.clearAppDataIfPending(), c.runs[i]) << c.name << " #" << i;
            EXPECT_EQ(present(savedTabs), !c.runs[i]) << c.name << " #" << i;
        }
        kit::UserDefaults stored(defaults->path());
        EXPECT_FALSE(stored.boolForKey(kNeedsFullResetKey)) << c.name;
        EXPECT_EQ(stored.boolForKey(kAlwaysNeedsFullResetKey), c.alwaysNeedsFullReset) << c.name;
        Store::deleteStore();
    }
}

TEST_F(AppDataWipesTest, TheFileWalksAnswerYesWhateverTheyMeet) {
    // Code 0 serves as a marker: if it is unchanged at the end, neither walk wrote to the error it
    // was given.
    kit::Error error(kit::kCocoaErrorDomain, 0);
    EXPECT_TRUE(AppDataWipes::deleteCookieFiles(library_ + "/missing", &error));
    EXPECT_TRUE(AppDataWipes::deleteCacheFiles(library_ + "/missing", &error));
    writeFile(library_ + "/a-file");
    EXPECT_TRUE(AppDataWipes::deleteCookieFiles(library_ + "/a-file", &error));
    // A plain file in place of the directory is not walked and not removed, yet the answer is
    // still true.
    EXPECT_TRUE(present(library_ + "/a-file"));
    EXPECT_EQ(error.code(), 0);
}

}  // namespace
}  // namespace tavrin
