// The option menu of the pad's toolbar: the sheet and every entry, against the real container,
// a real object store in the sandbox, the kit's composers and its record of opened addresses.
#include "chrome/OptionMenuActions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "chrome/ContainerTestSupport.h"
#include "chrome/RecordingPageTab.h"
#include "chrome/SGBlankController.h"
#include "chrome/SGNavViewController.h"
#include "chrome/SGPageToolbar.h"
#include "chrome/SGPageViewController.h"
#include "chrome/SGTabsToolbar.h"
#include "chrome/SGTabsViewController.h"
#include "downloads/DownloadManager.h"
#include "kit/data/ManagedObjectContext.h"
#include "kit/data/ManagedObjectModel.h"
#include "kit/data/PersistentStoreCoordinator.h"
#include "kit/data/SQLiteDatabase.h"
#include "kit/device/Application.h"
#include "kit/device/Device.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/LocaleTestSupport.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/Sandbox.h"
#include "kit/ui/ActionSheet.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/Button.h"
#include "kit/ui/MailComposeViewController.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/ProgressAlert.h"
#include "kit/ui/SettingsBundleViewController.h"
#include "kit/ui/TestDriver.h"
#include "kit/ui/TweetComposeViewController.h"
#include "settings/Bookmark.h"
#include "settings/BookmarkStoreTestSupport.h"
#include "settings/BookmarkTableViewController.h"
#include "settings/SettingsServices.h"
#include "settings/SettingsViewController.h"
#include "tor/TorControllerTestSupport.h"
#include "tor/TorScreenServices.h"

namespace tavrin {
namespace {

using test::RecordingPageTab;

class OptionMenuTest : public test::ContainerTestFixture {
  protected:
    void SetUp() override {
        kit::Device::resetToDefaults();
        kit::Device::setUserInterfaceIdiom(kit::UserInterfaceIdiom::pad);
        kit::MailComposeViewController::setCanSendMail(true);
        kit::TweetComposeViewController::setCanSendTweet(true);
        SettingsViewController::registerNib();
        SettingsServices services;
        services.wipeAppData = [this] { calls.push_back("wipeAppData"); };
        services.quitApp = [this](bool wipe) {
            calls.push_back(wipe ? "quitApp(wipe)" : "quitApp");
        };
        SettingsServices::install(std::move(services));
        context = openContext();
        OptionMenuActions::Services menu;
        menu.managedObjectContext = [this] { return context; };
        OptionMenuActions::installServices(std::move(menu));
        // The bundle's torrc is one that keeps tor off the network.
        bundleTorrc = kit::Sandbox::documentsDirectory() + "/bundle-torrc";
        writeFile(bundleTorrc, "DisableNetwork 1\n");
        kit::Bundle::main()->overrideResource("torrc", "", bundleTorrc);

        tabs = std::make_shared<SGTabsViewController>();
        showInNewWindow(tabs);
        ASSERT_TRUE(kit::test::tapAlertButton("Close"));  // the modal "Connecting..." alert
        toolbar = tabs->toolbar();
    }
    void TearDown() override {
        DownloadManager::sharedDownloadManager()->removeDelegate(toolbar);
        kit::Bundle::main()->removeResourceOverrides();
        kit::MailComposeViewController::setCanSendMail(false);
        kit::TweetComposeViewController::setCanSendTweet(false);
        OptionMenuActions::installServices({});
        SettingsServices::install({});
        test::ContainerTestFixture::TearDown();
    }

