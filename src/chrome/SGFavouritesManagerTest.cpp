// The favourites of the new-tab page on a real history store in a temporary sandbox: the tile
// count and size by screen, the incremental fill, removing a tile, the reset, and the thumbnails
// of finished loads (scripted web engine, manual clock).
#include "chrome/SGFavouritesManager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "Weave/NetworkAndStorage/WeaveService.h"
#include "browser/SGWebViewController.h"
#include "chrome/FavouritesTestSupport.h"
#include "chrome/SGTabsViewController.h"
#include "kit/device/Device.h"
#include "kit/foundation/Date.h"
#include "kit/foundation/FileManager.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/Sandbox.h"
#include "kit/foundation/TemporarySandbox.h"
#include "kit/foundation/TestDrain.h"
#include "kit/ui/Image.h"
#include "kit/ui/OverlayStack.h"
#include "kit/ui/View.h"
#include "kit/ui/Window.h"
#include "kit/web/ScriptedWebEngine.h"
#include "kit/web/WebView.h"
#include "store/Store.h"

namespace tavrin {
namespace {

using Strings = std::vector<std::string>;

kit::URL url(std::string_view text) {
    return kit::URL::URLWithString(text).value();
}

using test::addresses;
using test::pages;

// Every file and folder below `root`, relative to it.
std::set<std::string> tree(const std::string& root) {
    std::set<std::string> out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        out.insert(std::filesystem::relative(entry.path(), root).string());
    }
    return out;
}

class SGFavouritesManagerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        kit::Device::resetToDefaults();
        kit::OverlayStack::clear();
    }
    void TearDown() override {
        kit::OverlayStack::clear();
        kit::test::drain();
        Store::deleteStore();
        kit::Device::resetToDefaults();
    }

    static void history(const Strings& urls) { test::replaceHistory(urls); }
    static Strings storedHistory() { return test::storedHistory(); }

    // A page at `address` (recorded, not loaded) whose web view is `size` and renders in
    // `color`.
    static std::shared_ptr<SGWebViewController> page(const std::string& address,
                                                     kit::Size size = {768, 960},
                                                     kit::Color color = kit::Color::redColor()) {
        auto page = std::make_shared<SGWebViewController>();
        page->openURL(kit::URL::URLWithString(address));
        page->view()->setFrame({{0, 0}, size});
        page->webView()->setFrame({{0, 0}, size});
        std::dynamic_pointer_cast<kit::ScriptedWebEngine>(page->webView()->engine())
            ->setRenderingColor(color);
        return page;
    }
    static std::string thumbnail(const std::string& host) {
        return SGFavouritesManager::screenshotPath() + "/" + host + ".png";
    }
    static bool exists(const std::string& path) {
        return kit::FileManager::defaultManager()->attributesOfItemAtPath(path).has_value();
    }
    // Writes a 1x1 blue thumbnail for `host` modified `age` seconds before the kit's wall time.
    static void oldThumbnail(const std::string& host, double age) {
        std::filesystem::create_directories(SGFavouritesManager::screenshotPath());
        ASSERT_TRUE(kit::Image::filled(1, 1, kit::Color::blueColor())->writePNG(thumbnail(host)));
        ASSERT_TRUE(kit::FileManager::defaultManager()->setModificationDate(
            kit::Date::now().addingTimeInterval(-age), thumbnail(host)));
    }
    static std::string text(const std::string& path) {
        std::ifstream in(path);
        std::stringstream out;
        out << in.rdbuf();
        return out.str();
    }

    kit::test::TemporarySandbox sandbox_;
    kit::test::ManualClockScope clock_;
};

