/*
 * Drives the shared application object through launch, lifecycle moves, links, background tasks,
 * notifications and termination, and checks what its delegate hears. A recording delegate writes
 * down each call together with the application state at that moment, so the expected strings fix
 * both the order of calls and when the state changes. The fixture resets the shared application
 * around each test, because the tests work on one process-wide object. Saved defaults go to a
 * temporary sandbox, and process exit is replaced by an exception where termination is tested.
 */
#include "kit/device/Application.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "kit/device/Device.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/TemporarySandbox.h"
#include "kit/foundation/UserDefaults.h"

namespace kit {
namespace {

const char* stateName(ApplicationState state) {
    switch (state) {
        case ApplicationState::active:
            return "active";
        case ApplicationState::inactive:
            return "inactive";
        case ApplicationState::background:
            return "background";
    }
    // Reached just for a value outside the enumerators; with no default label in the switch, a
    // compiler can still warn when a new state is left out.
    return "?";
}

// Records every call with the state the application was in at the time.
class RecordingDelegate : public ApplicationDelegate {
  public:
    bool didFinishLaunchingWithOptions(Application& app, const Value& options) override {
        record("didFinishLaunching", app);
        launchOptions = options;
        return launchResult;
    }
    void applicationWillResignActive(Application& app) override { record("willResignActive", app); }
    void applicationDidEnterBackground(Application& app) override {
        record("didEnterBackground", app);
    }
    void applicationWillEnterForeground(Application& app) override {
        record("willEnterForeground", app);
    }
    void applicationDidBecomeActive(Application& app) override { record("didBecomeActive", app); }
    void applicationWillTerminate(Application& app) override { record("willTerminate", app); }
    void applicationDidReceiveMemoryWarning(Application& app) override {
        record("memoryWarning", app);
    }
    void applicationProtectedDataDidBecomeAvailable(Application& app) override {
        record("protectedData", app);
    }
    bool openURL(Application& app, const URL& url, const std::string& source,
                 const Value& annotation) override {
        record(
            "openURL " + url.absoluteString() + " from " + source + " " + annotation.description(),
            app);
        return true;
    }

    // The state is read while the call is running, which is how a test sees whether a call comes
    // before or after the change: "willResignActive (active)" means the application had not yet
    // become inactive.
    void record(const std::string& call, Application& app) {
        calls.push_back(call + " (" + stateName(app.applicationState()) + ")");
    }

    std::vector<std::string> calls;
    Value launchOptions;
    bool launchResult = true;
};

// Members are constructed in declaration order before SetUp runs, so the sandbox exists before the
// shared application is first touched and is destroyed after the other members. The reference app_
// is bound before resetShared is called and used after it, so these tests need the reset to keep
// the same object in place.
class ApplicationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Application::resetShared();
        app_.setDelegate(delegate_);
    }
    void TearDown() override {
        // Both resets undo process-wide settings, such as the system version one test lowers to
        // 7.1, which would otherwise leak into the next test.
        Application::resetShared();
        Device::resetToDefaults();
    }
    // Hands over the calls recorded so far and leaves an empty list, so each comparison covers
    // just what happened since the previous take.
    std::vector<std::string> takeCalls() { return std::exchange(delegate_->calls, {}); }

    test::TemporarySandbox sandbox_;  // the defaults that termination saves go here
    Application& app_ = Application::shared();
    std::shared_ptr<RecordingDelegate> delegate_ = std::make_shared<RecordingDelegate>();
};

