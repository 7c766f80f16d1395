#pragma once

// The application delegate: the app's one owner of its configuration and long-lived objects.
//
// At launch (`didFinishLaunchingWithOptions`) it makes the app's long-lived objects (the window,
// the browser container as the window's root, the Tor controller), applies the one-time
// migrations of older installations and runs the per-launch hygiene: cookies and web caches
// wiped, the crash flag evaluated, the torrc installed when missing. The launch never waits on
// Tor: the controller starts it and follows its bootstrap on the main run loop. The lifecycle
// calls keep the crash flag "appCrashed" set exactly while the app is in front, cover the window
// with the launch image while it is not, keep long work alive in the background (a background
// task, a silent sound while downloads are queued, one warning before the time runs out), keep
// the Tor controller in step with the app's state and end the app when it is sent away before Tor
// ever connected. `quitApp` is the app's one orderly quit. Links handed in by other apps open in
// a new tab once the user confirms them. The delegate is also the sync client's `WeaveService`,
// installed as `gWeaveService` at launch. The browser container and tor's thread come from
// `LaunchParts`, so a test can hand in a recording container and a tor that never runs.
//
// Its configuration side passes the settings dictionary ("Settings.plist", read afresh on every
// `getSettings`; `SettingsFile` owns it and gives the loads their snapshot) and the settings
// bundle's defaults on to the settings folder, and holds the directories the app keeps its files
// in and the object store "Settings.sqlite" of bookmarks and bridges, built on first use.
// `getSettings`, `saveSettings` and `homepage` may be called from any thread; the object store
// and everything else belong to the main thread. One instance, made by the application object at
// launch.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Weave/NetworkAndStorage/WeaveService.h"
#include "app/AppDataWipes.h"
#include "kit/data/ManagedObjectContext.h"
#include "kit/data/ManagedObjectModel.h"
#include "kit/data/PersistentStoreCoordinator.h"
#include "kit/device/ApplicationDelegate.h"
#include "kit/foundation/URL.h"
#include "kit/foundation/Value.h"
#include "settings/PasscodeAppState.h"
#include "tor/TorController.h"

namespace kit {
class HTTPServer;
class ImageView;
class Thread;
class Timer;
class ViewController;
class Window;
}  // namespace kit