    static std::string storePath() { return test::bookmarkStorePath(); }
    static std::shared_ptr<kit::ManagedObjectContext> openContext() {
        return test::openBookmarkContext();
    }
    static void writeFile(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string readFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // "title@order url" of every stored bookmark, by order, read through a fresh context.
    static std::vector<std::string> storedBookmarks() {
        auto fresh = openContext();
        auto request = kit::FetchRequest::fetchRequestWithEntityName(Bookmark::kEntityName);
        request.sortDescriptors.push_back({"order", true});
        std::vector<std::string> out;
        for (auto& object : fresh->executeFetchRequest(request).value_or(
                 std::vector<std::shared_ptr<kit::ManagedObject>>{})) {
            auto b = std::dynamic_pointer_cast<Bookmark>(object);
            out.push_back(b->title().value_or("") + "@" + std::to_string(b->order()) + " " +
                          b->url().value_or(""));
        }
        return out;
    }

    // The selected tab: a page at `address` titled "Page", or (empty) the new-tab page.
    void select(const std::string& address) {
        tabs->dismissViewController(false);
        settle();
        if (address.empty()) {
            tabs->swapCurrentViewControllerWith(std::make_shared<SGBlankController>());
        } else {
            auto page = std::make_shared<RecordingPageTab>();
            page->openURL(kit::URL::URLWithString(address));
            page->setTitle("Page");
            tabs->swapCurrentViewControllerWith(page);
        }
        settle();
    }
    // The container shows its "Connecting..." alert again when a full-screen screen leaves it
    // while tor has not connected; a person closes it.
    static void closeConnectingAlert() {
        if (kit::test::topProgressAlert()) {
            EXPECT_TRUE(kit::test::tapAlertButton("Close"));
        }
    }
    // Opens the sheet and picks `title`; what the entry did, as one line.
    std::string choose(const std::string& title) {
        const std::size_t opened = kit::Application::shared().openedURLs().size();
        auto address = [&] {
            auto url = tabs->URL();
            return url ? url->absoluteString() : std::string();
        };
        const std::string before = address();
        EXPECT_TRUE(kit::test::tap(toolbar->systemItem())) << title;
        EXPECT_TRUE(kit::test::tapSheetButton(title)) << title;
        settle();
        std::string effect;
        if (auto alert = kit::test::topAlert()) {
            effect = "alert " + alert->title() + ": " + alert->message();
            EXPECT_TRUE(kit::test::tapAlertButton(0));
            settle();
        } else if (auto shown = tabs->presentedViewController()) {
            auto nav = std::dynamic_pointer_cast<kit::NavigationController>(shown);
            effect =
                "present " + (nav ? nav->topViewController()->className() : shown->className());
            tabs->dismissViewController(false);
            settle();
            closeConnectingAlert();
        } else if (kit::Application::shared().openedURLs().size() > opened) {
            effect = "open " + kit::Application::shared().openedURLs().back().absoluteString();
        } else if (address() != before) {
            effect = "load " + address();
        } else {
            effect = "nothing";
        }
        return effect;
    }

    std::vector<std::string> calls;
    std::shared_ptr<kit::ManagedObjectContext> context;
    std::string bundleTorrc;
    std::shared_ptr<SGTabsViewController> tabs;
    std::shared_ptr<SGTabsToolbar> toolbar;
};

TEST_F(OptionMenuTest, TheSheetListsTheThirteenEntriesThenCancel) {
    ASSERT_TRUE(kit::test::tap(toolbar->systemItem()));
    auto sheet = toolbar->options().actionSheet();
    ASSERT_TRUE(sheet && sheet->isVisible());
    std::vector<std::string> titles;
    for (int i = 0; i < sheet->numberOfButtons(); ++i)
        titles.push_back(sheet->buttonTitleAtIndex(i));
    EXPECT_EQ(titles, (std::vector<std::string>{
                          "Bookmark Current Page", "Browser Settings", "App Settings",
                          "New Identity", "Share App with Friends", "Question/Bug Report?",
                          "Help / Support", "Tweet", "Email URL", "View in Safari", "Tor Bridges",
                          "Edit Tor Config", "Reset Tor Config", "Cancel"}));
    EXPECT_EQ(sheet->cancelButtonIndex(), 13);
    EXPECT_EQ(sheet->title(), "");
    // Cancel, or a tap outside, runs nothing.
    ASSERT_TRUE(kit::test::tapOutside());
    settle();
    EXPECT_FALSE(toolbar->options().actionSheet());
    EXPECT_FALSE(kit::test::topAlert());
    EXPECT_EQ(tabs->presentedViewController(), nullptr);
}

TEST_F(OptionMenuTest, TheEntriesThatUseThePageAddressAnswerForEachKindOfPage) {
    const std::string web = "http://127.0.0.1:15202/a.html";
    const std::string tweetAlert =
        "alert Error: Account is not setup to use this feature on the device.";
    struct Case {
        std::string page, entry, effect;
    };
    const Case cases[] = {
        {"", "Email URL", "nothing"},
        {"", "Tweet", tweetAlert},
        {"", "Bookmark Current Page",
         "alert Add Bookmark: Can't bookmark a (local) page with no URL."},
        {"", "View in Safari", "nothing"},
        {web, "Email URL", "present MailComposeViewController"},
        {web, "Tweet", "present TweetComposeViewController"},
        {web, "View in Safari", "open " + web},
        {"tavrinbrowser:home", "View in Safari", "open https://check.torproject.org/"},
        {"tavrinbrowser:about", "View in Safari",
         "open https://vornakt.example/tavrinbrowser.html"},
        {"tavrinbrowser:help", "View in Safari", "open https://vornakt.example/tavrinbrowser.html"},
        {"tavrinbrowser:streaming", "View in Safari",
         "open https://vornakt.example/tavrinchannel.html"},
        {web, "Help / Support", "load tavrinbrowser:help"},
        {web, "Browser Settings", "present SettingsViewController"},
        {web, "App Settings", "present SettingsBundleViewController"},
        {web, "Share App with Friends", "present MailComposeViewController"},
        {web, "Question/Bug Report?", "present MailComposeViewController"},
        {web, "Tor Bridges", "present BridgeTableViewController"},
        {web, "Edit Tor Config", "present NotepadViewController"},
        {web, "New Identity",
         std::string("alert HUP Issued: ") + OptionMenuActions::kNewIdentityMessage},
    };
    for (const auto& c : cases) {
        select(c.page);
        EXPECT_EQ(choose(c.entry), c.effect) << "'" << c.page << "' " << c.entry;
    }
    EXPECT_EQ(calls, std::vector<std::string>{"wipeAppData"}) << "New Identity wipes";

    // Without a mail account the mails say so; without a tweet account the tweet does.
    kit::MailComposeViewController::setCanSendMail(false);
    kit::TweetComposeViewController::setCanSendTweet(false);
    select(web);
    EXPECT_EQ(choose("Share App with Friends"), "alert Error: No email accounts setup.");
    EXPECT_EQ(choose("Question/Bug Report?"), "alert Error: No email accounts setup.");
    EXPECT_EQ(choose("Email URL"), "nothing");
    EXPECT_EQ(choose("Tweet"), tweetAlert);
}

TEST_F(OptionMenuTest, NewIdentityAsksTorForNewCircuitsAndWipes) {
    test::FakeTor tor(clock);
    TorScreenServices services;
    services.tor = [&tor] { return tor.controller; };
    TorScreenServices::install(std::move(services));
    tor.authenticate();
    select("http://127.0.0.1:15202/a.html");
    kit::test::LogCapture log;
    EXPECT_EQ(choose("New Identity"),
              std::string("alert HUP Issued: ") + OptionMenuActions::kNewIdentityMessage);
    EXPECT_TRUE(tor.sent("SIGNAL NEWNYM"));
    EXPECT_TRUE(log.contains("[tor] Requesting new identity (SIGNAL NEWNYM)"));
    EXPECT_EQ(calls, std::vector<std::string>{"wipeAppData"});
    EXPECT_EQ(std::string(OptionMenuActions::kNewIdentityMessage).find("history"),
              std::string::npos)
        << "New Identity does not clear the history, and does not say so";
    TorScreenServices::install({});
}

TEST_F(OptionMenuTest, ScreensArePresentedAsTheirKindWants) {
    select("http://127.0.0.1:15202/a.html");
    auto& options = toolbar->options();
    options.run(OptionMenuActions::Action::browserSettings, std::nullopt);
    settle();
    EXPECT_EQ(options.navController()->modalPresentationStyle(),
              kit::ModalPresentationStyle::formSheet);
    tabs->dismissViewController(false);
    options.run(OptionMenuActions::Action::torBridges, std::nullopt);
    settle();
    EXPECT_EQ(options.navController()->modalPresentationStyle(),
              kit::ModalPresentationStyle::formSheet);
    EXPECT_EQ(options.navController()->modalTransitionStyle(),
              kit::ModalTransitionStyle::coverVertical);
    tabs->dismissViewController(false);
    options.run(OptionMenuActions::Action::editTorConfig, std::nullopt);
    settle();
    EXPECT_EQ(options.navController()->modalPresentationStyle(),
              kit::ModalPresentationStyle::fullScreen);
    tabs->dismissViewController(false);
    settle();
    closeConnectingAlert();

    // From system version 8 on the presentation waits for the next turn of the main queue; on 7
    // it happens at once.
    struct Case {
        const char* version;
        bool atOnce;
    };
    for (const Case& c : {Case{"8.4", false}, Case{"7.1", true}}) {
        kit::Device::setSystemVersion(c.version);
        options.run(OptionMenuActions::Action::shareApp, std::nullopt);
        EXPECT_EQ(tabs->presentedViewController() != nullptr, c.atOnce) << c.version;
        settle();
        EXPECT_EQ(tabs->presentedViewController(), options.controller()) << c.version;
        tabs->dismissViewController(false);
        settle();
    }
}

TEST_F(OptionMenuTest, ABookmarkGoesLastAndAFailedSaveStoresNothing) {
    for (int i = 0; i < 4; ++i) {
        auto b = std::dynamic_pointer_cast<Bookmark>(context->insertNewObject("Bookmark"));
        b->setTitle("B" + std::to_string(i));
        b->setUrl("http://b" + std::to_string(i) + ".example/");
        b->setOrder(i);
    }
    ASSERT_TRUE(context->save());
    const std::string web = "http://127.0.0.1:15202/a.html";
    select(web);
    EXPECT_EQ(choose("Bookmark Current Page"),
              "alert Add Bookmark: Added 'Page' " + web + " to bookmarks.");
    auto stored = storedBookmarks();
    ASSERT_EQ(stored.size(), 5u);
    EXPECT_EQ(stored.back(), "Page@4 " + web);

    // The bookmarks list shows it last.
    toolbar->showBookmarks(toolbar->bookmarksItem());
    auto list = std::dynamic_pointer_cast<BookmarkTableViewController>(
        toolbar->bookmarks()->topViewController());
    ASSERT_TRUE(list);
    list->reload();
    ASSERT_EQ(list->bookmarksArray().size(), 5u);
    EXPECT_EQ(list->bookmarksArray().back()->title(), "Page");
    toolbar->destroyPopovers();

    // The store refuses the next write.
    {
        auto db = kit::SQLiteDatabase::open(storePath(), kit::SQLiteDatabase::OpenMode::readWrite);
        ASSERT_TRUE(db);
        ASSERT_EQ(db->exec("CREATE TRIGGER refuse BEFORE INSERT ON \"Bookmark\" BEGIN "
                           "SELECT RAISE(ABORT, 'refused'); END;"),
                  0);
    }
    kit::test::LogCapture log;
    EXPECT_EQ(choose("Bookmark Current Page"),
              "alert Add Bookmark: Could not add 'Page' " + web + " to bookmarks.");
    EXPECT_TRUE(log.contains("Error saving bookmark:")) << ::testing::PrintToString(log.lines());
    EXPECT_FALSE(context->hasChanges()) << "a later save does not store it after all";
    EXPECT_EQ(storedBookmarks().size(), 5u);
}

TEST_F(OptionMenuTest, TheSupportMailCarriesTheDeviceAndLocaleLines) {
    kit::Device::setSystemVersion("8.4");
    kit::Device::setHardwareModel("iPad4,1");
    select("http://127.0.0.1:15202/a.html");
    EXPECT_EQ(choose("Question/Bug Report?"), "present MailComposeViewController");
    auto mail = toolbar->options().controller();
    ASSERT_TRUE(mail);
    EXPECT_EQ(mail->toRecipients(), std::vector<std::string>{"support@vornakt.example"});
    EXPECT_EQ(mail->subject(), "Tavrin Onion Support v0.1");
    EXPECT_FALSE(mail->isHTML());
    // Byte for byte, in each locale environment.
    for (const auto& c : kit::test::localeCases()) {
        kit::test::LocaleEnvironment environment(c.environment);
        const std::string language = c.languages.empty() ? "" : c.languages.front();
        EXPECT_EQ(OptionMenuActions::supportMailBody(),
                  "Hi,\n\nI'm using your Tavrin Onion App.\nDescription of the problem:"
                  "\r\n\r\n\r\n\r\niOS Version:8.4\r\nDevice:iPad4,1\r\nOS language:" +
                      language + "\r\nReginal settings:" + c.localeIdentifier +
                      "\r\nApp: tavrin_chrome_tests")
            << c.what;
    }
    EXPECT_EQ(mail->messageBody(), OptionMenuActions::supportMailBody());
}

TEST_F(OptionMenuTest, TheEndOfAMailIsLoggedThenTheComposerGoes) {
    select("http://127.0.0.1:15202/a.html");
    struct Case {
        kit::MailComposeResult result;
        const char* line;
    };
    const Case cases[] = {
        {kit::MailComposeResult::cancelled,
         "Mail cancelled: you cancelled the operation and no email message was queued."},
        {kit::MailComposeResult::saved,
         "Mail saved: you saved the email message in the drafts folder."},
        {kit::MailComposeResult::sent,
         "Mail send: the email message is queued in the outbox. It is ready to send."},
        {kit::MailComposeResult::failed,
         "Mail failed: the email message was not saved or queued, possibly due to an error."},
        {kit::MailComposeResult(7), "Mail not sent."},
    };
    for (const auto& c : cases) {
        toolbar->options().run(OptionMenuActions::Action::emailURL, tabs->URL());
        settle();
        auto mail = toolbar->options().controller();
        ASSERT_EQ(tabs->presentedViewController(), mail);
        EXPECT_EQ(mail->subject(), "Sending you a link");
        EXPECT_EQ(mail->messageBody(),
                  "Here is that site we talked about:\n http://127.0.0.1:15202/a.html");
        kit::test::LogCapture log;
        toolbar->options().mailComposeDidFinish(c.result);
        settle();
        EXPECT_TRUE(log.contains(c.line)) << c.line;
        EXPECT_EQ(tabs->presentedViewController(), nullptr) << c.line;
    }
}

TEST_F(OptionMenuTest, ResettingTheTorrcReplacesItWithTheBundlesAndOffersTheQuit) {
    const std::string torrc = kit::Sandbox::cachesDirectory() + "/torrc";
    select("http://127.0.0.1:15202/a.html");

    // Restored; "Continue anyway" leaves the app running.
    writeFile(torrc, "DisableNetwork 1\nUseBridges 1\n");
    ASSERT_TRUE(kit::test::tap(toolbar->systemItem()));
    ASSERT_TRUE(kit::test::tapSheetButton("Reset Tor Config"));
    settle();
    auto alert = kit::test::topAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Success");
    EXPECT_EQ(alert->message(),
              "Orignal torrc file restored.  App restart required for changes to applied.");
    EXPECT_EQ(readFile(torrc), "DisableNetwork 1\n");
    ASSERT_TRUE(kit::test::tapAlertButton("Continue anyway"));
    settle();
    EXPECT_TRUE(calls.empty()) << "the process goes on";

    // Restored; "Quit app" is the orderly quit with the wipe.
    writeFile(torrc, "DisableNetwork 1\nUseBridges 1\n");
    ASSERT_TRUE(kit::test::tap(toolbar->systemItem()));
    ASSERT_TRUE(kit::test::tapSheetButton("Reset Tor Config"));
    settle();
    ASSERT_TRUE(kit::test::tapAlertButton("Quit app"));
    settle();
    EXPECT_EQ(calls, std::vector<std::string>{"quitApp(wipe)"});

    // A bundle without its torrc: "FAILED", and the old torrc stays as it was.
    calls.clear();
    writeFile(torrc, "DisableNetwork 1\nUseBridges 1\n");
    std::filesystem::remove(bundleTorrc);
    kit::test::LogCapture log;
    ASSERT_TRUE(kit::test::tap(toolbar->systemItem()));
    ASSERT_TRUE(kit::test::tapSheetButton("Reset Tor Config"));
    settle();
    alert = kit::test::topAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "FAILED");
    EXPECT_EQ(alert->message(),
              "Orignal torrc file could not be restored.\nPlease delete and reinstall the app.");
    EXPECT_EQ(readFile(torrc), "DisableNetwork 1\nUseBridges 1\n") << "byte for byte";
    EXPECT_TRUE(log.contains("Unresolved error"));
    EXPECT_TRUE(log.contains("doesnt exist)"));
    ASSERT_TRUE(kit::test::tapAlertButton("OK"));
    settle();
    EXPECT_TRUE(calls.empty());
}

// The phone's menu: the same actions from the phone toolbar, with the phone's differences.
class PhoneMenuTest : public OptionMenuTest {
  protected:
    void SetUp() override {
        OptionMenuTest::SetUp();
        kit::Device::setUserInterfaceIdiom(kit::UserInterfaceIdiom::phone);
        pages = std::make_shared<SGPageViewController>();
        showInNewWindow(pages);
        pages->downloadProgressAlert()->dismiss(false);
        settle();
        phone = pages->pageToolbar();
        auto page = std::make_shared<RecordingPageTab>();
        page->openURL(kit::URL::URLWithString("http://127.0.0.1:15202/a.html"));
        page->setTitle("Page");
        pages->addViewController(page);
        pages->updateChrome();
        settle();
    }
    void TearDown() override {
        DownloadManager::sharedDownloadManager()->removeDelegate(phone);
        OptionMenuTest::TearDown();
    }
    void dismiss() {
        pages->dismissViewController(false);
        settle();
        pages->downloadProgressAlert()->dismiss(false);
        settle();
    }

