// The container's operations built on the tab operations, on both forms, and Tor's connecting
// phase with the saved tabs.
#include "chrome/SGBrowserViewController.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "browser/SGPageTab.h"
#include "chrome/AppLifecycleNotifications.h"
#include "chrome/ContainerTestSupport.h"
#include "chrome/RecordingPageTab.h"
#include "chrome/SGBlankController.h"
#include "chrome/SGPageViewController.h"
#include "chrome/SGTabsViewController.h"
#include "chrome/SavedTabsList.h"
#include "kit/device/Application.h"
#include "kit/device/Device.h"
#include "kit/foundation/AtomicFile.h"
#include "kit/foundation/Error.h"
#include "kit/foundation/FileManager.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/PropertyList.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/TemporarySandbox.h"
#include "kit/foundation/TestDrain.h"
#include "kit/foundation/Timer.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/ui/Label.h"
#include "kit/ui/OverlayStack.h"
#include "kit/ui/ProgressAlert.h"
#include "kit/ui/TestDriver.h"
#include "kit/ui/View.h"
#include "kit/ui/Window.h"
#include "settings/UserDefaultKeys.h"

namespace tavrin {
namespace {

using test::Strings;

struct Form {
    const char* name;
    kit::UserInterfaceIdiom idiom;
    std::size_t maxCount;
};

const Form kPad{"pad", kit::UserInterfaceIdiom::pad, 10};
const Form kPhone{"phone", kit::UserInterfaceIdiom::phone, 50};

std::shared_ptr<SGBrowserViewController> makeContainer(const Form& form) {
    if (form.idiom == kit::UserInterfaceIdiom::pad) {
        return std::make_shared<SGTabsViewController>();
    }
    return std::make_shared<SGPageViewController>();
}

std::optional<kit::URL> url(const std::string& text) {
    return kit::URL::URLWithString(text);
}

std::shared_ptr<SGPageTab> pageAt(const std::string& address) {
    auto page = std::make_shared<SGPageTab>();
    page->openURL(url(address));
    return page;
}

// One tab as text: "blank", or the page's address ("(nil)" without one).
std::string describe(const std::shared_ptr<kit::ViewController>& tab) {
    if (!tab) return "(none)";
    if (std::dynamic_pointer_cast<SGBlankController>(tab)) return "blank";
    if (auto page = std::dynamic_pointer_cast<SGPageTab>(tab)) {
        auto location = page->location();
        return location ? location->absoluteString() : "(nil)";
    }
    return tab->className();
}

// The tabs in display order, as text.
Strings tabsOf(const SGBrowserViewController& container) {
    std::vector<std::shared_ptr<kit::ViewController>> tabs;
    if (auto pad = dynamic_cast<const SGTabsViewController*>(&container)) tabs = pad->tabs();
    if (auto phone = dynamic_cast<const SGPageViewController*>(&container)) tabs = phone->tabs();
    Strings out;
    for (const auto& tab : tabs) out.push_back(describe(tab));
    return out;
}

class ContainerTest : public test::ContainerTestFixture {
  protected:
    void SetUp() override { kit::Device::resetToDefaults(); }

    // The container of `form` as the key window's root, on screen.
    std::shared_ptr<SGBrowserViewController> show(const Form& form) {
        kit::OverlayStack::clear();
        kit::Device::setUserInterfaceIdiom(form.idiom);
        container = makeContainer(form);
        showInNewWindow(container);
        return container;
    }
    // `n` page tabs "http://tN.example/" added behind the first.
    void addPages(std::size_t n, std::size_t first = 0) {
        for (std::size_t i = first; i < first + n; ++i) {
            std::string address = "http://t" + std::to_string(i) + ".example/";
            container->addTabWithURL(url(address), address);
        }
        settle();
    }
    std::shared_ptr<kit::UserDefaults> defaults() { return kit::UserDefaults::standard(); }