TEST_F(ApplicationTest, LifecycleCallsReachTheDelegateInThePlatformsOrder) {
    // A refusing delegate shows that its answer is passed back to the caller but does not stop the
    // launch: didBecomeActive still follows.
    delegate_->launchResult = false;
    EXPECT_FALSE(app_.finishLaunching());  // the delegate's answer
    EXPECT_TRUE(delegate_->launchOptions.isDictionary());
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"didFinishLaunching (inactive)",
                                                     "didBecomeActive (active)"}));
    // One row of the script: the call to make, whether it should be accepted, the delegate calls
    // it should cause and the state it should leave. A pointer to a member function fits the
    // std::function because its Application& argument supplies the object.
    struct Step {
        const char* name;
        std::function<bool(Application&)> call;
        bool accepted;
        std::vector<std::string> calls;
        ApplicationState after;
    };
    // From active, straight to the background resigns first; the script does it twice.
    const Step toBackground{"background",
                            &Application::enterBackground,
                            true,
                            {"willResignActive (active)", "didEnterBackground (background)"},
                            ApplicationState::background};
    // The rows share one application, so each starts in the state the row before it left, and
    // moving or inserting a row changes what the later ones should expect. Refused moves expect
    // false, an empty call list and an unchanged state. Termination keeps the state active yet
    // makes later moves fail, so the state alone does not tell whether the application has ended.
    const Step steps[] = {
        // a quick interruption
        {"resign",
         &Application::resignActive,
         true,
         {"willResignActive (active)"},
         ApplicationState::inactive},
        {"resign again", &Application::resignActive, false, {}, ApplicationState::inactive},
        {"activate",
         &Application::becomeActive,
         true,
         {"didBecomeActive (active)"},
         ApplicationState::active},
        toBackground,
        {"background again",
         &Application::enterBackground,
         false,
         {},
         ApplicationState::background},
        {"resign in background",
         &Application::resignActive,
         false,
         {},
         ApplicationState::background},
        {"foreground",
         &Application::enterForeground,
         true,
         {"willEnterForeground (background)", "didBecomeActive (active)"},
         ApplicationState::active},
        {"foreground while active",
         &Application::enterForeground,
         false,
         {},
         ApplicationState::active},
        toBackground,
        // activating from the background comes through the foreground
        {"activate from background",
         &Application::becomeActive,
         true,
         {"willEnterForeground (background)", "didBecomeActive (active)"},
         ApplicationState::active},
        {"terminate",
         &Application::terminate,
         true,
         {"willTerminate (active)"},
         ApplicationState::active},
        {"after termination", &Application::enterBackground, false, {}, ApplicationState::active},
        {"terminate again", &Application::terminate, false, {}, ApplicationState::active},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // The call has to run before takeCalls, which then holds this row's delegate calls and no
        // others.
        EXPECT_EQ(step.call(app_), step.accepted);
        EXPECT_EQ(takeCalls(), step.calls);
        EXPECT_EQ(app_.applicationState(), step.after);
    }
    EXPECT_FALSE(app_.finishLaunching());  // once only
}

// The delegate is already set here, so an empty call list shows that the moves themselves were
// refused before launch, not that nobody was listening.
TEST_F(ApplicationTest, NothingMovesBeforeLaunch) {
    EXPECT_FALSE(app_.isLaunched());
    EXPECT_FALSE(app_.enterBackground());
    EXPECT_FALSE(app_.becomeActive());
    EXPECT_FALSE(app_.terminate());
    EXPECT_TRUE(takeCalls().empty());
}

TEST_F(ApplicationTest, IncomingLinksProtectedDataAndMemoryWarningsReachTheDelegate) {
    // Launching makes the application active, which is why the strings below end in "(active)";
    // the two launch calls are then taken away so that they do not appear in the comparison.
    app_.finishLaunching();
    takeCalls();
    auto url = URL::URLWithString("tavrinbrowser://example.com/a?b=c");
    // A fatal check, because the optional is dereferenced from here on.
    ASSERT_TRUE(url);
    EXPECT_TRUE(app_.openURLFromApplication(*url, "com.example.mail", Value("note")));

    int posted = 0;
    auto token = NotificationCenter::defaultCenter()->addObserver(
        std::string(ApplicationProtectedDataDidBecomeAvailable), &app_,
        [&](const Notification&) { ++posted; });
    app_.protectedDataDidBecomeAvailable();
    app_.receiveMemoryWarning();
    // One post for two events: the protected-data call posts this notification and the memory
    // warning must not.
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(takeCalls(),
              (std::vector<std::string>{
                  "openURL tavrinbrowser://example.com/a?b=c from com.example.mail note (active)",
                  "protectedData (active)", "memoryWarning (active)"}));

    // The recording delegate answers true to links, so a false answer here comes from having no
    // delegate to ask.
    app_.setDelegate(nullptr);
    EXPECT_FALSE(app_.openURLFromApplication(*url));
}