TEST_F(SGFavouritesManagerTest, TileCountAndImageSizeFollowTheScreen) {
    struct Case {
        kit::UserInterfaceIdiom idiom;
        kit::ScreenBounds bounds;
        std::size_t maxFavs;
        kit::Size imageSize;
    };
    const Case cases[] = {
        {kit::UserInterfaceIdiom::phone, {320, 480}, 6, {110.4, 73.6}},
        {kit::UserInterfaceIdiom::phone, {320, 568}, 8, {130.64, 73.6}},
        {kit::UserInterfaceIdiom::phone, {568, 320}, 6, {130.64, 73.6}},
        {kit::UserInterfaceIdiom::unspecified, {320, 568}, 8, {130.64, 73.6}},
        {kit::UserInterfaceIdiom::pad, {768, 1024}, 8, {235.52, 176.64}},
        {kit::UserInterfaceIdiom::pad, {1024, 768}, 8, {235.52, 176.64}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.bounds.width) + "x" + std::to_string(c.bounds.height));
        EXPECT_EQ(SGFavouritesManager::maxFavsFor(c.idiom, c.bounds), c.maxFavs);
        const kit::Size size = SGFavouritesManager::imageSizeFor(c.bounds);
        EXPECT_NEAR(size.width, c.imageSize.width, 1e-9);
        EXPECT_NEAR(size.height, c.imageSize.height, 1e-9);
    }
    // The device itself: a phone is 320 x 568 here.
    SGFavouritesManager manager;
    kit::Device::setUserInterfaceIdiom(kit::UserInterfaceIdiom::phone);
    EXPECT_EQ(manager.maxFavs(), 8u);
    EXPECT_NEAR(manager.imageSize().width, 130.64, 1e-9);
    kit::Device::setUserInterfaceIdiom(kit::UserInterfaceIdiom::pad);
    EXPECT_NEAR(manager.imageSize().height, 176.64, 1e-9);
}

TEST_F(SGFavouritesManagerTest, TheSharedManagerIsMadeOnceAlsoFromTwoThreads) {
    std::shared_ptr<SGFavouritesManager> first, second;
    std::thread a([&] { first = SGFavouritesManager::sharedManager(); });
    std::thread b([&] { second = SGFavouritesManager::sharedManager(); });
    a.join();
    b.join();
    ASSERT_TRUE(first);
    EXPECT_EQ(first, second);
    EXPECT_EQ(SGFavouritesManager::sharedManager(), first);
}

TEST_F(SGFavouritesManagerTest, FillingContinuesWhereTheLastFillStopped) {
    SGFavouritesManager manager;
    history(pages(0, 5));
    EXPECT_EQ(addresses(manager.favourites()), pages(0, 5));
    EXPECT_EQ(manager.titleWithURL(url("http://p3.example/")), "Title http://p3.example/");
    EXPECT_EQ(manager.titleWithURL(url("http://other.example/")), std::nullopt);

    // A sixth page that ranks last is added by the next call.
    history(pages(0, 6));
    EXPECT_EQ(addresses(manager.favourites()), pages(0, 6));

    // One that ranks first stays out: only index 5 (the former last) is looked at again, and it
    // keeps its place with its new title.
    SGFavouritesManager other;
    history(pages(0, 5));
    ASSERT_EQ(addresses(other.favourites()), pages(0, 5));
    Strings ranked = {"http://new.example/"};
    for (const auto& p : pages(0, 5)) ranked.push_back(p);
    history(ranked);
    EXPECT_EQ(addresses(other.favourites()), pages(0, 5));
    EXPECT_FALSE(other.containsHost("new.example"));
    EXPECT_TRUE(other.containsHost("p4.example"));
    EXPECT_EQ(other.fillFavourites(), url("http://p4.example/"));

    // The refresh notification starts from the top.
    kit::NotificationCenter::defaultCenter()->post(kWeaveDataRefreshNotification);
    EXPECT_EQ(addresses(other.favourites()), ranked);

    // An address that cannot be made is skipped; the fill answers nil for it when it is last.
    history({"http://a.example/", "http://exa mple.example/", "http://b.example/",
             "http://bad host/x"});
    manager.refresh();
    EXPECT_EQ(addresses(manager.favourites()), (Strings{"http://a.example/", "http://b.example/"}));
    history({"http://a.example/", "http://b.example/", "http://exa mple.example/"});
    manager.refresh();
    EXPECT_EQ(addresses(manager.favourites()), (Strings{"http://a.example/", "http://b.example/"}));
    EXPECT_EQ(manager.fillFavourites(), std::nullopt);

    // International names come in their ASCII form.
    history({"http://b\u00fccher.example/"});
    manager.refresh();
    EXPECT_EQ(addresses(manager.favourites()), Strings{"http://xn--bcher-kva.example/"});
}