    std::shared_ptr<SGBrowserViewController> container;
};

// ---- Tab operations of the base

TEST_F(ContainerTest, TheBaseRaisesForEveryTabOperationAFormMustSupply) {
    auto base = std::make_shared<SGBrowserViewController>();
    auto tab = std::make_shared<SGBlankController>();
    const std::vector<std::pair<std::string, std::function<void()>>> operations = {
        {"-[SGBrowserViewController addViewController:]", [&] { base->addViewController(tab); }},
        {"-[SGBrowserViewController showViewController:]", [&] { base->showViewController(tab); }},
        {"-[SGBrowserViewController removeViewController:]",
         [&] { base->removeViewController(tab); }},
        {"-[SGBrowserViewController removeIndex:]", [&] { base->removeIndex(0); }},
        {"-[SGBrowserViewController swapCurrentViewControllerWith:]",
         [&] { base->swapCurrentViewControllerWith(tab); }},
        {"-[SGBrowserViewController updateChrome]", [&] { base->updateChrome(); }},
        {"-[SGBrowserViewController closePopover]", [&] { base->closePopover(); }},
    };
    for (const auto& [method, call] : operations) {
        try {
            call();
            ADD_FAILURE() << method << " did not raise";
        } catch (const kit::NamedException& e) {
            EXPECT_EQ(e.name(), "Not implemented Exception") << method;
            EXPECT_EQ(e.reason(), "Method: " + method);
        }
    }
    EXPECT_EQ(base->selectedViewController(), nullptr);
    EXPECT_EQ(base->selectedIndex(), SGBrowserViewController::kNotFound);
    EXPECT_EQ(base->count(), 0u);
    EXPECT_EQ(base->maxCount(), 0u);
}

// A URL tab that reaches the limit closes tab 0, or tab 1 when tab 0 is selected; on the phone
// the new tab itself lies at 1 then, and the one after it goes instead.
TEST_F(ContainerTest, AURLTabAtTheLimitClosesTabZeroOrTabOne) {
    struct Case {
        const Form& form;
        bool foreground;
        bool selectLater;  // select the second tab before the last one is opened
        std::string closed;
    };
    const std::vector<Case> cases = {
        {kPad, false, false, "http://t1.example/"},     // tab 0 selected
        {kPad, false, true, "http://t0.example/"},      // another selected
        {kPad, true, false, "http://t0.example/"},      // the new tab selected
        {kPhone, false, false, "http://t48.example/"},  // tab 0 selected, the new tab at 1
        {kPhone, false, true, "http://t0.example/"},    // another selected
        {kPhone, true, false, "http://t0.example/"},    // the new tab selected
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.form.name) + (c.foreground ? " foreground" : " background") +
                     (c.selectLater ? " second selected" : ""));
        show(c.form);
        addPages(c.form.maxCount - 1);
        ASSERT_EQ(container->count(), c.form.maxCount - 1);
        if (c.selectLater) {
            auto second =
                std::dynamic_pointer_cast<SGPageTab>(container->childViewControllers()[1]);
            container->showViewController(second);
            settle();
        }
        defaults()->setBool(c.foreground, kTabsForegroundKey);
        std::string last = "http://t" + std::to_string(c.form.maxCount - 1) + ".example/";
        container->addTabWithURL(url(last), last);
        settle();

        Strings tabs = tabsOf(*container);
        EXPECT_EQ(container->count(), c.form.maxCount - 1);
        EXPECT_EQ(std::count(tabs.begin(), tabs.end(), c.closed), 0);
        EXPECT_EQ(std::count(tabs.begin(), tabs.end(), last), 1);
        EXPECT_EQ(container->childViewControllers().size(), c.form.maxCount - 1);
        defaults()->setBool(false, kTabsForegroundKey);
    }
}

