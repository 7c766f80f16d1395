/*
 * Moves the single application object through launch, the active, inactive and background states,
 * and termination, telling the delegate about each step. A driving call that doesn't fit the
 * current state returns false and leaves the delegate uncalled. ApplicationMain ties the parts
 * together: it makes the delegate from a registry of named factories, launches, runs the main loop
 * and then saves the user defaults. Tasks, notifications and opened URLs are just recorded in the
 * object. Only the registry is guarded by a mutex.
 */
#include "kit/device/Application.h"

#include <cstdio>
#include <limits>
#include <map>
#include <mutex>

#include "kit/device/Device.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/UserDefaults.h"

namespace kit {
namespace {

struct Registry {
    std::mutex mutex;
    std::map<std::string, Application::DelegateFactory, std::less<>> factories;
};

// Built on first use, so a class can be registered from a static initialiser in another source
// file, whatever order those run in.
Registry& registry() {
    static Registry instance;
    return instance;
}

Application& sharedApplication() {
    static Application instance;
    return instance;
}

}  // namespace

Application& Application::shared() {
    return sharedApplication();
}

void Application::resetShared() {
    // Assigns over the existing object rather than replacing it, which keeps references valid. The
    // delegate registry is separate and keeps its entries.
    sharedApplication() = Application();
}

void Application::registerDelegateClass(const std::string& name, DelegateFactory factory) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // Registering a name again replaces its earlier factory.
    r.factories[name] = std::move(factory);
}

std::shared_ptr<ApplicationDelegate> Application::makeDelegate(const std::string& name) {
    DelegateFactory factory;
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        auto it = r.factories.find(name);
        if (it == r.factories.end()) return nullptr;
        // The factory is copied out and called after the lock is released, so it may itself use
        // the registry; the mutex is not recursive and would otherwise be locked twice.
        factory = it->second;
    }
    return factory ? factory() : nullptr;
}

void Application::setDelegate(std::shared_ptr<ApplicationDelegate> delegate) {
    delegate_ = std::move(delegate);
}

bool Application::finishLaunching(const Value& options) {
    if (launched_ || terminated_) return false;
    // Set before the delegate is called, so a nested launch from inside it is refused, and
    // becomeActive() below accepts the call.
    launched_ = true;
    state_ = ApplicationState::inactive;
    bool result = true;
    if (delegate_) {
        result = delegate_->didFinishLaunchingWithOptions(
            *this, options.isNull() ? Value::dictionary() : options);
    }
    // Runs whatever the delegate answered; its result is only passed back to the caller.
    becomeActive();
    return result;
}

bool Application::resignActive() {
    if (!launched_ || terminated_ || state_ != ApplicationState::active) return false;
    // "will" calls come while the app is still in the state it is leaving
    if (delegate_) delegate_->applicationWillResignActive(*this);
    state_ = ApplicationState::inactive;
    return true;
}

bool Application::enterBackground() {
    if (!launched_ || terminated_ || state_ == ApplicationState::background) return false;
    // From active the delegate thus gets two calls: will-resign while still active, then did-enter
    // once the state is background.
    if (state_ == ApplicationState::active) resignActive();
    state_ = ApplicationState::background;
    if (delegate_) delegate_->applicationDidEnterBackground(*this);
    return true;
}

bool Application::enterForeground() {
    if (!launched_ || terminated_ || state_ != ApplicationState::background) return false;
    if (delegate_) delegate_->applicationWillEnterForeground(*this);
    // Must leave the background state before becomeActive(), which would otherwise call back into
    // this method without end.
    state_ = ApplicationState::inactive;
    return becomeActive();
}

bool Application::becomeActive() {
    if (!launched_ || terminated_ || state_ == ApplicationState::active) return false;
    if (state_ == ApplicationState::background) return enterForeground();
    state_ = ApplicationState::active;
    if (delegate_) delegate_->applicationDidBecomeActive(*this);
    return true;
}

bool Application::terminate() {
    if (!launched_ || terminated_) return false;
    // Set first, so lifecycle calls the delegate makes while being told are already refused.
    terminated_ = true;
    if (delegate_) delegate_->applicationWillTerminate(*this);
    return true;
}