TEST_F(SGFavouritesManagerTest, ARemovedTileGivesItsPlaceToTheNextRankedPage) {
    SGFavouritesManager manager;
    ASSERT_EQ(manager.maxFavs(), 8u);
    history(pages(0, 20));
    ASSERT_EQ(addresses(manager.favourites()), pages(0, 8));

    EXPECT_EQ(manager.blockURL(url("http://p2.example/")), url("http://p8.example/"));
    Strings expected = pages(0, 8);
    expected.erase(expected.begin() + 2);
    expected.push_back("http://p8.example/");
    EXPECT_EQ(addresses(manager.favourites()), expected);

    Strings left = pages(0, 20);
    left.erase(left.begin() + 2);
    EXPECT_EQ(storedHistory(), left);
    // The list as another reader sees it: an XML property list with one string in an array.
    const std::string file = text(kit::Sandbox::libraryDirectory() + "/blacklist.plist");
    EXPECT_NE(file.find("<array>\n\t<string>http://p2.example/</string>\n</array>"),
              std::string::npos)
        << file;
    auto attributes = kit::FileManager::defaultManager()->attributesOfItemAtPath(
        SGFavouritesManager::blacklistFilePath());
    ASSERT_TRUE(attributes);
    EXPECT_EQ(attributes->posixPermissions, 0600u);
    EXPECT_EQ(attributes->protection, kit::NSFileProtectionCompleteUnlessOpen);

    // A new manager starts with the recorded list; the next removal adds to it.
    SGFavouritesManager later;
    EXPECT_EQ(later.blocked(), Strings{"http://p2.example/"});
    later.favourites();
    later.blockURL(url("http://p0.example/"));
    EXPECT_EQ(later.blocked(), (Strings{"http://p2.example/", "http://p0.example/"}));
}

TEST_F(SGFavouritesManagerTest, AnUnreadableListStartsEmpty) {
    std::ofstream(SGFavouritesManager::blacklistFilePath()) << "not a list";
    SGFavouritesManager manager;
    EXPECT_TRUE(manager.blocked().empty());
}

TEST_F(SGFavouritesManagerTest, ResetRemovesTheListTheThumbnailsAndTheCacheButKeepsTheTiles) {
    SGFavouritesManager manager;
    history(pages(0, 10));
    manager.favourites();
    manager.blockURL(url("http://p1.example/"));
    oldThumbnail("p0.example", 0);
    ASSERT_TRUE(manager.imageWithURL(url("http://p0.example/")));

    manager.resetFavourites();
    EXPECT_FALSE(exists(SGFavouritesManager::blacklistFilePath()));
    EXPECT_FALSE(exists(SGFavouritesManager::screenshotPath()));
    EXPECT_EQ(manager.imageWithURL(url("http://p0.example/")), nullptr) << "the cache went too";
    EXPECT_EQ(manager.favourites().size(), 8u);

    manager.blockURL(url("http://p3.example/"));
    EXPECT_EQ(manager.blocked(), Strings{"http://p3.example/"});
    const std::string file = text(SGFavouritesManager::blacklistFilePath());
    EXPECT_EQ(file.find("p1.example"), std::string::npos) << file;
    EXPECT_NE(file.find("p3.example"), std::string::npos) << file;
}