TEST_F(ContainerTest, EmptyTabsFillUpToTheLimitAndAURLTabThenLeavesTheLimit) {
    for (const Form* form : {&kPad, &kPhone}) {
        SCOPED_TRACE(form->name);
        show(*form);
        for (std::size_t i = 0; i < form->maxCount + 2; ++i) container->addTab();
        settle();
        EXPECT_EQ(container->count(), form->maxCount) << "addTab at the limit does nothing";
        container->addTabWithURL(url("http://late.example/"), "late");
        settle();
        EXPECT_EQ(container->count(), form->maxCount);
    }
}

TEST_F(ContainerTest, AddTabShowsTheNewEmptyTab) {
    show(kPad);
    addPages(2);
    container->addTab();
    settle();
    EXPECT_EQ(describe(container->selectedViewController()), "blank");
    EXPECT_EQ(container->selectedIndex(), 2u);
}

TEST_F(ContainerTest, OpeningAnAddressFillsTheEmptyTabOrTheSelectedPage) {
    show(kPad);
    container->addTab();
    settle();
    auto blank = container->selectedViewController();

    container->openURL(std::nullopt, std::string("ignored"));
    settle();
    EXPECT_EQ(container->selectedViewController(), blank) << "a nil URL opens nothing";

    container->openURL(url("https://www.example.com/a/b?q=1"), std::nullopt);
    settle();
    auto page = std::dynamic_pointer_cast<SGPageTab>(container->selectedViewController());
    ASSERT_TRUE(page) << "a page took the empty tab's place";
    EXPECT_EQ(container->count(), 1u);
    EXPECT_EQ(blank->parentViewController(), nullptr);
    EXPECT_EQ(page->title(), "www.example.com") << "a nil title is the host alone";

    container->openURL(url("http://other.example/"), std::string(""));
    settle();
    EXPECT_EQ(container->selectedViewController(), page) << "a selected page loads it itself";
    EXPECT_EQ(describe(page), "http://other.example/");
    EXPECT_EQ(page->title(), "");
}

TEST_F(ContainerTest, TypedTextOpensAnAddressOrASearch) {
    defaults()->setObject(kit::Value("https://search.example/?q=%@&hl=%@"), kSearchKey);
    struct Case {
        std::optional<std::string> text, title;
        std::string location, pageTitle;
    };
    const std::vector<Case> cases = {
        {"https://example.com/path", std::nullopt, "https://example.com/path", "example.com/path"},
        {"http://example.com/", std::nullopt, "http://example.com/", "example.com/"},
        {"example.com", std::nullopt, "http://example.com", "example.com"},
        {"example.com", std::string("Given"), "http://example.com", "Given"},
        {"two words", std::nullopt, "https://search.example/?q=two%20words&hl=en", "two words"},
        {"nodot", std::nullopt, "https://search.example/?q=nodot&hl=en", "nodot"},
    };
    show(kPad);
    container->addTab();
    settle();
    for (const auto& c : cases) {
        SCOPED_TRACE(*c.text);
        container->handleURLString(c.text, c.title);
        settle();
        auto page = std::dynamic_pointer_cast<SGPageTab>(container->selectedViewController());
        ASSERT_TRUE(page);
        // The search URL ends with the first preferred language, whatever this machine's is.
        std::string location = describe(page);
        if (c.location.find("search.example") != std::string::npos) {
            location = location.substr(0, location.rfind("&hl=")) + "&hl=en";
        }
        EXPECT_EQ(location, c.location);
        EXPECT_EQ(page->title(), c.pageTitle);
    }
    auto before = describe(container->selectedViewController());
    container->handleURLString(std::nullopt, std::nullopt);
    settle();
    EXPECT_EQ(describe(container->selectedViewController()), before) << "nil text opens nothing";
}

