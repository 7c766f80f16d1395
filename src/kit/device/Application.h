#pragma once

// The application object: the one link between the app and the platform that hosts it.
//
// `Application::shared()` holds the app's delegate, made by `ApplicationMain` from a class name
// registered beforehand, and reports the platform's lifecycle to it: launch, resigning and
// becoming active, entering the background and the foreground, termination, memory warnings,
// protected data becoming available and links handed in by other apps. Nothing here happens on
// its own: a test or the console drives every event through the driving calls below, which move
// the application state (active, inactive, background) as the platform would and call the
// delegate. The other services the app asks of the platform are recorded so that a test can read
// them: background tasks (with a settable remaining time), the icon badge, local notifications,
// the user-notification registration, the idle-timer and network-activity flags, the status-bar
// style and URLs opened for other apps, which are never launched. `terminateProcess` ends the
// process for the app's quit prompts; a test intercepts it with `test::TerminationInterceptor`.
// The application object belongs to the main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kit/device/ApplicationDelegate.h"
#include "kit/device/TerminationInterceptor.h"
#include "kit/foundation/URL.h"
#include "kit/foundation/Value.h"

namespace kit {

enum class ApplicationState { active, inactive, background };

enum class StatusBarStyle { defaultStyle = 0, lightContent = 1 };
enum class StatusBarAnimation { none = 0, fade = 1, slide = 2 };

// A background task's identifier; `BackgroundTaskInvalid` names none.
using BackgroundTaskIdentifier = std::uint64_t;
inline constexpr BackgroundTaskIdentifier BackgroundTaskInvalid = 0;

// The kinds of user notification, as a bit mask.
enum UserNotificationType : unsigned {
    UserNotificationTypeNone = 0,
    UserNotificationTypeBadge = 1 << 0,
    UserNotificationTypeSound = 1 << 1,
    UserNotificationTypeAlert = 1 << 2,
};

// A local notification as the app composes it.
struct LocalNotification {
    std::string alertBody;
    std::string alertAction;
    std::string soundName;
    std::optional<std::int64_t> applicationIconBadgeNumber;
    std::optional<double> fireDate;  // seconds since the reference date; none: at once
};

// Posted (no object) when the device's protected data becomes available.
inline constexpr const char* ApplicationProtectedDataDidBecomeAvailable =
    "UIApplicationProtectedDataDidBecomeAvailable";

class Application {
  public:
    using DelegateFactory = std::function<std::shared_ptr<ApplicationDelegate>()>;

    // The one application object.
    static Application& shared();
    // Puts the application object back in its state before launch, without a delegate (for
    // tests; references to it stay valid).
    static void resetShared();

    // Registers the delegate class `name`, made by `factory` when ApplicationMain names it.
    static void registerDelegateClass(const std::string& name, DelegateFactory factory);
    // Makes the delegate of the registered class `name`; empty when none is registered.
    static std::shared_ptr<ApplicationDelegate> makeDelegate(const std::string& name);

    // The delegate.
    std::shared_ptr<ApplicationDelegate> delegate() const { return delegate_; }
    // Sets the delegate.
    void setDelegate(std::shared_ptr<ApplicationDelegate> delegate);
    // The current state.
    ApplicationState applicationState() const { return state_; }
    // True once launching has finished.
    bool isLaunched() const { return launched_; }

    // --- Driving the lifecycle (the console or a test plays the platform) ---

    // Launches: didFinishLaunchingWithOptions while inactive, then becomes active. Once only;
    // answers the delegate's result (false when already launched).
    bool finishLaunching(const Value& options = Value());
    // Active to inactive: applicationWillResignActive. False in another state.
    bool resignActive();
    // To the background (resigning active first when active): applicationDidEnterBackground.
    bool enterBackground();
    // From the background: applicationWillEnterForeground, then becomes active.
    bool enterForeground();
    // To active (entering the foreground first when in the background):
    // applicationDidBecomeActive.
    bool becomeActive();
    // applicationWillTerminate; later driving calls do nothing.
    bool terminate();
    // applicationDidReceiveMemoryWarning.
    void receiveMemoryWarning();
    // Posts ApplicationProtectedDataDidBecomeAvailable and tells the delegate.
    void protectedDataDidBecomeAvailable();
    // A link from another app: the delegate's openURL; false when there is no delegate.
    bool openURLFromApplication(const URL& url, const std::string& sourceApplication = "",
                                const Value& annotation = Value());

    // --- Background tasks ---

    // Begins a background task; `expirationHandler` runs if its time runs out first.
    BackgroundTaskIdentifier beginBackgroundTaskWithExpirationHandler(
        std::function<void()> expirationHandler);
    // Ends a task; unknown identifiers are ignored.
    void endBackgroundTask(BackgroundTaskIdentifier identifier);
    // The identifiers of the tasks not yet ended, in the order begun.
    std::vector<BackgroundTaskIdentifier> backgroundTasks() const;
    // Runs the expiration handlers of every task still running, as the platform does when the
    // background time is up (the tasks stay until ended).
    void expireBackgroundTasks();
    // Seconds of background time left (very large while active, unless set).
    double backgroundTimeRemaining() const;
    // Sets what backgroundTimeRemaining answers (for tests).
    void setBackgroundTimeRemaining(std::optional<double> seconds);