TEST_F(SGFavouritesManagerTest, AThumbnailIsTakenTwoSecondsAfterALoadWhenNoneIsFresh) {
    auto manager = std::make_shared<SGFavouritesManager>();
    struct Case {
        const char* host;
        std::optional<double> age;  // of the file already there
        bool replaced;
    };
    const double day = 86400;
    const Case cases[] = {
        {"fresh.example", 2 * day, false},
        {"old.example", 4 * day, true},
        {"new.example", std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        if (c.age) oldThumbnail(c.host, *c.age);
        auto shown = page(std::string("http://") + c.host + "/a/page.html");
        manager->webViewDidFinishLoad(*shown);
        clock_.advance(1.9);
        EXPECT_EQ(kit::Image::fromFile(thumbnail(c.host)) != nullptr, c.age.has_value())
            << "nothing yet";
        clock_.advance(0.2);
        auto image = kit::Image::fromFile(thumbnail(c.host));
        ASSERT_TRUE(image);
        if (!c.replaced) {
            EXPECT_EQ(image->pixelWidth(), 1);
            continue;
        }
        // 768 x 960: the top 768 x 768 square, scaled to the iPad's tile width.
        EXPECT_EQ(image->pixelWidth(), 235);
        EXPECT_EQ(image->pixelHeight(), 235);
        EXPECT_EQ(image->pixel(100, 100), kit::Color::redColor());
        auto attributes =
            kit::FileManager::defaultManager()->attributesOfItemAtPath(thumbnail(c.host));
        EXPECT_EQ(attributes->posixPermissions, 0600u);
        EXPECT_EQ(attributes->protection, kit::NSFileProtectionCompleteUnlessOpen);
    }
}

TEST_F(SGFavouritesManagerTest, TilesOfOneHostShareTheirThumbnailUntilTheReset) {
    auto manager = std::make_shared<SGFavouritesManager>();
    history({"http://site.example/one", "http://site.example/two", "http://else.example/"});
    ASSERT_EQ(manager->favourites().size(), 3u);
    manager->webViewDidFinishLoad(*page("http://site.example/three", {400, 300}));
    clock_.advance(2);

    auto one = manager->imageWithURL(url("http://site.example/one"));
    auto two = manager->imageWithURL(url("http://site.example/two"));
    ASSERT_TRUE(one && two);
    EXPECT_EQ(one->pngData(), two->pngData());
    // Wider than high: scaled to the tile height, 176.64 / 300 * 400 wide.
    EXPECT_EQ(one->pixelWidth(), 235);
    EXPECT_EQ(one->pixelHeight(), 176);
    EXPECT_EQ(manager->imageWithURL(url("http://else.example/")), nullptr);

    // A newer file is not seen while the picture is cached.
    oldThumbnail("site.example", 0);
    EXPECT_EQ(manager->imageWithURL(url("http://site.example/one")), one);

    manager->resetFavourites();
    EXPECT_EQ(manager->imageWithURL(url("http://site.example/one")), nullptr);
    manager->webViewDidFinishLoad(
        *page("http://site.example/", {300, 400}, kit::Color::greenColor()));
    clock_.advance(2);
    auto fresh = manager->imageWithURL(url("http://site.example/two"));
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->pixel(0, 0), kit::Color::greenColor());
}

TEST_F(SGFavouritesManagerTest, TheImageCacheHoldsFourPicturesPerTileAndDropsTheOldestFirst) {
    SGFavouritesManager manager;
    const std::size_t room = SGFavouritesManager::kCachedImagesPerTile * manager.maxFavs();
    auto address = [](std::size_t i) { return url("http://h" + std::to_string(i) + ".example/"); };
    auto host = [](std::size_t i) { return "h" + std::to_string(i) + ".example"; };
    std::vector<std::shared_ptr<kit::Image>> first;
    for (std::size_t i = 0; i <= room; ++i) {
        oldThumbnail(host(i), 0);
        first.push_back(manager.imageWithURL(address(i)));
        ASSERT_TRUE(first.back());
    }
    // Newer files: only the picture that left the cache is read again.
    oldThumbnail(host(0), 0);
    oldThumbnail(host(room), 0);
    EXPECT_NE(manager.imageWithURL(address(0)), first[0]);
    EXPECT_EQ(manager.imageWithURL(address(room)), first[room]);
}

