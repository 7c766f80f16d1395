/*
 * Drives the app delegate through resigning, returning, backgrounding, terminating and quitting on
 * a simulated application, and checks what it announces, saves and leaves running. In the table
 * test, observe() feeds notifications into a shared event list, run() performs one named step and
 * lets pending work settle, and state() reads the result, so a step becomes one line of text to
 * compare. The app has to be launched before its state is read. The remaining tests look closer at
 * single points: the warning text, the bundled resources, the cover, the order of saving,
 * background tasks and the exit.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Weave/NetworkAndStorage/Riruzoze.h"
#include "Weave/NetworkAndStorage/WeaveService.h"
#include "app/AppLifecycleTestSupport.h"
#include "app/SGAppDelegate.h"
#include "chrome/AppLifecycleNotifications.h"
#include "downloads/DownloadManager.h"
#include "kit/device/Application.h"
#include "kit/device/Device.h"
#include "kit/device/TerminationInterceptor.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/PropertyList.h"
#include "kit/foundation/TestDrain.h"
#include "kit/foundation/Thread.h"
#include "kit/foundation/Timer.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/ui/Image.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Window.h"
#include "media/BDAmbientMusicController.h"
#include "settings/UserDefaultKeys.h"

namespace tavrin {
namespace {

using Strings = std::vector<std::string>;

// run() and state() go through delegate and its window without checking them, so launch() has to
// come first. Transitions are made on the shared kit::Application, which in turn calls the
// delegate.
class SGAppDelegateLifecycleTest : public test::AppLifecycleFixture {
  protected:
    // Observes what the lifecycle tells the rest of the app, as events in order.
    void observe() {
        // The callbacks append to events in the order the notifications arrive, which is what lets
        // the expectations check order and not just presence.
        auto center = kit::NotificationCenter::defaultCenter();
        for (const char* name : {kAppClosingNotification, kAppOpeningNotification}) {
            observations_.push_back(center->addObserver(
                name, nullptr, [this, name](const kit::Notification&) { events.push_back(name); }));
        }
        observations_.push_back(center->addObserver(
            kSyncStatusChangedNotification, nullptr, [this](const kit::Notification& n) {
                // The quotes keep an empty message visible as sync '', distinct from a
                // notification without a message, which reads sync '(none)'.
                events.push_back("sync '" +
                                 n.userInfo()[kSyncStatusMessageKey].string().value_or("(none)") +
                                 "'");
            }));
    }

    // What of the lifecycle can be seen right now.
    std::string state() const {
        auto& app = kit::Application::shared();
        std::string seen;
        // Joins the names of the things that are present with single spaces and leaves absent ones
        // out, so an expectation also fails when something unexpected shows up.
        auto add = [&seen](bool present, const std::string& name) {
            if (present) seen += seen.empty() ? name : " " + name;
        };
        auto window = delegate->window();
        // The cover counts only while it is the topmost subview. The empty() test has to precede
        // back(), which is undefined on an empty list.
        add(delegate->screenShot() && !window->subviews().empty() &&
                window->subviews().back() == delegate->screenShot(),
            "cover");
        add(BDAmbientMusicController::sharedAmbientMusicController()->isActive(), "sound");
        // A timer the delegate still holds but has invalidated counts as absent, here and for
        // bgTimer.
        add(delegate->timer() && delegate->timer()->isValid(), "probe");
        add(delegate->bgTimer() && delegate->bgTimer()->isValid(), "bgTimer");
        add(delegate->backgroundTaskIdentifier() != kit::BackgroundTaskInvalid, "task");
        // The flag is up while the app is in front and stays up through resigning. Entering the
        // background takes it down and returning raises it again, as the expected lines show.
        add(kit::UserDefaults::standard()->boolForKey(kAppCrashedKey), "crashed");
        add(delegate->tor()->appInBackground(), "torInBackground");
        add(std::filesystem::exists(library("latestURLs.plist")), "tabsFile");
        seen += " badge=" + std::to_string(app.applicationIconBadgeNumber());
        for (const auto& note : app.deliveredLocalNotifications()) {
            // Keeps the first line of the alert text. Without a line break find() gives npos and
            // substr() keeps the whole text.
            seen += " note='" + note.alertBody.substr(0, note.alertBody.find('\n')) + "'";
        }
        return seen;
    }

    // Runs `step` and answers "<step>: <events> -> <state>".
    std::string run(const std::string& step) {
        auto& app = kit::Application::shared();
        // Drops whatever the setup or the previous step recorded, so the answer holds the events
        // of this step alone.
        events.clear();
        if (step == "resign") {
            app.resignActive();
        } else if (step == "active") {
            app.becomeActive();
        } else if (step == "background") {
            // Turns a process exit into an exception, so the test survives it. The exit is then
            // listed as an event, such as "exit 0", and state() can still be read afterwards.
            kit::test::TerminationInterceptor interceptor;
            try {
                app.enterBackground();
            } catch (const kit::test::ProcessTerminated& ended) {
                events.push_back("exit " + std::to_string(ended.status));
            }
        } else if (step == "foreground") {
            app.enterForeground();
        } else if (step == "45 s left") {
            // Only changes the time the system reports. The warning appears at the next tick, when
            // the delegate's background check runs.
            app.setBackgroundTimeRemaining(45);
        } else if (step == "tick") {
            // Far enough for the background check to run: in the table the warning is there after
            // the first tick that follows "45 s left".
            clock.advance(5);
        } else if (step == "reset pending") {
            // Only raises the flag. Its effect shows at the next "foreground", where the saved
            // tabs file disappears.
            kit::UserDefaults::standard()->setBool(true, kNeedsFullResetKey);
        } else {
            // A misspelt step does not stop the run; it marks the test as failed and the state is
            // still reported.
            ADD_FAILURE() << "unknown step " << step;
        }
        // Queued work has to finish before events and state are read, or its effects would be
        // missing or land in a later step.
        kit::test::drain();
        std::string events_text;
        for (const auto& event : events) events_text += (events_text.empty() ? "" : ", ") + event;
        // A step without events leaves two spaces before the arrow, as in "tick:  -> cover", and
        // the expected strings have to match that.
        return step + ": " + events_text + " -> " + state();
    }

    // Keeps the tokens of the observers registered by observe(), whose callbacks use this fixture.
    std::vector<kit::ObserverToken> observations_;
};

// Runs each row on a newly set up app. The steps of a row share one launch, so what one step
// leaves behind is the starting point of the next.
TEST_F(SGAppDelegateLifecycleTest, LifecycleSequences) {
    struct Case {
        const char* name;
        const char* systemVersion;
        unsigned grantedTypes;
        bool torConnected;
        std::size_t downloads;
        std::int64_t badgeBefore;
        Strings steps;
        // One line per step, in the same order, in the format that run() builds.
        Strings expected;
    };
    constexpr unsigned all = kit::UserNotificationTypeBadge | kit::UserNotificationTypeSound |
                             kit::UserNotificationTypeAlert;
    constexpr unsigned noBadge = kit::UserNotificationTypeSound | kit::UserNotificationTypeAlert;
    // Entering the background sets the badge to the number of queued downloads, so 4 becomes 0
    // without any, and a normal return clears it. On 8.4 without the badge granted, 5 stays 5; on
    // 7.1 the grant does not matter and 5 goes to 1, then 0. The warning comes once per stay in
    // the background: the second tick adds none, but a new stay warns again. With Tor not yet
    // connected the app exits instead, without saving tabs.
    const Case cases[] = {
        {"a quick interruption",
         "8.4",
         all,
         true,
         0,
         7,
         {"resign", "active"},
         {"resign: appClosing -> cover probe task crashed badge=7",
          "active: appOpening -> crashed badge=7"}},
        {"sent away before Tor's first 100 %",
         "8.4",
         all,
         false,
         2,
         7,
         {"background"},
         {"background: appClosing, exit 0 -> cover sound probe task badge=7"}},
        {"downloads queued with 45 s left",
         "8.4",
         all,
         true,
         1,
         0,
         {"resign", "background", "45 s left", "tick", "tick", "foreground", "background", "tick"},
         {"resign: appClosing -> cover sound probe task crashed badge=0",
          "background: sync '', tabs -> cover sound probe bgTimer task torInBackground tabsFile "
          "badge=1",
          "45 s left:  -> cover sound probe bgTimer task torInBackground tabsFile badge=1",
          "tick:  -> cover sound probe bgTimer task torInBackground tabsFile badge=1 "
          "note='iOS is about to terminate the download (~0 mins).'",
          "tick:  -> cover sound probe bgTimer task torInBackground tabsFile badge=1 "
          "note='iOS is about to terminate the download (~0 mins).'",
          "foreground: appOpening -> crashed tabsFile badge=0",
          "background: appClosing, sync '', tabs -> cover sound probe bgTimer task "
          "torInBackground tabsFile badge=1",
          "tick:  -> cover sound probe bgTimer task torInBackground tabsFile badge=1 "
          "note='iOS is about to terminate the download (~0 mins).'"}},
        {"no downloads",
         "8.4",
         all,
         true,
         0,
         4,
         {"background", "45 s left", "tick"},
         {"background: appClosing, sync '', tabs -> cover probe bgTimer task torInBackground "
          "tabsFile badge=0",
          "45 s left:  -> cover probe bgTimer task torInBackground tabsFile badge=0",
          "tick:  -> cover probe bgTimer task torInBackground tabsFile badge=0"}},
        {"returning with a reset pending",
         "8.4",
         all,
         true,
         2,
         0,
         {"background", "reset pending", "foreground"},
         {"background: appClosing, sync '', tabs -> cover sound probe bgTimer task "
          "torInBackground tabsFile badge=2",
          "reset pending:  -> cover sound probe bgTimer task torInBackground tabsFile badge=2",
          "foreground: appOpening -> crashed badge=2"}},
        {"system version 8 without the badge granted",
         "8.4",
         noBadge,
         true,
         1,
         5,
         {"background", "45 s left", "tick", "foreground"},
         {"background: appClosing, sync '', tabs -> cover sound probe bgTimer task "
          "torInBackground tabsFile badge=5",
          "45 s left:  -> cover sound probe bgTimer task torInBackground tabsFile badge=5",
          "tick:  -> cover sound probe bgTimer task torInBackground tabsFile badge=5 "
          "note='iOS is about to terminate the download (~0 mins).'",
          "foreground: appOpening -> crashed tabsFile badge=5 "
          "note='iOS is about to terminate the download (~0 mins).'"}},
        {"system version 7: badges always",
         "7.1",
         noBadge,
         true,
         1,
         5,
         {"background", "45 s left", "tick", "foreground"},
         {"background: appClosing, sync '', tabs -> cover sound probe bgTimer task "
          "torInBackground tabsFile badge=1",
          "45 s left:  -> cover sound probe bgTimer task torInBackground tabsFile badge=1",
          "tick:  -> cover sound probe bgTimer task torInBackground tabsFile badge=1 "
          "note='iOS is about to terminate the download (~0 mins).'",
          "foreground: appOpening -> crashed tabsFile badge=0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The framework has already called SetUp() once and will call TearDown() after the body,
        // so this order keeps the calls paired while giving each row a new fixture.
        TearDown();
        SetUp();
        // Gives the row its own files, so a tabs file saved by an earlier row cannot show up as
        // tabsFile. It has to exist before launch().
        kit::test::TemporarySandbox fresh;
        kit::Device::setSystemVersion(c.systemVersion);
        launch(c.grantedTypes);
        if (c.torConnected) connectTor();
        queueDownloads(c.downloads);
        // Set after the launch, so that the row's starting badge is what the first step finds.
        kit::Application::shared().setApplicationIconBadgeNumber(c.badgeBefore);
        observe();

        Strings seen;
        for (const auto& step : c.steps) seen.push_back(run(step));
        // Compares the whole sequence at once, so a failure shows the steps around the wrong one,
        // and the later rows still run.
        EXPECT_EQ(seen, c.expected);
        // observe() appends to this list, so without clearing it tokens would pile up from row to
        // row.
        observations_.clear();
    }
}

TEST_F(SGAppDelegateLifecycleTest, TheWarningSaysWhatIsLeftAndHowToRenew) {
    launch();
    connectTor();
    queueDownloads(1);
    auto& app = kit::Application::shared();
    ASSERT_TRUE(app.enterBackground());
    // 59.9 s is 0.998 of a minute, yet the text says ~0 mins: the minutes are cut down to whole
    // ones, where rounding to the nearest would give 1.
    app.setBackgroundTimeRemaining(59.9);
    clock.advance(5);
    kit::test::drain();
    // Has to stop the test on a mismatch, because front() needs at least one element.
    ASSERT_EQ(app.deliveredLocalNotifications().size(), 1u);
    const auto& warning = app.deliveredLocalNotifications().front();
    EXPECT_EQ(warning.alertBody,
              "iOS is about to terminate the download (~0 mins).\n"
              "Reopen Browser to renew download.");
    EXPECT_EQ(warning.soundName, "sound_marked.aif");
    EXPECT_EQ(warning.alertAction, "Renew");
    // The delegate keeps the time the system reported. Advancing the clock by 5 does not reduce
    // it, since the simulated remaining time changes only when set.
    EXPECT_FLOAT_EQ(delegate->backgroundTimeLeft(), 59.9f);
    EXPECT_TRUE(delegate->warningTimeAlertShown());
}

// Needs no running app, so it does without the fixture and checks the resource files that the
// delegate's cover, warning and alerts depend on.
TEST(SGAppDelegateBundleTest, TheBundleHoldsTheCoversTheSoundAndTheStrings) {
    struct Cover {
        const char* name;
        int width;
        int height;
    };
    for (const Cover c : {Cover{"Default-Portrait.png", 768, 1024},
                          Cover{"Default-568h.png", 320, 568}, Cover{"Default.png", 320, 480}}) {
        auto image = kit::Image::named(c.name);
        ASSERT_TRUE(image) << c.name;
        EXPECT_EQ(image->pixelWidth(), c.width) << c.name;
        EXPECT_EQ(image->pixelHeight(), c.height) << c.name;
    }
    auto sound = kit::Bundle::main()->pathForResource("sound_marked", "aif");
    ASSERT_TRUE(sound);
    std::ifstream in(*sound, std::ios::binary);
    // An AIFF file starts with "FORM", four bytes of size and then "AIFF", hence the comparisons
    // at 0 and 8. The string starts out as zeros, so a file shorter than 12 bytes fails the
    // comparisons without reading out of range.
    std::string header(12, '\0');
    in.read(header.data(), 12);
    EXPECT_EQ(header.substr(0, 4), "FORM");
    EXPECT_EQ(header.substr(8, 4), "AIFF");
    auto strings =
        kit::PropertyList::read(*kit::Bundle::main()->pathForResource("Localizable", "strings"));
    ASSERT_TRUE(strings.ok());
    for (const char* key : {"OK", "Renew", "Not Now", "Sign In"}) {
        EXPECT_TRUE((*strings)[key].string().has_value()) << key;
    }
}

TEST_F(SGAppDelegateLifecycleTest, TheCoverIsTheLaunchImageOfTheDevice) {
    struct Case {
        kit::UserInterfaceIdiom idiom;
        const char* image;
    };
    for (const Case c : {Case{kit::UserInterfaceIdiom::pad, "Default-Portrait.png"},
                         Case{kit::UserInterfaceIdiom::phone, "Default-568h.png"}}) {
        SCOPED_TRACE(c.image);
        TearDown();
        SetUp();
        // Set before the launch, so the delegate finds the right kind of device from the start.
        kit::Device::setUserInterfaceIdiom(c.idiom);
        launch();
        ASSERT_TRUE(kit::Application::shared().resignActive());
        auto cover = delegate->screenShot();
        ASSERT_TRUE(cover);
        EXPECT_EQ(delegate->window()->subviews().back(), cover);
        EXPECT_EQ(cover->frame(), delegate->window()->frame());
        ASSERT_TRUE(cover->image());
        EXPECT_EQ(cover->image(), kit::Image::named(c.image));
        // A second interruption keeps the one cover.
        ASSERT_TRUE(kit::Application::shared().becomeActive());
        EXPECT_FALSE(delegate->screenShot());
        // The local cover still refers to the old view, so this shows that it has left the window,
        // not merely that the delegate has let go of it.
        EXPECT_EQ(std::count(delegate->window()->subviews().begin(),
                             delegate->window()->subviews().end(), cover),
                  0);
    }
}

// The sync status is posted while the worker still runs, then the worker is cancelled, and only
// then are the tabs saved. Recording the worker's state at both moments makes a swapped order
// visible.
TEST_F(SGAppDelegateLifecycleTest, EnteringTheBackgroundStopsTheSyncBeforeSavingTheTabs) {
    launch();
    connectTor();
    auto worker = std::make_shared<kit::Thread>();
    Riruzoze::setWorkerThread(worker);
    observe();
    // What each call out found done before it.
    kit::ObserverToken statusCheck = kit::NotificationCenter::defaultCenter()->addObserver(
        kSyncStatusChangedNotification, nullptr, [&](const kit::Notification&) {
            events.push_back(worker->isCancelled() ? "sync after cancel" : "sync before cancel");
        });
    // Runs as part of saving the tabs, after "tabs" has been recorded, so its entry follows that
    // one.
    onSaveTabs = [&] { events.push_back(worker->isCancelled() ? "cancelled" : "running"); };

    ASSERT_TRUE(kit::Application::shared().enterBackground());
    EXPECT_EQ(events,
              (Strings{"appClosing", "sync ''", "sync before cancel", "tabs", "cancelled"}));

    // Terminating: the same order, and the tabs are on disk when the handler returns.
    container->addTabWithURL(kit::URL::URLWithString("http://127.0.0.1:8080/a").value(), "a");
    // The first worker is already cancelled and would hide a missing cancel. Both callbacks
    // capture the variable by reference, so they look at the new thread from here on.
    worker = std::make_shared<kit::Thread>();
    Riruzoze::setWorkerThread(worker);
    events.clear();
    // Calls the handler directly and does not drain afterwards, so the file read below must have
    // been written before it returned.
    delegate->applicationWillTerminate(kit::Application::shared());
    EXPECT_EQ(events, (Strings{"sync ''", "sync before cancel", "tabs", "cancelled"}));
    auto saved = kit::PropertyList::read(library("latestURLs.plist"));
    ASSERT_TRUE(saved.ok());
    // The file holds just the addresses; the tab's title "a" is not saved.
    EXPECT_EQ(*saved, kit::Value::array({kit::Value("http://127.0.0.1:8080/a")}));
}

TEST_F(SGAppDelegateLifecycleTest, TheTaskOfResigningEndsOnBecomingActiveOrWhenItExpires) {
    launch();
    connectTor();
    auto& app = kit::Application::shared();
    ASSERT_TRUE(app.resignActive());
    const auto first = delegate->backgroundTaskIdentifier();
    EXPECT_NE(first, kit::BackgroundTaskInvalid);
    ASSERT_TRUE(app.becomeActive());
    EXPECT_EQ(delegate->backgroundTaskIdentifier(), kit::BackgroundTaskInvalid);
    EXPECT_TRUE(app.backgroundTasks().empty());

    // In the background the second task is the handler's own; both end when time runs out.
    ASSERT_TRUE(app.enterBackground());
    EXPECT_EQ(app.backgroundTasks().size(), 2u);
    // Has to be in place before the tasks expire, since the message is logged during expiry.
    kit::test::LogCapture log;
    app.expireBackgroundTasks();
    EXPECT_EQ(delegate->backgroundTaskIdentifier(), kit::BackgroundTaskInvalid);
    EXPECT_TRUE(app.backgroundTasks().empty());
    EXPECT_TRUE(log.contains("Background task expiring!"));
}

// Quitting saves the tabs and takes the crash flag down in both variants; the wipe decides only
// whether the cookies folder survives.
TEST_F(SGAppDelegateLifecycleTest, QuitAppEndsInOrderWithOrWithoutTheWipe) {
    for (const bool wipe : {true, false}) {
        SCOPED_TRACE(wipe ? "with the wipe" : "without the wipe");
        TearDown();
        SetUp();
        kit::test::TemporarySandbox fresh;
        launch();
        connectTor();
        container->addTabWithURL(kit::URL::URLWithString("https://127.0.0.1:8443/q").value(), "q");
        std::filesystem::create_directories(library("Cookies"));
        std::ofstream(library("Cookies/Cookies.binarycookies")) << "cookie";
        // Checked first, because the false found on disk at the end proves something only if the
        // flag was true before.
        ASSERT_TRUE(kit::UserDefaults::standard()->boolForKey(kAppCrashedKey)) << "in front";

        kit::test::TerminationInterceptor interceptor;
        // quitApp() ends the process instead of returning; the interceptor turns that into the
        // exception expected here, so the files can be examined afterwards.
        EXPECT_THROW(delegate->quitApp(wipe), kit::test::ProcessTerminated);
        // Exactly one exit, with status 0; a second attempt to exit would add an entry.
        EXPECT_EQ(interceptor.statuses(), (std::vector<int>{0}));
        EXPECT_EQ(std::filesystem::exists(library("Cookies")), !wipe);
        auto saved = kit::PropertyList::read(library("latestURLs.plist"));
        ASSERT_TRUE(saved.ok());
        EXPECT_EQ(*saved, kit::Value::array({kit::Value("https://127.0.0.1:8443/q")}));
        // On disk, not only in memory: the process ends right after.
        auto stored = kit::PropertyList::read(kit::UserDefaults::standard()->path());
        ASSERT_TRUE(stored.ok());
        // The value must be stored as an explicit false; a missing key would not compare equal.
        EXPECT_EQ((*stored)[kAppCrashedKey], kit::Value(false));
    }
}

}  // namespace
}  // namespace tavrin