void Application::receiveMemoryWarning() {
    if (delegate_) delegate_->applicationDidReceiveMemoryWarning(*this);
}

void Application::protectedDataDidBecomeAvailable() {
    if (delegate_) delegate_->applicationProtectedDataDidBecomeAvailable(*this);
    NotificationCenter::defaultCenter()->post(ApplicationProtectedDataDidBecomeAvailable, this);
}

bool Application::openURLFromApplication(const URL& url, const std::string& sourceApplication,
                                         const Value& annotation) {
    if (!delegate_) return false;
    return delegate_->openURL(*this, url, sourceApplication, annotation);
}

BackgroundTaskIdentifier Application::beginBackgroundTaskWithExpirationHandler(
    std::function<void()> expirationHandler) {
    // Counting starts at 1, so the first task never gets BackgroundTaskInvalid, which is 0.
    BackgroundTaskIdentifier identifier = nextTask_++;
    tasks_.push_back({identifier, std::move(expirationHandler)});
    return identifier;
}

void Application::endBackgroundTask(BackgroundTaskIdentifier identifier) {
    std::erase_if(tasks_, [&](const BackgroundTask& t) { return t.identifier == identifier; });
}

std::vector<BackgroundTaskIdentifier> Application::backgroundTasks() const {
    std::vector<BackgroundTaskIdentifier> identifiers;
    for (const auto& task : tasks_) identifiers.push_back(task.identifier);
    return identifiers;
}

void Application::expireBackgroundTasks() {
    // handlers end their own tasks, so walk a copy
    std::vector<BackgroundTask> running = tasks_;
    for (const auto& task : running) {
        if (task.expirationHandler) task.expirationHandler();
    }
}

double Application::backgroundTimeRemaining() const {
    if (backgroundTimeRemaining_) return *backgroundTimeRemaining_;
    return std::numeric_limits<double>::max();
}

void Application::setBackgroundTimeRemaining(std::optional<double> seconds) {
    backgroundTimeRemaining_ = seconds;
}

void Application::presentLocalNotificationNow(const LocalNotification& notification) {
    delivered_.push_back(notification);
}

void Application::scheduleLocalNotification(const LocalNotification& notification) {
    // Only the presence of a date counts; it is not compared with the clock, so a past date is
    // still kept as scheduled.
    if (notification.fireDate) {
        scheduled_.push_back(notification);
    } else {
        delivered_.push_back(notification);
    }
}

void Application::cancelAllLocalNotifications() {
    scheduled_.clear();
    delivered_.clear();
}

bool Application::answersRegisterUserNotificationSettings() {
    return Device::systemMajorVersion() >= 8;
}

void Application::registerUserNotificationSettings(unsigned types) {
    registrations_.push_back(types);
}

unsigned Application::currentUserNotificationSettings() const {
    unsigned requested = 0;
    // Requests add up. After requests for badge (1) and alert (4) the mask is 5; if the user
    // grants only badge and sound (3), the answer is 1.
    for (unsigned types : registrations_) requested |= types;
    return requested & grantedTypes_;
}

bool Application::openURL(const URL& url) {
    // Recorded even when no app can open it; the answer alone tells the difference.
    openedURLs_.push_back(url);
    return canOpenURL(url);
}

bool Application::canOpenURL(const URL& url) const {
    auto scheme = url.scheme();
    return scheme && openableSchemes_.count(*scheme) > 0;
}

int ApplicationMain(int, char**, const std::string& delegateClassName) {
    auto delegate = Application::makeDelegate(delegateClassName);
    if (!delegate) {
        std::fprintf(stderr, "ApplicationMain: no application delegate class named \"%s\"\n",
                     delegateClassName.c_str());
        return 1;
    }
    Application& application = Application::shared();
    application.setDelegate(delegate);
    application.finishLaunching();
    RunLoop::main()->run();
    // Reached only once the main loop has stopped, so changes made while it ran are included.
    UserDefaults::standard()->synchronize();
    return 0;
}

}  // namespace kit