TEST_F(ApplicationTest, BackgroundTasksEndAndExpire) {
    // Until a test sets a limit, the remaining time is expected to be a huge number, meaning
    // practically unlimited.
    EXPECT_GT(app_.backgroundTimeRemaining(), 1e300);
    std::vector<std::string> expired;
    BackgroundTaskIdentifier first =
        app_.beginBackgroundTaskWithExpirationHandler([&] { expired.push_back("first"); });
    // Declared before it is assigned because the handler captures it by reference and reads it
    // when the task expires, by which time it holds the real identifier. The handler ends its own
    // task, so expiry has to cope with the task list changing while handlers run.
    BackgroundTaskIdentifier second = 0;
    second = app_.beginBackgroundTaskWithExpirationHandler([&] {
        expired.push_back("second");
        app_.endBackgroundTask(second);
    });
    EXPECT_NE(first, BackgroundTaskInvalid);
    EXPECT_NE(first, second);
    app_.endBackgroundTask(first);
    app_.endBackgroundTask(first);  // twice is harmless
    app_.endBackgroundTask(BackgroundTaskInvalid);
    EXPECT_EQ(app_.backgroundTasks(), std::vector<BackgroundTaskIdentifier>{second});

    app_.setBackgroundTimeRemaining(45);
    EXPECT_EQ(app_.backgroundTimeRemaining(), 45);
    app_.expireBackgroundTasks();
    // The first task was ended before expiry, so its handler must stay silent; the second ran once
    // and removed itself, leaving the list empty.
    EXPECT_EQ(expired, std::vector<std::string>{"second"});
    EXPECT_TRUE(app_.backgroundTasks().empty());
}

TEST_F(ApplicationTest, NotificationsBadgeAndRegistrationAreRecorded) {
    app_.setApplicationIconBadgeNumber(3);
    EXPECT_EQ(app_.applicationIconBadgeNumber(), 3);
    LocalNotification now{"The download is about to stop.", "Renew", "sound_marked.aif",
                          std::nullopt, std::nullopt};
    // The copy differs from the original in its fire date alone, and the two go through different
    // calls, so one lands in the delivered list and the other in the scheduled list. Cancelling
    // has to empty both.
    LocalNotification later = now;
    later.fireDate = 1e9;
    app_.presentLocalNotificationNow(now);
    app_.scheduleLocalNotification(later);
    ASSERT_EQ(app_.deliveredLocalNotifications().size(), 1u);
    EXPECT_EQ(app_.deliveredLocalNotifications()[0].soundName, "sound_marked.aif");
    EXPECT_EQ(app_.scheduledLocalNotifications().size(), 1u);
    app_.cancelAllLocalNotifications();
    EXPECT_TRUE(app_.deliveredLocalNotifications().empty());
    EXPECT_TRUE(app_.scheduledLocalNotifications().empty());

    EXPECT_EQ(app_.currentUserNotificationSettings(), UserNotificationTypeNone);
    // The grant stands in for the user's choice and leaves out badges. The registration is
    // recorded exactly as asked, while the current settings hold no more than was granted, so the
    // badge bit is absent.
    app_.setUserGrantedNotificationTypes(UserNotificationTypeSound | UserNotificationTypeAlert);
    app_.registerUserNotificationSettings(7);
    EXPECT_EQ(app_.userNotificationRegistrations(), std::vector<unsigned>{7});
    EXPECT_EQ(app_.currentUserNotificationSettings() & UserNotificationTypeBadge, 0u);
    EXPECT_EQ(app_.currentUserNotificationSettings(),
              unsigned(UserNotificationTypeSound | UserNotificationTypeAlert));

    EXPECT_TRUE(Application::answersRegisterUserNotificationSettings());
    // The answer depends on the system version: yes on the default 8.4, no on 7.1. TearDown puts
    // the default back.
    Device::setSystemVersion("7.1");
    EXPECT_FALSE(Application::answersRegisterUserNotificationSettings());
}