TEST_F(ContainerTest, AnyBookmarkNamingTheStreamingPageOpensItTitledAsSuch) {
    show(kPad);
    container->addTab();
    settle();
    struct Case {
        std::string text;
        std::string location, title;
    };
    const std::vector<Case> cases = {
        {"tavrinbrowser:streaming", "tavrinbrowser:streaming", "M3U8 Streaming"},
        {"TAVRINBROWSER:STREAMING", "tavrinbrowser:streaming", "M3U8 Streaming"},
        {"x tavrinbrowser:streaming/more", "tavrinbrowser:streaming", "M3U8 Streaming"},
        {"http://bookmark.example/", "http://bookmark.example/", "Mine"},
    };
    for (const auto& c : cases) {
        container->handleBookmarkURLString(c.text, std::string("Mine"));
        settle();
        auto page = std::dynamic_pointer_cast<SGPageTab>(container->selectedViewController());
        ASSERT_TRUE(page) << c.text;
        EXPECT_EQ(describe(page), c.location) << c.text;
        EXPECT_EQ(page->title(), c.title) << c.text;
    }
}

TEST_F(ContainerTest, OnlyTheOnlyEmptyTabCannotBeClosed) {
    for (const Form* form : {&kPad, &kPhone}) {
        SCOPED_TRACE(form->name);
        show(*form);
        auto blank = std::make_shared<SGBlankController>();
        container->addViewController(blank);
        settle();
        EXPECT_FALSE(container->canRemoveTab(blank));
        auto page = pageAt("http://one.example/");
        container->swapCurrentViewControllerWith(page);
        settle();
        EXPECT_TRUE(container->canRemoveTab(page)) << "the only tab, a page";
        container->addTab();
        settle();
        EXPECT_TRUE(container->canRemoveTab(container->selectedViewController()))
            << "an empty tab among two";
    }
}

TEST_F(ContainerTest, NavigationGoesToTheSelectedPageOnly) {
    show(kPad);
    auto page = std::make_shared<test::RecordingPageTab>();
    page->openURL(url("http://page.example/"));
    page->setTitle("Page");
    page->loading = true;
    page->loads = 1;
    page->back = true;
    container->addViewController(page);
    settle();

    container->reload();
    container->stop();
    container->goBack();
    container->goForward();
    container->progressStarted();
    container->progressFinished();
    container->resetSearchBar();
    container->resetWebView();
    container->findInPage("needle");
    EXPECT_EQ(page->calls(), (Strings{"reload", "selectedLink (nil)", "stopLoading", "goBack",
                                      "goForward", "progress 0.000000", "progress 1.000000",
                                      "resetSearchBar", "resetWebView", "search needle"}));
    EXPECT_TRUE(container->isLoading());
    EXPECT_TRUE(container->canGoBack());
    EXPECT_FALSE(container->canGoForward());
    EXPECT_TRUE(container->canStopOrReload());
    EXPECT_FALSE(container->finishedLoading());
    EXPECT_EQ(container->URL()->absoluteString(), "http://page.example/");
    EXPECT_EQ(container->pageTitle(), "Page");
    EXPECT_TRUE(kit::Application::shared().isNetworkActivityIndicatorVisible());

    // The empty tab selected: every forwarder is silent and every query neutral.
    container->addTab();
    settle();
    auto before = page->calls();
    container->reload();
    container->stop();
    container->goBack();
    container->findInPage("needle");
    EXPECT_EQ(page->calls(), before);
    EXPECT_FALSE(container->isLoading());
    EXPECT_FALSE(container->canGoBack());
    EXPECT_FALSE(container->canStopOrReload());
    EXPECT_TRUE(container->finishedLoading());
    EXPECT_EQ(container->URL(), std::nullopt);
    EXPECT_EQ(container->pageTitle(), std::nullopt);
    EXPECT_FALSE(kit::Application::shared().isNetworkActivityIndicatorVisible());
}