namespace tavrin {

// The two forms of the browser container: the iPad's tab strip (`SGTabsViewController`) and the
// iPhone's paged tabs (`SGPageViewController`).
enum class BrowserContainerForm { tabs, page };

class SGAppDelegate : public kit::ApplicationDelegate,
                      public PasscodeAppState,
                      public WeaveService,
                      public std::enable_shared_from_this<SGAppDelegate> {
  public:
    // The file name of the object store.
    static constexpr const char* kObjectStoreFileName = "Settings.sqlite";
    // The name the delegate class is registered under for kit::ApplicationMain.
    static constexpr const char* kClassName = "SGAppDelegate";
    // The store identifier the rating prompt is configured with.
    static constexpr const char* kAppStoreIdentifier = "0000000000";

    // Makes the browser container of `form`; the controller must also be a TorBrowserContainer.
    using BrowserContainerFactory =
        std::function<std::shared_ptr<kit::ViewController>(BrowserContainerForm form)>;

    // What the launch makes with parts of other folders.
    struct LaunchParts {
        // The window's root controller; without one the window stays empty (logged).
        BrowserContainerFactory makeBrowserContainer;
        // The thread that runs tor; empty: tor runs in this process on a TorWrapper.
        TorController::TorThreadFactory torThreadFactory;
        // The cookie jar, response cache and neighbours that the wipes and the launch reach.
        AppDataWipes::Parts wipes;
        // The container's saving of the open tabs: on a background queue when entering the
        // background, before returning on termination (`synchronously`); nothing when empty.
        std::function<void(bool synchronously)> saveCurrentTabs;
    };

    SGAppDelegate();
    explicit SGAppDelegate(LaunchParts parts);
    ~SGAppDelegate() override;

    // The application's delegate when it is an SGAppDelegate; empty otherwise.
    static std::shared_ptr<SGAppDelegate> shared();

    // ---- Launch and lifecycle (main thread) ----
    // The launch, step by step in its fixed order; answers true in every case.
    bool didFinishLaunchingWithOptions(kit::Application& application,
                                       const kit::Value& options) override;
    // Covers the window, keeps a silent sound going while downloads are queued, starts the
    // background task and the 5 s Tor probe, clears the check flags, posts "appClosing".
    void applicationWillResignActive(kit::Application& application) override;
    // Marks an orderly exit; ends the app when Tor never connected; tells the Tor controller;
    // stops a running sync and saves the open tabs; sets the badge to the queued downloads;
    // starts watching the background time left and holds a second background task.
    void applicationDidEnterBackground(kit::Application& application) override;
    // Runs a pending full reset, else clears the badge and the notifications; stops watching the
    // background time.
    void applicationWillEnterForeground(kit::Application& application) override;
    // Posts "appOpening", marks the app as in front ("appCrashed"), ends the background task,
    // stops the probe and the silent sound, reconnects to Tor.
    void applicationDidBecomeActive(kit::Application& application) override;
    // Stops a running sync, writes the open tabs, then wipes cookies and web caches.
    void applicationWillTerminate(kit::Application& application) override;
    // Empties the response cache.
    void applicationDidReceiveMemoryWarning(kit::Application& application) override;
    // Gives every file in Library, Library/Caches and Library/PreferencePanes the protection
    // complete-unless-open, on a thread of its own.
    void applicationProtectedDataDidBecomeAvailable(kit::Application& application) override;
    // A link handed in by another app: asks the user ("Open URL?") before opening it in a new
    // tab; false for a scheme the app does not take.
    bool openURL(kit::Application& application, const kit::URL& url,
                 const std::string& sourceApplication, const kit::Value& annotation) override;

    // The remaining-time tick while in the background: warns once per background period, with
    // a local notification, when downloads are queued and less than a minute is left.
    void checkBackgroundTimeRemaining(kit::Application& application);
    // Removes the cover laid over the window on resigning active; nothing when there is none.
    void clearScreen();
    // The walk of the file-protection pass: every entry below `path` (symbolic links not
    // followed) gets complete-unless-open. True when there was nothing to change or every change
    // succeeded; else false, with the last failure's error in `error` when given.
    bool upgradeFilesInDirectory(const std::string& path, kit::Error* error);
    // The file-protection pass itself (Library, Library/Caches, Library/PreferencePanes).
    void encryptFileOnOpen();
    // The thread of the last file-protection pass; empty before the first.
    std::shared_ptr<kit::Thread> protectionThread() const { return protectionThread_; }

    // The app's one orderly quit: wipes cookies and caches when `wipe`, writes the open tabs,
    // lets queued visits reach the history store, marks the exit as orderly ("appCrashed" NO)
    // and ends the process with status 0.
    [[noreturn]] void quitApp(bool wipe);

    // ---- The sync client's service (main thread but canConnectToInternet) ----
    void reportErrorWithInfo(const kit::Value& errorAlertInfo) override;
    void reportAuthErrorWithMessage(const kit::Value& errorAlertInfo) override;
    bool canConnectToInternet() override { return true; }
    void startProgressSpinnersWithMessage(const std::string& message) override;
    void changeProgressSpinnersMessage(const std::string& message) override;
    void stopProgressSpinners() override;
    void login() override;
    void refreshViews() override;

    // ---- The wipes ----
    // Removes cookies and web caches.
    void wipeAppData();
    // Removes the user's own data.
    void eraseAllUserData() override;
    // The full reset.
    void clearAppData();

    // ---- Long-lived objects and flags (main thread) ----
    // The app's one window; empty before launch.
    std::shared_ptr<kit::Window> window() const { return window_; }
    void setWindow(std::shared_ptr<kit::Window> window) { window_ = std::move(window); }
    // The browser container (the window's root); empty when there is none.
    std::shared_ptr<kit::ViewController> browserViewController() const {
        return browserViewController_.lock();
    }
    void setBrowserViewController(const std::shared_ptr<kit::ViewController>& controller) {
        browserViewController_ = controller;
    }
    // ---- The embedded HTTP server (the streaming relay; nothing in the app starts it) ----
    // Its port as recorded when `restartServerIfNeeded` started it; 0 until then (any thread).
    int port() const { return port_.load(); }
    // True at once when the server runs. Otherwise makes it (bound to 127.0.0.1, relaying only
    // under this launch's random token) if it does not exist yet, and starts it on port
    // 40962 + (a random 32-bit number mod 8190): true when it listens, false (logged) otherwise.
    bool restartServerIfNeeded();
    // Where the start's random 32-bit number comes from (tests); the system's generator unless set.
    void setServerPortDraw(std::function<std::uint32_t()> draw) { serverPortDraw_ = std::move(draw); }
    // The server; empty until `restartServerIfNeeded` made it.
    std::shared_ptr<kit::HTTPServer> httpServer() const { return httpServer_; }
    // "http://127.0.0.1:<port>/<token>": where the relay answers (any thread).
    std::string relayBase() const;
    // The Tor control client; empty before launch.
    std::shared_ptr<TorController> tor() const { return tor_; }
    // Tor's SOCKS port of this launch; 0 before the controller exists (any thread).
    std::uint64_t torSocksPort() const { return torSocksPort_.load(); }
    // Background time left, as last seen (seconds).
    float backgroundTimeLeft() const override { return backgroundTimeLeft_; }
    void setBackgroundTimeLeft(float seconds) { backgroundTimeLeft_ = seconds; }
    // The owner passed the biometric check since the app last became inactive.
    bool biometricValidated() const override { return biometricValidated_; }
    void setBiometricValidated(bool validated) override { biometricValidated_ = validated; }
    // The passcode screen is to ask for the code instead of the biometric check.
    bool willEnterPIN() const override { return willEnterPIN_; }
    void setWillEnterPIN(bool enter) override { willEnterPIN_ = enter; }
    // The background task begun on resigning active; kit::BackgroundTaskInvalid when none.
    std::uint64_t backgroundTaskIdentifier() const { return backgroundTaskIdentifier_; }
    // The 5 s Tor probe while the app is not active; empty while active.
    std::shared_ptr<kit::Timer> timer() const { return timer_; }
    void setTimer(std::shared_ptr<kit::Timer> timer) { timer_ = std::move(timer); }
    // The 5 s remaining-time check while in the background; empty otherwise.
    std::shared_ptr<kit::Timer> bgTimer() const { return bgTimer_; }
    // The low-background-time notification was posted in this background period.
    bool warningTimeAlertShown() const { return warningTimeAlertShown_; }
    // The cover laid over the window while the app is not in front; empty otherwise.
    std::shared_ptr<kit::ImageView> screenShot() const { return screenShot_; }
    // The last link handed in by another app.
    const std::optional<kit::URL>& launchURL() const { return launchURL_; }
    // The device's hardware model ("hw.machine").
    std::string platform() const;
    // Files are protected by their protection class only, never encrypted by the app: these do
    // nothing and answer true.
    bool encryptFile(const std::string& path);
    bool decryptFile(const std::string& path, bool useTempFile);

    // ---- The settings dictionary ----
    // The path of "Settings.plist" in applicationDocumentsDirectory.
    std::string settingsFile() const;
    // A new dictionary with the settings, missing defaults filled in and saved (not while the
    // app is in the background).
    kit::Value getSettings();
    // Writes the settings dictionary atomically as XML; failures are logged only.
    void saveSettings(const kit::Value& settings);
    // The "homepage" setting; nil when it is not text.
    std::optional<std::string> homepage();
    // Registers the "DefaultValue" of every settings-bundle specifier that has a "Key".
    void evaluateDefaultSettings();
    // Where the settings reads learn whether the app is in the background (the Tor controller's
    // appInBackground); until one is set the app counts as in front. One for the process.
    void setAppInBackgroundQuery(std::function<bool()> query);

    // ---- Directories ----
    // Library/Caches as a file URL (not Documents, despite the name).
    kit::URL applicationDocumentsDirectory() const;
    // Library.
    std::string applicationUserLibraryDirectory() const;
    // Library/Caches.
    std::string applicationUserCachesDirectory() const;
    // Library/PreferencePanes.
    std::string applicationUserPrefsDirectory() const;

    // ---- The object store (main thread) ----
    // The model of bookmarks and bridges, made once.
    std::shared_ptr<const kit::ManagedObjectModel> managedObjectModel();
    // The coordinator of "Settings.sqlite", made once; it opens the store on first use and, when
    // the file cannot be opened or migrated, moves it aside (".corrupt", as every store does) and
    // starts a fresh one.
    std::shared_ptr<kit::PersistentStoreCoordinator> persistentStoreCoordinator();
    // The one context, made on the first call that finds a usable store; empty until then.
    std::shared_ptr<kit::ManagedObjectContext> managedObjectContext();

  private:
    class TorDelegate;

    bool addObjectStore(kit::PersistentStoreCoordinator& coordinator);

    // The steps of the launch that are more than a line.
    void applyDataProtectionMigration();
    void makeWindowAndBrowserContainer();
    void configureRatingPrompt();
    void applyFirstRunMigrations();
    void evaluateCrashFlag();
    void installTorrc();
    void createAndStartTor();
    void applyCookiePolicy();
    void clearCookiesAndCachedResponses();
    kit::HTTPCookieStorage& cookieStorage() const;
    void installClearScreenHandler();
    void showCover();
    void stopBackgroundTimer();
    void endBackgroundTask(kit::Application& application);
    void writeTabsAndDrainHistory();
    void postSyncStatus(const std::string& message);
    // Whether the user lets the app change the icon's badge (always before system version 8).
    static bool badgeAllowed(kit::Application& application);

    LaunchParts parts_;
    AppDataWipes wipes_;
    std::shared_ptr<TorDelegate> torDelegate_;
    std::shared_ptr<kit::Window> window_;
    std::weak_ptr<kit::ViewController> browserViewController_;
    std::shared_ptr<TorController> tor_;
    std::atomic<std::uint64_t> torSocksPort_{0};
    std::string relayToken_;
    std::function<std::uint32_t()> serverPortDraw_;
    std::atomic<int> port_{0};
    // After what its connections read: it stops (joining their threads) before they go.
    std::shared_ptr<kit::HTTPServer> httpServer_;
    std::uint64_t backgroundTaskIdentifier_ = 0;
    std::shared_ptr<kit::Timer> timer_;
    std::shared_ptr<kit::Timer> bgTimer_;
    bool warningTimeAlertShown_ = false;
    std::shared_ptr<kit::ImageView> screenShot_;
    std::optional<kit::URL> launchURL_;
    std::shared_ptr<kit::Thread> protectionThread_;
    float backgroundTimeLeft_ = 0;
    bool biometricValidated_ = false;
    bool willEnterPIN_ = false;

    std::shared_ptr<const kit::ManagedObjectModel> managedObjectModel_;
    std::shared_ptr<kit::PersistentStoreCoordinator> persistentStoreCoordinator_;
    std::shared_ptr<kit::ManagedObjectContext> managedObjectContext_;
};

}  // namespace tavrin