TEST_F(ApplicationTest, OtherAppsAreRecordedAndNeverLaunched) {
    auto store = URL::URLWithString("itms-apps://itunes.example.com/app/id1");
    auto mail = URL::URLWithString("mailto:someone@example.com");
    ASSERT_TRUE(store && mail);
    // With "mailto" as the one openable scheme, opening the store link answers false, yet the link
    // is still recorded: openedURLs lists attempts in order, not successes.
    app_.setOpenableSchemes({"mailto"});
    EXPECT_FALSE(app_.canOpenURL(*store));
    EXPECT_FALSE(app_.openURL(*store));
    EXPECT_TRUE(app_.openURL(*mail));
    EXPECT_EQ(app_.openedURLs(), (std::vector<URL>{*store, *mail}));
}

TEST_F(ApplicationTest, FlagsOfTheScreenAndStatusBar) {
    EXPECT_FALSE(app_.isIdleTimerDisabled());
    EXPECT_FALSE(app_.isNetworkActivityIndicatorVisible());
    app_.setIdleTimerDisabled(true);
    app_.setNetworkActivityIndicatorVisible(true);
    app_.setStatusBarStyle(StatusBarStyle::lightContent);
    EXPECT_TRUE(app_.isIdleTimerDisabled());
    EXPECT_TRUE(app_.isNetworkActivityIndicatorVisible());
    EXPECT_EQ(app_.statusBarStyle(), StatusBarStyle::lightContent);
}

TEST_F(ApplicationTest, ApplicationMainMakesTheRegisteredDelegateAndLaunches) {
    std::shared_ptr<RecordingDelegate> made;
    // The factory keeps a second reference to the delegate it makes, so the test can read its
    // calls and confirm that ApplicationMain installed this very object in place of the fixture's.
    Application::registerDelegateClass("TestAppDelegate", [&] {
        made = std::make_shared<RecordingDelegate>();
        return made;
    });
    // the loop ApplicationMain runs is stopped before it starts, so it returns after launching
    RunLoop::main()->stop();
    // argv entries are pointers to writable characters, so the name is a local array and not a
    // literal, and the list ends with a null pointer as main's does.
    char name[] = "tavrin";
    char* argv[] = {name, nullptr};
    EXPECT_EQ(ApplicationMain(1, argv, "TestAppDelegate"), 0);
    ASSERT_TRUE(made);
    EXPECT_EQ(app_.delegate(), made);
    EXPECT_EQ(made->calls, (std::vector<std::string>{"didFinishLaunching (inactive)",
                                                     "didBecomeActive (active)"}));

    // Capturing has to start before the call, since the test looks for the unknown class name in
    // the error output as well as for exit status 1.
    testing::internal::CaptureStderr();
    EXPECT_EQ(ApplicationMain(1, argv, "NoSuchDelegate"), 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("NoSuchDelegate"), std::string::npos);
}

TEST_F(ApplicationTest, TerminationIsInterceptedInTestsAndSavesTheDefaults) {
    // Left unsynchronized on purpose: terminateProcess saves the defaults before it looks for an
    // interceptor, so the value is written even though the process lives on.
    UserDefaults::standard()->setBool(false, "appCrashed");
    {
        // The inner scope ends the interception before the defaults are read back. Without an
        // interceptor, terminateProcess would end the whole test process.
        test::TerminationInterceptor interceptor;
        try {
            terminateProcess(0);
            // A normal return would skip the catch block and its check, so it is reported as a
            // failure here.
            ADD_FAILURE() << "terminateProcess returned";
        } catch (const test::ProcessTerminated& terminated) {
            EXPECT_EQ(terminated.status, 0);
        }
        EXPECT_EQ(interceptor.statuses(), std::vector<int>{0});
    }
    // Dropping the shared object makes the next read come from what was saved. The value is read
    // as an object because a missing key could also pass for false when read as a bool.
    UserDefaults::resetStandardUserDefaults();
    EXPECT_EQ(UserDefaults::standard()->objectForKey("appCrashed"), Value(false));
}

}  // namespace
}  // namespace kit