TEST_F(ContainerTest, NewPagesComeFromThePageFactory) {
    show(kPad);
    std::vector<std::shared_ptr<test::RecordingPageTab>> made;
    container->setPageFactory([&made] {
        made.push_back(std::make_shared<test::RecordingPageTab>());
        return made.back();
    });
    container->addTabWithURL(url("http://made.example/"), "made");
    settle();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(container->selectedViewController(), made[0]);
    EXPECT_EQ(made[0]->title(), "made");
}

TEST_F(ContainerTest, AppearingKeepsTheDeviceAwakeAndComingBackUncoversTheBrowser) {
    kit::Application::shared().setIdleTimerDisabled(false);
    show(kPad);
    EXPECT_TRUE(kit::Application::shared().isIdleTimerDisabled());
    int cleared = 0;
    container->setClearScreenHandler([&] { ++cleared; });
    kit::NotificationCenter::defaultCenter()->post(kAppOpeningNotification);
    EXPECT_EQ(cleared, 1);
}

// ---- Tor's connecting phase

class ConnectingTest : public ContainerTest {
  protected:
    std::shared_ptr<kit::ProgressAlert> alert() { return kit::test::topProgressAlert(); }
    // Writes the saved-tabs file as a property list of `urls`.
    void saveList(const Strings& urls) {
        kit::Value list = kit::Value::array();
        for (const auto& u : urls) list.append(kit::Value(u));
        ASSERT_FALSE(kit::PropertyList::write(list, SGBrowserViewController::savedTabsCacheFile()));
    }
    // The saved-tabs file's strings; "(unreadable)" when it cannot be read.
    Strings savedList() {
        auto value = kit::PropertyList::read(SGBrowserViewController::savedTabsCacheFile());
        if (!value.ok() || !value->isArray()) return {"(unreadable)"};
        Strings out;
        for (const auto& entry : value->arrayValue()) out.push_back(entry.string().value_or("?"));
        return out;
    }
    void restoreAllowed() { defaults()->setBool(true, kOpenSavedTabsKey); }
};

TEST_F(ConnectingTest, TheConnectingAlertIsUpWhileTorHasNotConnected) {
    show(kPad);
    auto shown = alert();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown, container->downloadProgressAlert());
    EXPECT_EQ(shown->title(), "Connecting...");
    EXPECT_EQ(shown->message().rfind("This may take upto 2 minutes...\nIf problem persists", 0),
              0u);
    EXPECT_NE(shown->message().find("please visit tavrinbrowser:help or email us."),
              std::string::npos);
    EXPECT_EQ(shown->mode(), kit::ProgressAlertMode::progress);
    EXPECT_EQ(shown->numberOfButtons(), 1);
    EXPECT_EQ(shown->buttonTitleAtIndex(shown->cancelButtonIndex()), "Close");
    EXPECT_EQ(shown->backgroundColor(), kit::Color::whiteColor());

    auto label = std::dynamic_pointer_cast<kit::Label>(container->view()->viewWithTag(1003));
    ASSERT_TRUE(label);
    EXPECT_TRUE(label->isHidden());
    EXPECT_EQ(label->text(), "Connecting...\n\n\n\n\n");
    EXPECT_EQ(container->count(), 0u) << "no tab before tor connects";
}

TEST_F(ConnectingTest, EachBootstrapStepSetsTheProgressAndTheTitle) {
    struct Case {
        std::string reply;
        double progress;
        std::string title;
    };
    const std::vector<Case> cases = {
        {"250-status/bootstrap-phase=NOTICE BOOTSTRAP PROGRESS=45 TAG=loading_descriptors "
         "SUMMARY=\"Loading relay descriptors\"\r\n250 OK\r\n",
         0.45, "Loading relay descriptors"},
        {"250-status/bootstrap-phase=NOTICE BOOTSTRAP PROGRESS=5 TAG=conn SUMMARY=\"Connecting "
         "to a relay\"\r\n250 OK\r\n",
         0.05, "Connecting to a relay"},
        {"NOTICE BOOTSTRAP PROGRESS=80 TAG=ap_conn SUMMARY=\"Connecting to a relay to build", 0.80,
         "Connecting to a relay to build"},
        {"NOTICE BOOTSTRAP PROGRESS=xy TAG=x SUMMARY=\"\"", 0, ""},
        {"551 Unrecognized key", 0, ""},
        {"NOTICE BOOTSTRAP PROGRESS=", 0, ""},
    };
    show(kPad);
    for (const auto& c : cases) {
        container->renderTorStatus(c.reply);
        EXPECT_DOUBLE_EQ(alert()->progress(), c.progress) << c.reply;
        EXPECT_EQ(alert()->title(), c.title) << c.reply;
    }
}