TEST_F(SGFavouritesManagerTest, AHostThatMakesNoPlainFileNameGetsNoThumbnail) {
    auto manager = std::make_shared<SGFavouritesManager>();
    // (A page writes the settings dictionary the first time it opens an address.)
    page("http://first.example/");
    const auto before = tree(sandbox_.path());
    struct Case {
        const char* address;
        const char* why;
    };
    const Case cases[] = {
        {"http://.hidden/", "begins with a dot"}, {"http://../x", "begins with a dot"},
        {"http://.../", "begins with a dot"},     {"tavrinbrowser:home", "no host"},
        {"file:///etc/passwd", "no host"},        {"about:blank", "no host"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        auto address = kit::URL::URLWithString(c.address);
        ASSERT_TRUE(address);
        kit::test::LogCapture log;
        EXPECT_EQ(SGFavouritesManager::pathForURL(address), std::nullopt);
        EXPECT_TRUE(log.contains(c.why)) << (log.lines().empty() ? "" : log.lines().back());
        auto shown = page(c.address);
        manager->webViewDidFinishLoad(*shown);
        clock_.advance(2);
        EXPECT_EQ(manager->imageWithURL(*address), nullptr);
    }
    EXPECT_EQ(SGFavouritesManager::pathForURL(std::nullopt), std::nullopt);
    // Hosts that no address of the kit's makes, refused all the same.
    for (const auto& host :
         Strings{"a/b", "..", "a\\b", std::string("a\0b", 3), "a\tb", "a\x7f", ""}) {
        EXPECT_TRUE(SGFavouritesManager::refusalOfHost(host)) << host;
    }
    for (const auto& host : Strings{"127.0.0.1", "site.example", "a..b", "::1", "a%2Fb"}) {
        EXPECT_EQ(SGFavouritesManager::refusalOfHost(host), std::nullopt) << host;
    }
    EXPECT_EQ(tree(sandbox_.path()), before) << "nothing was written, not even the folder";

    // An escaped separator is no separator: its file stays inside the folder.
    manager->webViewDidFinishLoad(*page("http://a%2F..%2Fb/"));
    clock_.advance(2);
    Strings names;
    for (const auto& name : tree(sandbox_.path())) {
        if (!before.count(name)) names.push_back(name);
    }
    EXPECT_EQ(names,
              (Strings{"Library/Caches/Screenshots", "Library/Caches/Screenshots/a%2F..%2Fb.png"}));
}

TEST_F(SGFavouritesManagerTest, AViewIsDrawnOpaqueAtItsSizeAndAnEmptyOneGivesNoPicture) {
    auto view = std::make_shared<kit::View>(kit::Rect{0, 0, 40, 30});
    auto inner = std::make_shared<kit::View>(kit::Rect{10, 10, 10, 10});
    inner->setBackgroundColor(kit::Color::greenColor());
    view->addSubview(inner);
    auto image = SGFavouritesManager::imageWithView(*view);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), 40);
    EXPECT_EQ(image->pixelHeight(), 30);
    EXPECT_EQ(image->pixel(15, 15), kit::Color::greenColor());
    EXPECT_EQ(image->pixel(2, 2).alpha, 1) << "opaque";

    auto empty = std::make_shared<kit::View>();
    EXPECT_EQ(SGFavouritesManager::imageWithView(*empty), nullptr);
    // A page whose web view has no size leaves no file.
    auto manager = std::make_shared<SGFavouritesManager>();
    manager->webViewDidFinishLoad(*page("http://empty.example/", {0, 0}));
    clock_.advance(2);
    EXPECT_FALSE(exists(thumbnail("empty.example")));
}

TEST_F(SGFavouritesManagerTest, APageInTheContainerHandsEveryFinishToTheSharedManager) {
    auto shared = SGFavouritesManager::sharedManager();
    shared->resetFavourites();
    auto tabs = std::make_shared<SGTabsViewController>();
    tabs->setPageFactory([] { return std::make_shared<SGWebViewController>(); });
    auto window = std::make_shared<kit::Window>();
    window->setRootViewController(tabs);
    window->makeKeyAndVisible();
    tabs->addTabWithURL(std::nullopt, "page");
    kit::test::drain();
    clock_.advance(1);
    auto shown = std::dynamic_pointer_cast<SGWebViewController>(tabs->tabs().at(0));
    ASSERT_TRUE(shown);
    shown->view();
    shown->webView()->loadHTMLString("<p>page</p>", kit::URL::URLWithString("http://site.test/"));
    kit::test::drain();
    ASSERT_EQ(shown->location(), url("http://site.test/"));
    EXPECT_FALSE(exists(thumbnail("site.test")));
    clock_.advance(2);
    EXPECT_TRUE(kit::Image::fromFile(thumbnail("site.test")));
}

}  // namespace
}  // namespace tavrin
