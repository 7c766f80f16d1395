// The application delegate's launch and lifecycle: the one place where the app's long-lived
// objects are made and where the migrations of older installations run.
#include <cstdio>
#include <string>

#include "Weave/NetworkAndStorage/Riruzoze.h"
#include "app/SGAppDelegate.h"
#include "browser/WeaveOperations.h"
#include "chrome/AppLifecycleNotifications.h"
#include "chrome/SGBrowserViewController.h"
#include "chrome/SavedTabsList.h"
#include "downloads/DownloadManager.h"
#include "kit/device/Application.h"
#include "kit/device/Device.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/Date.h"
#include "kit/foundation/FileManager.h"
#include "kit/foundation/Localization.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/Sandbox.h"
#include "kit/foundation/Thread.h"
#include "kit/foundation/Timer.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/net/HTTPCookieStorage.h"
#include "kit/net/URLCache.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/AppRatingPrompt.h"
#include "kit/ui/Color.h"
#include "kit/ui/Image.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/UIThread.h"
#include "kit/ui/ViewController.h"
#include "kit/ui/Window.h"
#include "media/BDAmbientMusicController.h"
#include "settings/BrowserSettings.h"
#include "settings/EncryptedDefaults.h"
#include "settings/PasscodeLock.h"
#include "settings/UserDefaultKeys.h"
#include "store/Store.h"
#include "tor/Torrc.h"

namespace tavrin {

namespace {

constexpr const char* kMarkerValue = "NO";
constexpr const char* kTorrcFileName = "torrc";

// The grey that shows behind the container while it lays itself out.
const kit::Color kWindowBackground = kit::Color::rgb255(197, 204, 212);

// The Tor probe while the app is not in front, and how often it asks.
constexpr kit::TimeInterval kTorProbeInterval = 5;
// The background time the platform grants on entering the background.
constexpr float kBackgroundTimeGranted = 180;
// How often the background time left is looked at, and below how much a queued download is in
// danger.
constexpr kit::TimeInterval kBackgroundTimeCheckInterval = 5;
constexpr double kBackgroundTimeWarning = 60;
// The warning's text: minutes left (0 below a minute), then what to do.
constexpr const char* kBackgroundTimeWarningFormat =
    "iOS is about to terminate the download (~%d mins).\nReopen Browser to renew download.";
constexpr const char* kBackgroundTimeWarningSound = "sound_marked.aif";

// The cover's launch images, by device.
constexpr const char* kCoverImagePad = "Default-Portrait.png";
constexpr const char* kCoverImageTall = "Default-568h.png";
constexpr const char* kCoverImage = "Default.png";
// The system version from which the window is covered.
constexpr int kCoverSystemVersion = 7;

// After this day, the security update of "firstRun107" turns smart security on.
constexpr kit::DateComponents kSmartSecurityDay{2015, 1, 21};

constexpr const char* kSecurityUpdateTitle = "Updated Security Settings";
constexpr const char* kSecurityUpdateMessage =
    "We have made some security enhancements.  By default we have enabled Smart Security in the "
    "browser and updated the torrc.\n"
    "(You can always restore/change them \"list\" icon > \"Browser Settings\" > \"Allow All\")";

std::shared_ptr<kit::UserDefaults> defaults() {
    return kit::UserDefaults::standard();
}

// A phone whose screen has the taller shape.
bool screenIsTall() {
    return kit::Device::userInterfaceIdiom() == kit::UserInterfaceIdiom::phone &&
           kit::Device::screenBounds().height >= 568;
}

std::size_t queuedDownloads() {
    return DownloadManager::sharedDownloadManager()->arrDownloads().size();
}

bool markerIsAbsent(const char* marker) {
    return !defaults()->stringForKey(marker).has_value();
}

void setMarker(const char* marker) {
    defaults()->setObject(kit::Value(kMarkerValue), marker);
}

// Gives an existing file the protection complete-unless-open; a missing one is skipped.
void protectIfPresent(const std::string& path) {
    auto files = kit::FileManager::defaultManager();
    if (files->fileExistsAtPath(path)) {
        files->setProtection(kit::NSFileProtectionCompleteUnlessOpen, path);
    }
}

std::string cachesPath(const std::string& name) {
    return kit::Sandbox::cachesDirectory() + "/" + name;
}

// The plain passcode as the verifier takes it: its text (a number is its decimal text).
std::optional<std::string> passcodeText(const kit::Value& value) {
    if (auto text = value.string()) return text;
    if (value.isInteger()) return std::to_string(*value.integer());
    return std::nullopt;
}

// Puts a fresh copy of the bundle's torrc in the home's place.
void replaceTorrcWithTheBundles() {
    auto files = kit::FileManager::defaultManager();
    const std::string torrc = cachesPath(kTorrcFileName);
    if (files->fileExistsAtPath(torrc)) files->removeItemAtPath(torrc);
    if (auto bundled = kit::Bundle::main()->pathForResource(kTorrcFileName, "")) {
        if (files->copyItemAtPath(*bundled, torrc)) {
            files->setProtection(kit::NSFileProtectionCompleteUnlessOpen, torrc);
        }
    }
}

void showAlert(const std::string& title, const std::string& message) {
    std::make_shared<kit::AlertView>(title, message, kit::AlertView::Delegate{},
                                     kit::localized("OK"))
        ->show();
}

}  // namespace

// What the Tor controller asks of the app, answered by the delegate. (The delegate's own
// `homepage` answers nil for a non-text setting; the controller takes the empty text instead.)
class SGAppDelegate::TorDelegate : public TorControllerDelegate {
  public:
    explicit TorDelegate(SGAppDelegate& app) : app_(app) {}
    std::shared_ptr<TorBrowserContainer> browserViewController() override {
        return std::dynamic_pointer_cast<TorBrowserContainer>(app_.browserViewController());
    }
    std::string homepage() override { return app_.homepage().value_or(""); }