TEST_F(ConnectingTest, CloseCancelsEveryDelayedCallForTheContainer) {
    show(kPad);
    Strings fired;
    auto loop = kit::RunLoop::main();
    loop->performAfter(container->delayedCallTarget(), 1, [&] { fired.push_back("container"); });
    loop->performAfter(container->delayedCallTarget(), 3, [&] { fired.push_back("later"); });
    int other = 0;
    loop->performAfter(&other, 1, [&] { fired.push_back("other"); });

    EXPECT_TRUE(kit::test::tapAlertButton("Close"));
    EXPECT_EQ(alert(), nullptr);
    clock.advance(5);
    EXPECT_EQ(fired, Strings{"other"});
}

TEST_F(ConnectingTest, TheFirstFullBootstrapEndsTheConnectingPhase) {
    show(kPad);
    container->removeLoadingStatus();
    EXPECT_EQ(alert(), nullptr);
    EXPECT_EQ(container->view()->viewWithTag(1003), nullptr);
    EXPECT_TRUE(container->didFirstConnect());
    auto timer = container->saveTabsTimer();
    ASSERT_TRUE(timer);
    EXPECT_TRUE(timer->repeats());
    EXPECT_DOUBLE_EQ(timer->timeInterval(), 5.0);

    // Appearing again (a full-screen screen went away) brings no alert back.
    auto cover = std::make_shared<kit::ViewController>();
    container->presentViewController(cover, false);
    settle();
    container->dismissViewController(false);
    settle();
    EXPECT_EQ(alert(), nullptr);
}

TEST_F(ConnectingTest, SavedTabsComeBackUnlessTheLastRunCrashedOrAResetIsPending) {
    struct Case {
        const char* name;
        bool openSavedTabs, needsFullReset, alwaysNeedsFullReset;
        Strings tabs;  // after the restore and the home page
    };
    const Strings restored{"https://a.example/", "http://b.example/x", "tavrinbrowser:home"};
    const Strings homeOnly{"tavrinbrowser:home"};
    const std::vector<Case> cases = {
        {"clean exit", true, false, false, restored},
        {"after a crash", false, false, false, homeOnly},
        {"full reset pending", true, true, false, homeOnly},
        {"always reset", true, false, true, homeOnly},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        show(kPad);
        saveList({"https://a.example/", "http://b.example/x"});
        defaults()->setBool(c.openSavedTabs, kOpenSavedTabsKey);
        defaults()->setBool(c.needsFullReset, kNeedsFullResetKey);
        defaults()->setBool(c.alwaysNeedsFullReset, kAlwaysNeedsFullResetKey);
        container->removeLoadingStatus();
        container->openTor(url("tavrinbrowser:home"), "");
        settle();
        EXPECT_EQ(tabsOf(*container), c.tabs);
        EXPECT_EQ(describe(container->selectedViewController()), c.tabs.front());
    }
}