    std::shared_ptr<SGPageViewController> pages;
    std::shared_ptr<SGPageToolbar> phone;
};

TEST_F(PhoneMenuTest, FourteenEntriesWithShowBookmarksSecondAndEveryChoiceEndsSearchMode) {
    ASSERT_TRUE(kit::test::tap(phone->optionsButton()));
    auto sheet = phone->options().actionSheet();
    ASSERT_TRUE(sheet && sheet->isVisible());
    std::vector<std::string> titles;
    for (int i = 0; i < sheet->numberOfButtons(); ++i) titles.push_back(sheet->buttonTitleAtIndex(i));
    EXPECT_EQ(titles, (std::vector<std::string>{
                          "Bookmark Current Page", "Show Bookmarks", "Browser Settings",
                          "App Settings", "New Identity", "Share App with Friends",
                          "Question/Bug Report?", "Help / Support", "Tweet", "Email URL",
                          "View in Safari", "Tor Bridges", "Edit Tor Config", "Reset Tor Config",
                          "Cancel"}));
    EXPECT_EQ(sheet->cancelButtonIndex(), 14);

    // "Cancel" too leaves search mode.
    phone->presentSearchController();
    ASSERT_TRUE(phone->searchMaskVisible());
    ASSERT_TRUE(kit::test::tapSheetButton("Cancel"));
    settle();
    EXPECT_FALSE(phone->searchMaskVisible());
    EXPECT_EQ(pages->presentedViewController(), nullptr);

    // The grip of the overview opens the same menu.
    pages->setExposeMode(true);
    settle();
    ASSERT_TRUE(kit::test::tap(pages->gripButton()));
    EXPECT_TRUE(phone->options().actionSheet());
    ASSERT_TRUE(kit::test::tapSheetButton("Cancel"));
    settle();
}

TEST_F(PhoneMenuTest, ScreensArePresentedAtOnceInThePhonesWrappers) {
    using A = OptionMenuActions::Action;
    struct Case {
        A action;
        const char* wrapper;  // the presented controller's class
        const char* top;      // the navigation controller's first screen, or ""
        kit::ModalPresentationStyle style;
        kit::ModalTransitionStyle transition;
    };
    const Case cases[] = {
        {A::showBookmarks, "NavigationController", "BookmarkTableViewController",
         kit::ModalPresentationStyle::fullScreen, kit::ModalTransitionStyle::coverVertical},
        {A::browserSettings, "SGNavViewController", "SettingsViewController",
         kit::ModalPresentationStyle::formSheet, kit::ModalTransitionStyle::coverVertical},
        {A::appSettings, "SettingsBundleViewController", "",
         kit::ModalPresentationStyle::fullScreen, kit::ModalTransitionStyle::coverVertical},
        {A::torBridges, "NavigationController", "BridgeTableViewController",
         kit::ModalPresentationStyle::fullScreen, kit::ModalTransitionStyle::coverVertical},
        {A::editTorConfig, "NavigationController", "NotepadViewController",
         kit::ModalPresentationStyle::fullScreen, kit::ModalTransitionStyle::coverVertical},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wrapper + std::string(" ") + c.top);
        phone->options().run(c.action, pages->URL());
        auto shown = pages->presentedViewController();
        ASSERT_TRUE(shown) << "at once, also from system version 8";
        EXPECT_EQ(shown->className(), c.wrapper);
        if (auto nav = std::dynamic_pointer_cast<kit::NavigationController>(shown)) {
            EXPECT_EQ(nav->topViewController()->className(), c.top);
        }
        EXPECT_EQ(shown->modalPresentationStyle(), c.style);
        EXPECT_EQ(shown->modalTransitionStyle(), c.transition);
        EXPECT_EQ(shown->effectivePresentationStyle(), kit::ModalPresentationStyle::fullScreen);
        settle();
        dismiss();
    }
}

TEST_F(PhoneMenuTest, TheEndOfAMailWritesNoLogLine) {
    phone->options().run(OptionMenuActions::Action::emailURL, pages->URL());
    ASSERT_EQ(pages->presentedViewController(), phone->options().controller());
    settle();
    kit::test::LogCapture log;
    phone->options().mailComposeDidFinish(kit::MailComposeResult::sent);
    settle();
    EXPECT_FALSE(log.contains("Mail send")) << "the phone writes no line";
    EXPECT_EQ(pages->presentedViewController(), nullptr);
}

TEST_F(PhoneMenuTest, ViewInSafariAndTheTorrcResetFromThePhone) {
    ASSERT_TRUE(kit::test::tap(phone->optionsButton()));
    ASSERT_TRUE(kit::test::tapSheetButton("View in Safari"));
    settle();
    ASSERT_FALSE(kit::Application::shared().openedURLs().empty());
    EXPECT_EQ(kit::Application::shared().openedURLs().back().absoluteString(),
              "http://127.0.0.1:15202/a.html");
    EXPECT_EQ(OptionMenuActions::systemBrowserURL(kit::URL::URLWithString("tavrinbrowser:home"))
                  ->absoluteString(),
              OptionMenuActions::kDefaultTorCheckPageURL);

    const std::string torrc = kit::Sandbox::cachesDirectory() + "/torrc";
    writeFile(torrc, "DisableNetwork 1\nUseBridges 1\n");
    ASSERT_TRUE(kit::test::tap(phone->optionsButton()));
    ASSERT_TRUE(kit::test::tapSheetButton("Reset Tor Config"));
    settle();
    auto alert = kit::test::topAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Success");
    EXPECT_EQ(readFile(torrc), "DisableNetwork 1\n");
    ASSERT_TRUE(kit::test::tapAlertButton("Quit app"));
    settle();
    EXPECT_EQ(calls, std::vector<std::string>{"quitApp(wipe)"});
}

}  // namespace
}  // namespace tavrin