  private:
    SGAppDelegate& app_;  // owns this object
};

SGAppDelegate::SGAppDelegate(LaunchParts parts)
    : parts_(std::move(parts)),
      wipes_([this] {
          AppDataWipes::Parts wipes = parts_.wipes;
          if (!wipes.savedTabsCacheFile) {
              wipes.savedTabsCacheFile = [this] {
                  return applicationUserLibraryDirectory() + "/" + SavedTabsList::kFileName;
              };
          }
          return wipes;
      }()),
      torDelegate_(std::make_shared<TorDelegate>(*this)) {}

SGAppDelegate::~SGAppDelegate() {
    if (timer_) timer_->invalidate();
    if (bgTimer_) bgTimer_->invalidate();
    if (protectionThread_) protectionThread_->join();
}

std::shared_ptr<SGAppDelegate> SGAppDelegate::shared() {
    return std::dynamic_pointer_cast<SGAppDelegate>(kit::Application::shared().delegate());
}

// ---- The launch --------------------------------------------------------------------------------

bool SGAppDelegate::didFinishLaunchingWithOptions(kit::Application& application,
                                                  const kit::Value&) {
    biometricValidated_ = false;
    willEnterPIN_ = false;
    // Before anything that could start a sync thread.
    gWeaveService = weak_from_this();
    application.setIdleTimerDisabled(true);

    // Before any encrypted value is read or written.
    if (auto key = EncryptedDefaults::encryptionKeySetting()) {
        EncryptedDefaults::setEncryptionKey(*key);
    } else {
        KIT_LOG("The app bundle has no \"%s\": encrypted defaults are unavailable",
                EncryptedDefaults::kKeyInfoDictionaryKey);
    }
    applyDataProtectionMigration();
    wipeAppData();

    application.setStatusBarStyle(kit::StatusBarStyle::defaultStyle);
    makeWindowAndBrowserContainer();
    evaluateDefaultSettings();
    wipes_.clearAppDataIfPending();
    configureRatingPrompt();
    applyFirstRunMigrations();
    evaluateCrashFlag();
    installTorrc();
    createAndStartTor();
    applyCookiePolicy();
    application.setNetworkActivityIndicatorVisible(true);
    clearCookiesAndCachedResponses();
    backgroundTimeLeft_ = 0;

    // From the launch after the first passcode offer on.
    if (defaults()->boolForKey(kIsFirstTimeKey) &&
        kit::Application::answersRegisterUserNotificationSettings()) {
        application.registerUserNotificationSettings(kit::UserNotificationTypeBadge |
                                                     kit::UserNotificationTypeSound |
                                                     kit::UserNotificationTypeAlert);
    }
    return true;
}

void SGAppDelegate::applyDataProtectionMigration() {
    if (!markerIsAbsent(kAddEncryptionKey)) return;
    // The passcode leaves the plain defaults only when it can be stored through the verifier;
    // without the key the whole migration waits for a launch that has one.
    if (!EncryptedDefaults::hasEncryptionKey()) {
        KIT_LOG("No encryption key: the passcode stays where it is until a launch with a key");
        return;
    }
    auto userDefaults = defaults();
    setMarker(kAddEncryptionKey);
    userDefaults->synchronize();

    protectIfPresent(cachesPath(Store::kFileName));
    protectIfPresent(applicationUserLibraryDirectory() + "/" + SavedTabsList::kFileName);

    // The plain passcode never stays readable: it becomes a verifier, with protection on or off.
    const kit::Value passcode = userDefaults->objectForKey(kPasscodeKey);
    if (userDefaults->boolForKey(kPasscodeProtectionKey)) {
        userDefaults->removeObject(kPasscodeProtectionKey);
        EncryptedDefaults::setObjectEncrypted(kit::Value(true), kPasscodeProtectionKey);
    }
    if (!passcode.isNull()) {
        userDefaults->removeObject(kPasscodeKey);
        if (auto text = passcodeText(passcode)) {
            EncryptedDefaults::storePasscode(*text);
        } else {
            KIT_LOG("The stored passcode is neither text nor a number: it was removed");
        }
    }
    userDefaults->synchronize();

    protectIfPresent(cachesPath(kTorrcFileName));
}

void SGAppDelegate::makeWindowAndBrowserContainer() {
    const auto screen = kit::Device::screenBounds();
    window_ = std::make_shared<kit::Window>(kit::Rect{0, 0, screen.width, screen.height});
    window_->setBackgroundColor(kWindowBackground);

    const BrowserContainerForm form =
        kit::Device::userInterfaceIdiom() != kit::UserInterfaceIdiom::phone
            ? BrowserContainerForm::tabs
            : BrowserContainerForm::page;
    std::shared_ptr<kit::ViewController> container;
    if (parts_.makeBrowserContainer) container = parts_.makeBrowserContainer(form);
    if (!container) {
        KIT_LOG("No browser container was made: the window stays empty");
    } else if (!std::dynamic_pointer_cast<TorBrowserContainer>(container)) {
        KIT_LOG("The browser container cannot show Tor's progress");
    }
    browserViewController_ = container;
    installClearScreenHandler();
    if (container) window_->setRootViewController(container);
    window_->makeKeyAndVisible();
}

void SGAppDelegate::installClearScreenHandler() {
    auto container = std::dynamic_pointer_cast<SGBrowserViewController>(browserViewController());
    if (!container) return;
    std::weak_ptr<SGAppDelegate> weak = weak_from_this();
    container->setClearScreenHandler([weak] {
        if (auto app = weak.lock()) app->clearScreen();
    });
    container->passcodeLock()->setAppState(
        std::static_pointer_cast<PasscodeAppState>(shared_from_this()));
}

void SGAppDelegate::configureRatingPrompt() {
    auto& prompt = kit::AppRatingPrompt::shared();
    kit::AppRatingPrompt::Configuration configuration;
    configuration.appId = kAppStoreIdentifier;
    configuration.appName = "Tavrin Browser";
    configuration.daysUntilPrompt = 1;
    configuration.usesUntilPrompt = 5;
    configuration.timeBeforeReminding = 2;
    prompt.configure(configuration);
    // Declining, rating and reminding later change nothing of the app's own.
    prompt.setDelegate({[] {}, [] {}, [] {}});
}

void SGAppDelegate::applyFirstRunMigrations() {
    auto userDefaults = defaults();
    // Preferences that existed but could not be read start empty, so every marker is absent: yet
    // this is no fresh installation, and the user's torrc (their bridges) and settings dictionary
    // must survive. The markers and the defaults are set again; those files stay as they are.
    const bool keepFiles = userDefaults->wasUnreadable();
    if (keepFiles) {
        KIT_LOG(
            "The preferences could not be read: the migrations leave the torrc and the "
            "settings dictionary as they are");
    }
    if (markerIsAbsent(kFirstRun101Key)) {
        userDefaults->setObject(kit::Value("3"), kConcurrentDownloadsKey);
        setMarker(kFirstRun101Key);
        userDefaults->synchronize();
    }
    if (markerIsAbsent(kFirstRun103Key)) {
        userDefaults->setBool(false, kAlwaysNeedsFullResetKey);
        userDefaults->setObject(kit::Value("0"), kPasswordPromptKey);
        setMarker(kFirstRun103Key);
        userDefaults->synchronize();
    }
    if (markerIsAbsent(kFirstRun104Key)) {
        userDefaults->setBool(false, kUseAlphaNumbericPINKey);
        setMarker(kFirstRun104Key);
        userDefaults->synchronize();
        // A fresh copy of the bundle's torrc; a failed copy is left to the install step below.
        if (!keepFiles) replaceTorrcWithTheBundles();
    } else if (markerIsAbsent(kFirstRun107Key)) {
        // An installation from before the speed-up lines gets them once.
        Torrc::standard().updateTorSpeedup();
    }
    if (markerIsAbsent(kFirstRun105Key)) {
        userDefaults->setObject(kit::Value("2400"), kNetworkCacheMSKey);
        setMarker(kFirstRun105Key);
        userDefaults->setBool(true, kShouldStreamM3U8Key);
        userDefaults->setBool(true, kOpenSavedTabsKey);
    }
    if (markerIsAbsent(kFirstRun107Key)) {
        setMarker(kFirstRun107Key);
        userDefaults->setBool(true, kValidateSSLCertKey);
        userDefaults->setBool(true, kIgnoreAuthErrorKey);
        userDefaults->setBool(false, kBackgroundAudioPlaybackKey);
        auto day = kit::Date::fromLocalComponents(kSmartSecurityDay);
        if (!keepFiles && day && kit::Date::now() > *day) {
            kit::Value settings = getSettings();
            settings.set(BrowserSettings::kJavascript,
                         kit::Value(BrowserSettings::kJavascriptSmartSecurity));
            saveSettings(settings);
            showAlert(kSecurityUpdateTitle, kSecurityUpdateMessage);
        }
    }
}

void SGAppDelegate::evaluateCrashFlag() {
    auto userDefaults = defaults();
    if (userDefaults->boolForKey(kAppCrashedKey)) {
        // The last run ended without an orderly exit: its tabs may be what made it end.
        userDefaults->setBool(false, kAppCrashedKey);
        userDefaults->setBool(false, kOpenSavedTabsKey);
        userDefaults->synchronize();
    } else {
        userDefaults->setBool(true, kOpenSavedTabsKey);
    }
    userDefaults->synchronize();
}

void SGAppDelegate::installTorrc() {
    if (auto error = Torrc::standard().initTorrc()) {
        showAlert("Fatal Error", "Reinstall App: " + error->userInfo().description());
    }
}

void SGAppDelegate::createAndStartTor() {
    tor_ = TorController::make(torDelegate_, parts_.torThreadFactory);
    torSocksPort_ = tor_->torSocksPort();
    std::weak_ptr<TorController> tor = tor_;
    setAppInBackgroundQuery([tor] {
        auto controller = tor.lock();
        return controller && controller->appInBackground();
    });
    tor_->startTor();
}

kit::HTTPCookieStorage& SGAppDelegate::cookieStorage() const {
    return parts_.wipes.cookieStorage ? parts_.wipes.cookieStorage()
                                      : kit::HTTPCookieStorage::shared();
}

void SGAppDelegate::applyCookiePolicy() {
    auto cookies = getSettings()[BrowserSettings::kCookies].integer();
    if (!cookies) return;
    switch (*cookies) {
        case BrowserSettings::kCookiesAcceptAll:
            cookieStorage().setCookieAcceptPolicy(kit::HTTPCookieAcceptPolicy::Always);
            break;
        case BrowserSettings::kCookiesMainDocumentDomainOnly:
            cookieStorage().setCookieAcceptPolicy(
                kit::HTTPCookieAcceptPolicy::OnlyFromMainDocumentDomain);
            break;
        case BrowserSettings::kCookiesNever:
            cookieStorage().setCookieAcceptPolicy(kit::HTTPCookieAcceptPolicy::Never);
            break;
        default:
            break;  // an unknown choice leaves the policy as it is
    }
}

void SGAppDelegate::clearCookiesAndCachedResponses() {
    auto cache = parts_.wipes.urlCache ? parts_.wipes.urlCache() : kit::URLCache::shared();
    if (cache) cache->removeAllCachedResponses();
    auto& jar = cookieStorage();
    for (const auto& cookie : jar.cookies()) jar.deleteCookie(cookie);
}

// ---- The lifecycle -----------------------------------------------------------------------------

bool SGAppDelegate::badgeAllowed(kit::Application& application) {
    return !kit::Application::answersRegisterUserNotificationSettings() ||
           (application.currentUserNotificationSettings() & kit::UserNotificationTypeBadge);
}

void SGAppDelegate::endBackgroundTask(kit::Application& application) {
    if (backgroundTaskIdentifier_ != kit::BackgroundTaskInvalid) {
        application.endBackgroundTask(backgroundTaskIdentifier_);
        backgroundTaskIdentifier_ = kit::BackgroundTaskInvalid;
    }
}

void SGAppDelegate::showCover() {
    if (screenShot_ || !window_ || kit::Device::systemMajorVersion() < kCoverSystemVersion) return;
    const char* name = kit::Device::userInterfaceIdiom() != kit::UserInterfaceIdiom::phone
                           ? kCoverImagePad
                           : (screenIsTall() ? kCoverImageTall : kCoverImage);
    auto cover = std::make_shared<kit::ImageView>(window_->frame());
    cover->setImage(kit::Image::named(name));
    screenShot_ = cover;
    window_->addSubview(cover);
}

void SGAppDelegate::clearScreen() {
    if (!screenShot_ || kit::Device::systemMajorVersion() < kCoverSystemVersion) return;
    if (window_) window_->bringSubviewToFront(screenShot_);
    screenShot_->removeFromSuperview();
    screenShot_.reset();
}

void SGAppDelegate::applicationWillResignActive(kit::Application& application) {
    showCover();
    if (queuedDownloads() > 0) {
        auto sound = BDAmbientMusicController::sharedAmbientMusicController();
        sound->setVolume(0);
        sound->play();
    }

    endBackgroundTask(application);
    auto task = std::make_shared<kit::BackgroundTaskIdentifier>(kit::BackgroundTaskInvalid);
    *task = application.beginBackgroundTaskWithExpirationHandler([this, &application, task] {
        application.endBackgroundTask(*task);
        if (backgroundTaskIdentifier_ == *task) {
            backgroundTaskIdentifier_ = kit::BackgroundTaskInvalid;
        }
    });
    backgroundTaskIdentifier_ = *task;

    if (timer_) timer_->invalidate();
    std::weak_ptr<TorController> tor = tor_;
    timer_ = kit::Timer::scheduledTimer(kTorProbeInterval, true, [tor](kit::Timer&) {
        if (auto controller = tor.lock()) controller->checkTorInBackground();
    });

    biometricValidated_ = false;
    willEnterPIN_ = false;
    kit::NotificationCenter::defaultCenter()->post(kAppClosingNotification);
}

void SGAppDelegate::applicationDidEnterBackground(kit::Application& application) {
    auto userDefaults = defaults();
    userDefaults->setBool(false, kAppCrashedKey);
    userDefaults->synchronize();
    backgroundTimeLeft_ = kBackgroundTimeGranted;

    if (!tor_ || !tor_->didFirstConnect()) {
        KIT_LOG("Went to BG before initial connection completed: exiting.");
        kit::terminateProcess(0);
    }
    tor_->setAppInBackground(true);
    tor_->disableTorCheckLoop2();
    userDefaults->setDouble(kit::Date::now().timeIntervalSince1970(), kBackgroundedAtTimeKey);

    stopProgressSpinners();
    Riruzoze::cancel();
    if (parts_.saveCurrentTabs) parts_.saveCurrentTabs(false);

    if (badgeAllowed(application)) {
        application.setApplicationIconBadgeNumber(static_cast<std::int64_t>(queuedDownloads()));
    }

    warningTimeAlertShown_ = false;
    stopBackgroundTimer();  // a second period never runs two checks
    bgTimer_ = kit::Timer::scheduledTimer(kBackgroundTimeCheckInterval, true, [this](kit::Timer&) {
        checkBackgroundTimeRemaining(kit::Application::shared());
    });

    // Held only by its handler: the task of resigning active stays the delegate's.
    auto task = std::make_shared<kit::BackgroundTaskIdentifier>(kit::BackgroundTaskInvalid);
    *task = application.beginBackgroundTaskWithExpirationHandler([&application, task] {
        KIT_LOG("Background task expiring!");
        application.endBackgroundTask(*task);
    });
}

void SGAppDelegate::checkBackgroundTimeRemaining(kit::Application& application) {
    const double remaining = application.backgroundTimeRemaining();
    backgroundTimeLeft_ = static_cast<float>(remaining);
    if (queuedDownloads() == 0 || remaining >= kBackgroundTimeWarning || warningTimeAlertShown_) {
        return;
    }
    const int minutes = static_cast<int>(remaining) / 60;
    kit::LocalNotification warning;
    char body[160];
    std::snprintf(body, sizeof(body), kBackgroundTimeWarningFormat, minutes);
    warning.alertBody = body;
    warning.soundName = kBackgroundTimeWarningSound;
    warning.alertAction = kit::localized("Renew");
    application.presentLocalNotificationNow(warning);
    warningTimeAlertShown_ = true;
}

void SGAppDelegate::stopBackgroundTimer() {
    if (bgTimer_) {
        bgTimer_->invalidate();
        bgTimer_.reset();
    }
}

void SGAppDelegate::applicationWillEnterForeground(kit::Application& application) {
    // Only what the user lets the app show on its icon may be cleared there.
    if (!wipes_.clearAppDataIfPending() && badgeAllowed(application)) {
        application.setApplicationIconBadgeNumber(0);
        application.cancelAllLocalNotifications();
    }
    stopBackgroundTimer();
}

void SGAppDelegate::applicationDidBecomeActive(kit::Application& application) {
    kit::NotificationCenter::defaultCenter()->post(kAppOpeningNotification);
    // From here until an orderly exit, an end of the process counts as a crash.
    auto userDefaults = defaults();
    userDefaults->setBool(true, kAppCrashedKey);
    userDefaults->synchronize();

    endBackgroundTask(application);
    if (timer_) {
        timer_->invalidate();
        timer_.reset();
    }
    BDAmbientMusicController::sharedAmbientMusicController()->stop();
    if (tor_) {
        tor_->setAppInBackground(false);
        tor_->appDidBecomeActive2();
    }
}

void SGAppDelegate::writeTabsAndDrainHistory() {
    // Written before returning: the process ends right after, and a quit must lose neither the
    // open tabs nor a visit still queued for the history store.
    if (parts_.saveCurrentTabs) parts_.saveCurrentTabs(true);
    WeaveOperations::sharedOperations()->queue()->waitUntilAllOperationsAreFinished();
}

void SGAppDelegate::applicationWillTerminate(kit::Application&) {
    stopProgressSpinners();
    Riruzoze::cancel();
    writeTabsAndDrainHistory();
    wipeAppData();
}

void SGAppDelegate::quitApp(bool wipe) {
    if (wipe) wipeAppData();
    writeTabsAndDrainHistory();
    auto userDefaults = defaults();
    userDefaults->setBool(false, kAppCrashedKey);
    userDefaults->synchronize();
    kit::terminateProcess(0);
}

void SGAppDelegate::applicationDidReceiveMemoryWarning(kit::Application&) {
    auto cache = parts_.wipes.urlCache ? parts_.wipes.urlCache() : kit::URLCache::shared();
    if (cache) cache->removeAllCachedResponses();
}

// ---- The wipes and the small accessors ---------------------------------------------------------

void SGAppDelegate::wipeAppData() {
    wipes_.wipeAppData();
}
void SGAppDelegate::eraseAllUserData() {
    KIT_UI_ASSERT_MAIN_THREAD();
    wipes_.eraseAllUserData();
}
void SGAppDelegate::clearAppData() {
    wipes_.clearAppData();
}

std::string SGAppDelegate::platform() const {
    return kit::Device::hardwareModel();
}

bool SGAppDelegate::encryptFile(const std::string&) {
    return true;
}
bool SGAppDelegate::decryptFile(const std::string&, bool) {
    return true;
}

}  // namespace tavrin