TEST_F(ConnectingTest, AListThatGivesNoTabsLeavesOneEmptyTabForTheHomePage) {
    struct Case {
        const char* name;
        std::optional<std::string> bytes;  // nil: no file
    };
    const std::vector<Case> cases = {
        {"missing", std::nullopt},
        {"empty list", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>"},
        {"not a list",
         "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key><string>b</string>"
         "</dict></plist>"},
        {"corrupt", "\x01garbage<plist"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        show(kPad);
        restoreAllowed();
        const auto path = SGBrowserViewController::savedTabsCacheFile();
        kit::FileManager::defaultManager()->removeItemAtPath(path);
        kit::FileManager::defaultManager()->removeItemAtPath(path + ".corrupt");
        if (c.bytes) {
            ASSERT_FALSE(kit::AtomicFile::write(path, *c.bytes));
        }
        kit::test::LogCapture log;
        container->removeLoadingStatus();
        EXPECT_EQ(tabsOf(*container), Strings{"blank"});
        const bool unreadable = c.bytes && std::string(c.name) != "empty list";
        if (unreadable) {
            EXPECT_TRUE(log.contains("Could not read the saved tabs")) << "reported";
            // Kept as it was before anything replaces the list, and the log says where.
            auto kept = kit::FileManager::defaultManager()->contentsAtPath(path + ".corrupt");
            ASSERT_TRUE(kept);
            EXPECT_EQ(kept->toString(), *c.bytes);
            EXPECT_TRUE(log.contains("kept the file as " + path + ".corrupt"));
        } else {
            EXPECT_FALSE(kit::FileManager::defaultManager()->fileExistsAtPath(path + ".corrupt"));
        }
        container->openTor(url("tavrinbrowser:home"), "");
        settle();
        EXPECT_EQ(tabsOf(*container), Strings{"tavrinbrowser:home"}) << "it fills the empty tab";
        EXPECT_EQ(container->selectedViewController()->title(), "") << "the empty title stays";
    }
}

TEST_F(ConnectingTest, EntriesThatAreNoAddressesGiveTabsWithoutOneOrNone) {
    show(kPad);
    restoreAllowed();
    kit::Value list = kit::Value::array(
        {kit::Value("http://ok.example/"), kit::Value("not a url"), kit::Value(42)});
    ASSERT_FALSE(kit::PropertyList::write(list, SGBrowserViewController::savedTabsCacheFile()));
    container->removeLoadingStatus();
    settle();
    EXPECT_EQ(tabsOf(*container), (Strings{"http://ok.example/", "(nil)"}));
    EXPECT_EQ(container->childViewControllers()[1]->title(), "not a url");
}

TEST_F(ConnectingTest, RestoredTabsObeyTheLimitAndTheHomePageClosesOneMore) {
    show(kPad);
    restoreAllowed();
    Strings saved;
    for (int i = 0; i < 12; ++i) saved.push_back("http://s" + std::to_string(i) + ".example/");
    saveList(saved);
    container->removeLoadingStatus();
    settle();
    EXPECT_EQ(container->count(), 9u);
    container->openTor(url("tavrinbrowser:home"), "");
    settle();
    EXPECT_EQ(container->count(), 9u);
    // Each closing moves the selection to the closed tab's neighbour, so tab 1 and tab 0 take
    // turns going.
    EXPECT_EQ(tabsOf(*container),
              (Strings{"http://s4.example/", "http://s5.example/", "http://s6.example/",
                       "http://s7.example/", "http://s8.example/", "http://s9.example/",
                       "http://s10.example/", "http://s11.example/", "tavrinbrowser:home"}));
}

TEST_F(ConnectingTest, OnlyHTTPPagesAreSavedInTheOrderTheyBecameChildren) {
    show(kPad);
    container->removeLoadingStatus();  // "openSavedTabs" is NO: nothing comes back
    container->addViewController(std::make_shared<SGBlankController>());
    container->addViewController(pageAt("https://secure.example/s"));
    container->addViewController(pageAt("tavrinbrowser:home"));
    container->addViewController(pageAt("http://plain.example/p?q=1"));
    container->addViewController(std::make_shared<SGPageTab>());  // no address yet
    container->addViewController(pageAt("file:///etc/passwd"));
    settle();
    // The empty tab gives way to a page: a new child, so it is saved last.
    container->openURL(url("http://swapped.example/"), std::nullopt);
    settle();
    EXPECT_EQ(tabsOf(*container).front(), "http://swapped.example/");

    container->saveCurrentTabs();
    kit::test::drain();
    EXPECT_EQ(savedList(), (Strings{"https://secure.example/s", "http://plain.example/p?q=1",
                                    "http://swapped.example/"}));
    const auto path = SGBrowserViewController::savedTabsCacheFile();
    auto attributes = kit::FileManager::defaultManager()->attributesOfItemAtPath(path);
    ASSERT_TRUE(attributes);
    EXPECT_EQ(attributes->posixPermissions, 0600u);
    EXPECT_EQ(attributes->protection, std::string(kit::NSFileProtectionCompleteUnlessOpen));
}

TEST_F(ConnectingTest, TabsAreSavedEveryFiveSecondsUntilAFullScreenScreenCoversTheContainer) {
    show(kPad);
    container->removeLoadingStatus();  // no saved tabs to restore: one empty tab
    container->openURL(url("http://first.example/"), std::nullopt);
    kit::test::drain();
    clock.advance(4.9);
    kit::test::drain();
    EXPECT_EQ(savedList(), Strings{"(unreadable)"}) << "nothing is written before 5 s";
    clock.advance(0.1);
    kit::test::drain();
    EXPECT_EQ(savedList(), Strings{"http://first.example/"});

    container->addTabWithURL(url("http://second.example/"), "second");
    settle();
    clock.advance(5);
    kit::test::drain();
    EXPECT_EQ(savedList(), (Strings{"http://first.example/", "http://second.example/"}));

    auto cover = std::make_shared<kit::ViewController>();
    cover->setModalPresentationStyle(kit::ModalPresentationStyle::fullScreen);
    container->presentViewController(cover, false);
    settle();
    EXPECT_EQ(container->saveTabsTimer(), nullptr);
    container->dismissViewController(false);
    settle();
    container->addTabWithURL(url("http://third.example/"), "third");
    settle();
    clock.advance(30);
    kit::test::drain();
    EXPECT_EQ(savedList(), (Strings{"http://first.example/", "http://second.example/"}))
        << "the 5 s saving stopped for good";

    // The application delegate's calls still write the list, at termination before returning.
    container->saveCurrentTabsSynchronously();
    EXPECT_EQ(savedList(), (Strings{"http://first.example/", "http://second.example/",
                                    "http://third.example/"}));
}

TEST_F(ConnectingTest, QuittingBeforeTorConnectsKeepsTheLastRunsTabs) {
    show(kPad);
    saveList({"http://last-run.example/"});
    container->addViewController(pageAt("http://meanwhile.example/"));
    container->saveCurrentTabs();
    container->saveCurrentTabsSynchronously();
    kit::test::drain();
    EXPECT_EQ(savedList(), Strings{"http://last-run.example/"});
}

TEST_F(ConnectingTest, WithAPageSelectedTheHomePageOpensInANewTab) {
    show(kPad);
    restoreAllowed();
    saveList({"http://kept.example/"});
    container->removeLoadingStatus();
    container->openTor(std::nullopt, "");
    settle();
    EXPECT_EQ(tabsOf(*container), (Strings{"http://kept.example/", "(nil)"}))
        << "a home page that is no URL still makes its tab";
}

TEST_F(ConnectingTest, OnThePhoneTheHomePageTakesTheEmptyTabsPlace) {
    show(kPhone);
    container->openBlankTab();
    container->removeLoadingStatus();
    container->openTor(url("tavrinbrowser:home"), "");
    settle();
    EXPECT_EQ(tabsOf(*container), Strings{"tavrinbrowser:home"});
}

}  // namespace
}  // namespace tavrin