    // --- Badge and notifications ---

    std::int64_t applicationIconBadgeNumber() const { return badgeNumber_; }
    // Sets the number on the app's icon.
    void setApplicationIconBadgeNumber(std::int64_t number) { badgeNumber_ = number; }
    // Shows `notification` at once (recorded among the delivered ones).
    void presentLocalNotificationNow(const LocalNotification& notification);
    // Schedules `notification` (delivered at once when it has no fire date).
    void scheduleLocalNotification(const LocalNotification& notification);
    // Cancels every scheduled notification and removes the delivered ones.
    void cancelAllLocalNotifications();
    // The notifications scheduled and not yet delivered.
    const std::vector<LocalNotification>& scheduledLocalNotifications() const { return scheduled_; }
    // The notifications delivered since the last cancel.
    const std::vector<LocalNotification>& deliveredLocalNotifications() const { return delivered_; }
    // True when the system offers registerUserNotificationSettings (system version 8 on).
    static bool answersRegisterUserNotificationSettings();
    // Asks for the notification types `types` (a mask of UserNotificationType); recorded.
    void registerUserNotificationSettings(unsigned types);
    // The requests made, in order.
    const std::vector<unsigned>& userNotificationRegistrations() const { return registrations_; }
    // The types the user allowed: those registered and granted (none before a registration).
    unsigned currentUserNotificationSettings() const;
    // What the user grants when asked (all types unless set; for tests).
    void setUserGrantedNotificationTypes(unsigned types) { grantedTypes_ = types; }

    // --- Flags of the screen and status bar ---

    bool isIdleTimerDisabled() const { return idleTimerDisabled_; }
    // Keeps the device from locking itself while the app is in front.
    void setIdleTimerDisabled(bool disabled) { idleTimerDisabled_ = disabled; }
    bool isNetworkActivityIndicatorVisible() const { return networkActivityIndicator_; }
    // Shows or hides the network-activity indicator.
    void setNetworkActivityIndicatorVisible(bool visible) { networkActivityIndicator_ = visible; }
    StatusBarStyle statusBarStyle() const { return statusBarStyle_; }
    // Sets the status-bar style.
    void setStatusBarStyle(StatusBarStyle style) { statusBarStyle_ = style; }
    // Whether the status bar is hidden, and how it went the last time it was shown or hidden
    // (there is no status bar drawn here: the state is kept for the screens and tests).
    bool isStatusBarHidden() const { return statusBarHidden_; }
    StatusBarAnimation statusBarAnimation() const { return statusBarAnimation_; }
    void setStatusBarHidden(bool hidden, StatusBarAnimation animation = StatusBarAnimation::none) {
        statusBarHidden_ = hidden;
        statusBarAnimation_ = animation;
    }

    // --- Other apps ---

    // Hands `url` to another app: recorded, never launched; answers canOpenURL.
    bool openURL(const URL& url);
    // True when some app is registered for the URL's scheme.
    bool canOpenURL(const URL& url) const;
    // The URLs handed to other apps, in order.
    const std::vector<URL>& openedURLs() const { return openedURLs_; }
    // The schemes that other apps are registered for (for tests and the console).
    void setOpenableSchemes(std::set<std::string> schemes) {
        openableSchemes_ = std::move(schemes);
    }

  private:
    struct BackgroundTask {
        BackgroundTaskIdentifier identifier;
        std::function<void()> expirationHandler;
    };

    std::shared_ptr<ApplicationDelegate> delegate_;
    ApplicationState state_ = ApplicationState::inactive;
    bool launched_ = false;
    bool terminated_ = false;

    std::vector<BackgroundTask> tasks_;
    BackgroundTaskIdentifier nextTask_ = 1;
    std::optional<double> backgroundTimeRemaining_;

    std::int64_t badgeNumber_ = 0;
    std::vector<LocalNotification> scheduled_;
    std::vector<LocalNotification> delivered_;
    std::vector<unsigned> registrations_;
    unsigned grantedTypes_ =
        UserNotificationTypeBadge | UserNotificationTypeSound | UserNotificationTypeAlert;

    bool idleTimerDisabled_ = false;
    bool networkActivityIndicator_ = false;
    StatusBarStyle statusBarStyle_ = StatusBarStyle::defaultStyle;
    bool statusBarHidden_ = false;
    StatusBarAnimation statusBarAnimation_ = StatusBarAnimation::none;

    std::vector<URL> openedURLs_;
    std::set<std::string> openableSchemes_;
};

// Makes the delegate of the registered class `delegateClassName`, launches the application and
// runs the main run loop until it stops; answers the exit status (1, with a message, when no
// such class is registered).
int ApplicationMain(int argc, char** argv, const std::string& delegateClassName);

}  // namespace kit
