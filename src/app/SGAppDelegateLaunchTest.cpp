/*
 * Drives launches, returns to the front and quits of the app delegate inside a temporary sandbox,
 * and checks what each leaves in the defaults, the files, the cookie jar, the cache and the
 * window. The fixture hands the delegate callbacks that log to one shared event list, several of
 * them with a snapshot of the state visible at that moment, so comparing the list proves the order
 * of the steps. State a test needs is seeded into the defaults and files before the launch reads
 * it. A relaunch drops the delegate and the loaded defaults but keeps the sandbox, the jar, the
 * cache and the event list, so it behaves like a second start of the same installation.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "app/SGAppDelegate.h"
#include "browser/WeaveOperations.h"
#include "chrome/AppLifecycleNotifications.h"
#include "kit/device/Application.h"
#include "kit/device/Device.h"
#include "kit/device/TerminationInterceptor.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/Date.h"
#include "kit/foundation/FileManager.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/PropertyList.h"
#include "kit/foundation/TemporarySandbox.h"
#include "kit/foundation/TestDrain.h"
#include "kit/foundation/Timer.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/net/HTTPCookieStorage.h"
#include "kit/net/URLCache.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/AppRatingPrompt.h"
#include "kit/ui/OverlayStack.h"
#include "kit/ui/ViewController.h"
#include "kit/ui/Window.h"
#include "settings/BrowserSettings.h"
#include "settings/EncryptedDefaults.h"
#include "settings/UserDefaultKeys.h"
#include "store/Store.h"
#include "tor/TorBrowserContainer.h"

namespace tavrin {
namespace {

using kit::Value;

// A file that cannot be opened reads as an empty string, so this cannot tell a missing file from
// an empty one. Tests that care about the difference ask the filesystem whether the path exists.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The parent directories are made first because an output stream does not create them. The stream
// is a temporary, so it is flushed and closed before the function returns and the launch can read
// the bytes at once.
void writeFile(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Reads from whichever bundle is the main one at the moment of the call. The lookup is
// dereferenced unchecked, so call this only while the main bundle has a torrc.
std::string bundleTorrc() {
    return readFile(*kit::Bundle::main()->pathForResource("torrc", ""));
}

// Compared byte for byte, directly after the bundle's torrc, so the leading and the final newline
// are part of the expectation.
const char* const kSpeedup = "\nCircuitBuildTimeout 10\nNumEntryGuards 8\n";

// The window's root: remembers which form was asked for and what the Tor controller told it.
class RecordingContainer : public kit::ViewController, public TorBrowserContainer {
  public:
    explicit RecordingContainer(BrowserContainerForm f) : form(f) {}
    std::string className() const override {
        return form == BrowserContainerForm::tabs ? "SGTabsViewController" : "SGPageViewController";
    }
    void renderTorStatus(const std::string& status) override { calls.push_back(status); }
    void removeLoadingStatus() override { calls.push_back("removeLoadingStatus"); }
    void openTor(const std::optional<kit::URL>&, const std::string&) override {
        calls.push_back("openTor");
    }
    BrowserContainerForm form;
    std::vector<std::string> calls;
};

class SGAppDelegateLaunchTest : public ::testing::Test {
  protected:
    // Application, device, rating prompt and encryption key are state of the whole process and
    // outlive a single test. Nothing is launched here, which leaves each test free to seed
    // defaults, files, clock or bundle first.
    void SetUp() override {
        kit::Application::resetShared();
        kit::Device::resetToDefaults();
        kit::AppRatingPrompt::shared().reset();
        EncryptedDefaults::setEncryptionKey("");  // no key until the launch sets one
    }
    void TearDown() override {
        // The fixture gives up its delegate before the process-wide objects are reset. The
        // callbacks inside the delegate point back to the fixture, so it must not outlive it.
        delegate_.reset();
        kit::OverlayStack::clear();
        kit::Application::resetShared();
        kit::Device::resetToDefaults();
        kit::AppRatingPrompt::shared().reset();
        // Undoes the bundle path set by the bare bundle tests, so the next test finds the ordinary
        // bundle again.
        kit::Bundle::resetMainBundle();
        // A reset opened the shared history store in this sandbox: let it go with the sandbox.
        if (std::filesystem::exists(Store::storePath())) Store::deleteStore();
        EncryptedDefaults::setEncryptionKey("");
    }

    // Always a path in the fixture's own sandbox, even while a test has a second sandbox of its
    // own open.
    std::string caches(const std::string& name) const {
        return sandbox_.path() + "/Library/Caches/" + name;
    }
    std::string library(const std::string& name) const {
        return sandbox_.path() + "/Library/" + name;
    }
    // Asks for the standard instance anew on each call. A relaunch resets that instance, so fetch
    // the defaults again after one instead of reading through a pointer taken before it.
    std::shared_ptr<kit::UserDefaults> defaults() const { return kit::UserDefaults::standard(); }

    // What of the launch can be seen from outside right now, in the order the launch makes it.
    std::string effects() const {
        // The names are appended in the fixed order of the checks below, not in the order the
        // effects happened. The order shows by comparing snapshots: "key protected" followed by
        // "key protected window" means the window was made between the two.
        std::string seen;
        // The first name goes in bare and later ones get a space in front, so the result has no
        // space at either end and can be compared exactly.
        auto add = [&seen](bool present, const char* name) {
            if (present) seen += seen.empty() ? name : std::string(" ") + name;
        };
        auto d = defaults();
        add(EncryptedDefaults::hasEncryptionKey(), "key");
        add(d->stringForKey(kAddEncryptionKey).has_value(), "protected");
        add(delegate_ && delegate_->window(), "window");
        add(!d->objectForKey(kAdblockKey).isNull(), "bundleDefaults");
        add(d->stringForKey(kFirstRun101Key).has_value(), "migrated");
        // A flag that is false counts as read, so this word proves something only when the test
        // stored true before the launch.
        add(!d->boolForKey(kAppCrashedKey), "crashFlagRead");
        add(delegate_ && delegate_->tor(), "tor");
        // Shows up for the Always policy alone. A test that wants to see this step must store the
        // cookie setting 0 before the launch.
        add(jar_.cookieAcceptPolicy() == kit::HTTPCookieAcceptPolicy::Always, "cookiePolicy");
        return seen;
    }

    // A second launch of the same installation, as after the process ended.
    void relaunch() {
        // Everything held in memory for the earlier launch goes before the next one starts. With
        // the standard defaults reset, the new launch depends on what was stored, which is why
        // tests synchronize first. Clearing the overlays means an alert found afterwards belongs
        // to the new launch. It also serves as a first launch, since resetting an empty delegate
        // pointer does nothing.
        delegate_.reset();
        kit::OverlayStack::clear();
        kit::Application::resetShared();
        kit::UserDefaults::resetStandardUserDefaults();
        launch();
    }

    void launch() {
        // The parts are moved into the delegate's constructor, so all the callbacks must be set
        // before that. They capture the fixture and read its members when called, not when
        // created.
        SGAppDelegate::LaunchParts parts;
        // Logs whether the save was asked for synchronously, then runs the hook, which lets a test
        // act in the middle of a quit.
        parts.saveCurrentTabs = [this](bool synchronously) {
            events_.push_back(synchronously ? "saveCurrentTabs now" : "saveCurrentTabs later");
            if (onSaveTabs_) onSaveTabs_();
        };
        parts.makeBrowserContainer = [this](BrowserContainerForm form) {
            // The snapshot is taken before the container exists, so it shows the state the launch
            // had reached when it asked for one.
            events_.push_back("container: " + effects());
            container_ = std::make_shared<RecordingContainer>(form);
            return container_;
        };
        parts.torThreadFactory = [this](std::uint64_t, std::uint64_t) {
            // The hook runs before this returns, so a test can look at the files just as they are
            // when Tor would start.
            events_.push_back("startTor: " + effects());
            if (onStartTor_) onStartTor_();
            return std::shared_ptr<kit::Thread>();  // no tor in a unit test
        };
        // The return type is spelled out because a lambda without it would return a copy, and the
        // wipes would then clear that copy instead of the fixture's jar.
        parts.wipes.cookieStorage = [this]() -> kit::HTTPCookieStorage& { return jar_; };
        // Each request for the cache adds an event, which is how the separate wipes of one launch
        // become visible in the list.
        parts.wipes.urlCache = [this] {
            events_.push_back("cache: " + effects());
            return cache_;
        };
        // Stored in the member before the launch begins, because the snapshots taken during it
        // look at the window and the Tor controller through this pointer.
        delegate_ = std::make_shared<SGAppDelegate>(std::move(parts));
        auto& app = kit::Application::shared();
        app.setDelegate(delegate_);
        // A failure here leaves this function but not the test that called it, so the test carries
        // on with its own checks.
        ASSERT_TRUE(app.finishLaunching());
    }

    // The cached entry is found again by its URL, so the address must stay the same as the one
    // asked for in cacheIsEmpty(). The length 2 is that of the body "hi".
    void putCookieAndCachedResponse() {
        jar_.setCookie(kit::HTTPCookie::create("id", "1", "site.example", "/").value());
        kit::URLRequest request(kit::URL::URLWithString("http://site.example/").value());
        kit::CachedURLResponse cached(
            std::make_shared<kit::URLResponse>(request.url(), "text/html", 2, std::nullopt),
            kit::Data(std::string("hi")), Value(), kit::URLCacheStoragePolicy::AllowedInMemoryOnly);
        cache_->storeCachedResponse(cached, request);
    }
    // Also true when nothing was ever stored, so it says something about a wipe only after
    // putCookieAndCachedResponse().
    bool cacheIsEmpty() {
        kit::URLRequest request(kit::URL::URLWithString("http://site.example/").value());
        return !cache_->cachedResponseForRequest(request).has_value();
    }

    // An installation that ran every migration up to "firstRun105", with the bundle's torrc.
    void installFirstRun105Installation() {
        // A migration counts as done once its marker is present. With these five set, the one
        // behind kFirstRun107Key is still due at the next launch.
        auto d = defaults();
        for (const char* marker : {kAddEncryptionKey, kFirstRun101Key, kFirstRun103Key,
                                   kFirstRun104Key, kFirstRun105Key}) {
            d->setObject(Value("NO"), marker);
        }
        // Differs from the "3" that a fresh installation gets, so an earlier migration that ran
        // again would show.
        d->setObject(Value("5"), kConcurrentDownloadsKey);
        d->synchronize();
        writeFile(caches("torrc"), bundleTorrc());
    }

    // Declared first, so it is built before the other members and destroyed after them. It still
    // exists throughout TearDown(), which needs it to delete the history store.
    kit::test::TemporarySandbox sandbox_;
    kit::test::ManualClockScope clock_;
    kit::HTTPCookieStorage jar_{""};
    std::shared_ptr<kit::URLCache> cache_ =
        std::make_shared<kit::URLCache>(1 << 20, 0, std::nullopt);
    std::shared_ptr<SGAppDelegate> delegate_;
    std::shared_ptr<RecordingContainer> container_;
    // Grows across launches within a test. Clear it when only the events of a later step matter.
    std::vector<std::string> events_;
    // The two hooks usually capture locals of a test by reference, so a test that sets one empties
    // it again before those locals end, or launches no more.
    std::function<void()> onSaveTabs_;
    std::function<void()> onStartTor_;
};

TEST_F(SGAppDelegateLaunchTest, StepsRunInTheirOrderAndTheLastOnesClearCookiesAndCache) {
    auto d = defaults();
    // Both flags are raised so that their handling leaves a trace: the crash flag must turn false,
    // and the reset must remove the file written below.
    d->setBool(true, kAppCrashedKey);
    d->setBool(true, kNeedsFullResetKey);
    d->synchronize();
    writeFile(library("latestURLs.plist"), "<plist/>");
    // Setting 0 stands for the Always policy, the one the snapshot can report.
    BrowserSettings::save(Value::dictionary({{"cookies", 0}}), caches("Settings.plist"));
    putCookieAndCachedResponse();

    launch();

    // What one entry has more than the entry before it was done in between: after the reset's
    // "bundleDefaults", the entry for Tor adds "migrated crashFlagRead tor". As the whole list is
    // compared, a second container, a second start of Tor or an extra wipe would fail too.
    EXPECT_EQ(events_,
              (std::vector<std::string>{
                  "cache: key protected",  // the wipe, before the window
                  "container: key protected window",
                  "cache: key protected window bundleDefaults",  // the full reset
                  "startTor: key protected window bundleDefaults migrated crashFlagRead tor",
                  "cache: key protected window bundleDefaults migrated crashFlagRead tor "
                  "cookiePolicy",  // the purge, last
              }));
    EXPECT_FALSE(std::filesystem::exists(library("latestURLs.plist"))) << "the reset ran";
    EXPECT_FALSE(d->objectForKey(kNeedsFullResetKey).boolValue());
    EXPECT_TRUE(jar_.cookies().empty());
    EXPECT_TRUE(cacheIsEmpty());
    // no launch step makes or starts the embedded server
    EXPECT_FALSE(delegate_->httpServer());
    EXPECT_EQ(delegate_->port(), 0);
}

TEST_F(SGAppDelegateLaunchTest, AFreshInstallationRunsEveryMigration) {
    launch();
    auto d = defaults();

    for (const char* marker : {kAddEncryptionKey, kFirstRun101Key, kFirstRun103Key, kFirstRun104Key,
                               kFirstRun105Key, kFirstRun107Key}) {
        EXPECT_EQ(d->stringForKey(marker), "NO") << marker;
    }
    const std::vector<std::pair<const char*, Value>> stored = {
        {kConcurrentDownloadsKey, Value("3")}, {kAlwaysNeedsFullResetKey, Value(false)},
        {kPasswordPromptKey, Value("0")},      {kUseAlphaNumbericPINKey, Value(false)},
        {kNetworkCacheMSKey, Value("2400")},   {kShouldStreamM3U8Key, Value(true)},
        {kOpenSavedTabsKey, Value(true)},      {kValidateSSLCertKey, Value(true)},
        {kIgnoreAuthErrorKey, Value(true)},    {kBackgroundAudioPlaybackKey, Value(false)},
    };
    // The stored file is read instead of the defaults object, so a value that is held only in
    // memory does not pass.
    auto domain = kit::PropertyList::read(d->path());
    ASSERT_TRUE(domain.ok());
    for (const auto& [key, value] : stored) EXPECT_EQ((*domain)[key], value) << key;

    // The bundle's torrc, protected, without the speed-up lines.
    EXPECT_EQ(readFile(caches("torrc")), bundleTorrc());
    EXPECT_EQ(kit::FileManager::defaultManager()->protectionOfItemAtPath(caches("torrc")),
              std::string(kit::NSFileProtectionCompleteUnlessOpen));

    // Smart security, announced once.
    EXPECT_EQ(delegate_->getSettings()["javascript"], Value(2));
    auto alert = kit::OverlayStack::top<kit::AlertView>();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Updated Security Settings");
    EXPECT_EQ(alert->message(),
              "We have made some security enhancements.  By default we have enabled Smart "
              "Security in the browser and updated the torrc.\n(You can always restore/change "
              "them \"list\" icon > \"Browser Settings\" > \"Allow All\")");
    EXPECT_EQ(alert->numberOfButtons(), 1);
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "OK");

    auto& app = kit::Application::shared();
    EXPECT_TRUE(app.isIdleTimerDisabled());
    EXPECT_TRUE(app.isNetworkActivityIndicatorVisible());
    EXPECT_TRUE(app.userNotificationRegistrations().empty()) << "not at the very first launch";
    EXPECT_EQ(delegate_->backgroundTimeLeft(), 0);
    EXPECT_EQ(kit::AppRatingPrompt::shared().configuration().usesUntilPrompt, 5);
    EXPECT_EQ(kit::AppRatingPrompt::shared().useCount(), 0) << "the container counts the uses";
    ASSERT_TRUE(delegate_->tor());
    EXPECT_EQ(delegate_->torSocksPort(), delegate_->tor()->torSocksPort());
    EXPECT_EQ(SGAppDelegate::shared(), delegate_);

    // The next launch migrates nothing again: the user's own choice survives.
    BrowserSettings::save(Value::dictionary({{"javascript", 1}}), caches("Settings.plist"));
    // The migration had set 2, so finding 1 after this shows that it did not run a second time.
    relaunch();
    EXPECT_EQ(delegate_->getSettings()["javascript"], Value(1));
    EXPECT_FALSE(kit::OverlayStack::top<kit::AlertView>());
}

TEST_F(SGAppDelegateLaunchTest, UnreadablePreferencesAreNoFreshInstallation) {
    // Four ways to be unreadable: XML that breaks off after naming a marker, bytes that are no
    // property list, a well-formed list whose root is not a dictionary, and no bytes at all. The
    // random bytes carry their length, 14, because the second one is zero and a plain C string
    // would end there.
    const std::pair<const char*, std::string> preferences[] = {
        {"truncated", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>firstRun104</key>"},
        {"random bytes", std::string("\x8f\x00\x13\xfe\xc1 plist?\x7f\x80", 14)},
        {"an array",
         "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>NO</string></array>"
         "</plist>"},
        {"empty", ""},
    };
    // An installation that ran every migration, with the user's bridges and own settings.
    launch();
    // The added bridge lines make the file differ from the bundle's torrc, so replacing it or
    // appending to it would both be noticed.
    const std::string usersTorrc = bundleTorrc() + "UseBridges 1\nBridge 127.0.0.1:9001\n";
    writeFile(caches("torrc"), usersTorrc);
    const Value usersSettings = Value::dictionary({{"homepage", "http://start.example/"},
                                                   {"cookies", 1},
                                                   {"uaspoof", 0},
                                                   {"pipelining", 1},
                                                   {"dnt", 0},
                                                   {"javascript", 1}});
    delegate_->saveSettings(usersSettings);
    const std::string settingsBytes = readFile(caches("Settings.plist"));

    for (const auto& [name, bytes] : preferences) {
        SCOPED_TRACE(name);
        // The steps of relaunch() are written out here because the damaged bytes must reach the
        // file after the old defaults are gone and before the launch loads them.
        delegate_.reset();
        kit::OverlayStack::clear();
        kit::Application::resetShared();
        kit::UserDefaults::resetStandardUserDefaults();
        const std::string file = defaults()->path();
        // Asking for the path brought up a new instance. It is dropped again so that the launch
        // reads the damaged file and not something already loaded.
        kit::UserDefaults::resetStandardUserDefaults();
        writeFile(file, bytes);

        std::string torrcAtStart;
        // Checked at the start of Tor as well as after the launch, since a torrc put right later
        // would come too late for Tor.
        onStartTor_ = [&] { torrcAtStart = readFile(caches("torrc")); };
        kit::test::LogCapture log;
        launch();
        // The hook refers to a string that ends with this pass of the loop, so it is emptied
        // before then.
        onStartTor_ = nullptr;

        EXPECT_TRUE(defaults()->wasUnreadable());
        EXPECT_EQ(torrcAtStart, usersTorrc) << "tor starts with the user's bridges";
        EXPECT_EQ(readFile(caches("torrc")), usersTorrc);
        EXPECT_EQ(readFile(caches("Settings.plist")), settingsBytes);
        EXPECT_EQ(delegate_->getSettings(), usersSettings);
        EXPECT_FALSE(kit::OverlayStack::top<kit::AlertView>()) << "no security update to announce";
        EXPECT_TRUE(log.contains("The preferences could not be read"));
        // The rest of the launch is as ever, and the markers are set again for the next one.
        EXPECT_EQ(events_.back().rfind("cache: key protected window bundleDefaults migrated "
                                       "crashFlagRead tor",
                                       0),
                  0u);
        EXPECT_EQ(defaults()->stringForKey(kFirstRun107Key), "NO");
        EXPECT_TRUE(std::filesystem::exists(file + ".corrupt")) << "kept by the user defaults";
        // The next pass starts with an empty list, so its last event cannot be a leftover from
        // this one.
        events_.clear();
    }
}

TEST_F(SGAppDelegateLaunchTest, BeforeTheSecurityUpdateDayJavascriptStaysAndNoAlertShows) {
    // The clock must be set before the launch, because the migration decides by the day on which
    // it runs. The marker is set on this side of the day too, so the update is not made up for at
    // a later launch.
    clock_.clock().setWallNow(
        kit::Date::fromUTCComponents({2015, 1, 1})->timeIntervalSinceReferenceDate());
    launch();
    EXPECT_EQ(defaults()->stringForKey(kFirstRun107Key), "NO");
    EXPECT_EQ(delegate_->getSettings()["javascript"], Value(1));
    EXPECT_FALSE(kit::OverlayStack::top<kit::AlertView>());
}

TEST_F(SGAppDelegateLaunchTest, AnUpgradeFromAFirstRun104InstallationGetsTheSpeedupOnce) {
    installFirstRun105Installation();
    auto d = defaults();
    // Without this flag the launch registers for no notifications, as the fresh installation above
    // shows.
    d->setBool(true, kIsFirstTimeKey);
    d->synchronize();

    launch();
    EXPECT_EQ(readFile(caches("torrc")), bundleTorrc() + kSpeedup);
    EXPECT_EQ(d->stringForKey(kFirstRun107Key), "NO");
    EXPECT_TRUE(d->boolForKey(kValidateSSLCertKey));
    EXPECT_EQ(d->stringForKey(kConcurrentDownloadsKey), "5") << "earlier migrations do not rerun";
    EXPECT_EQ(kit::Application::shared().userNotificationRegistrations(),
              (std::vector<unsigned>{7}))
        << "registered once the first passcode offer was made";

    // The first launch set the marker for this migration, and that marker is what keeps the lines
    // from being added twice.
    relaunch();
    EXPECT_EQ(readFile(caches("torrc")), bundleTorrc() + kSpeedup) << "appended once only";
}

TEST_F(SGAppDelegateLaunchTest, TheCrashFlagDecidesWhetherSavedTabsReopen) {
    struct Case {
        bool crashed;
        bool openSavedTabs;
    };
    // A crash turns the reopening of saved tabs off and a clean exit turns it on, so the two
    // passes expect opposite values.
    for (const Case c : {Case{true, false}, Case{false, true}}) {
        SCOPED_TRACE(c.crashed ? "crashed" : "clean exit");
        // Each pass puts the markers and the torrc back first, so both start from the same kind of
        // installation.
        installFirstRun105Installation();
        defaults()->setBool(c.crashed, kAppCrashedKey);
        defaults()->synchronize();
        relaunch();
        auto d = defaults();
        EXPECT_EQ(d->boolForKey(kOpenSavedTabsKey), c.openSavedTabs);
        // Read and cleared at the launch; set again once the app is in front.
        auto stored = kit::PropertyList::read(d->path());
        ASSERT_TRUE(stored.ok());
        // True in both passes, whatever the flag was before: it now speaks for the launch just
        // made, and stays true unless that one ends in an orderly way.
        EXPECT_EQ((*stored)[kAppCrashedKey], Value(true));
        EXPECT_EQ((*stored)[kOpenSavedTabsKey], Value(c.openSavedTabs));
    }
}

TEST_F(SGAppDelegateLaunchTest, AnOrderlyExitIsNotACrashAtTheNextLaunch) {
    launch();
    EXPECT_TRUE(defaults()->boolForKey(kAppCrashedKey)) << "in front";

    // Sent away before Tor ever connected: the app ends, marking the exit as orderly.
    kit::test::TerminationInterceptor interceptor;
    // The interceptor turns the end of the process into an exception, so the test lives on to
    // check the exit status and the flag.
    EXPECT_THROW(kit::Application::shared().enterBackground(), kit::test::ProcessTerminated);
    EXPECT_EQ(interceptor.statuses(), (std::vector<int>{0}));
    EXPECT_FALSE(defaults()->boolForKey(kAppCrashedKey));

    relaunch();
    // The flag was false when this launch read it, so the saved tabs may reopen.
    EXPECT_TRUE(defaults()->boolForKey(kOpenSavedTabsKey));
}

TEST_F(SGAppDelegateLaunchTest, TheIdiomChoosesTheContainer) {
    struct Case {
        kit::UserInterfaceIdiom idiom;
        BrowserContainerForm form;
    };
    for (const Case c : {Case{kit::UserInterfaceIdiom::pad, BrowserContainerForm::tabs},
                         Case{kit::UserInterfaceIdiom::phone, BrowserContainerForm::page}}) {
        // Set before the relaunch, because the form is chosen while the launch builds the window.
        kit::Device::setUserInterfaceIdiom(c.idiom);
        relaunch();
        ASSERT_TRUE(container_);
        EXPECT_EQ(container_->form, c.form);
        EXPECT_EQ(delegate_->browserViewController(), container_);
        ASSERT_TRUE(kit::Window::keyWindow());
        EXPECT_EQ(kit::Window::keyWindow(), delegate_->window());
        EXPECT_EQ(delegate_->window()->rootViewController(), container_);
        const auto screen = kit::Device::screenBounds();
        EXPECT_EQ(delegate_->window()->frame().width(), screen.width);
        EXPECT_EQ(delegate_->window()->frame().height(), screen.height);
    }
}

TEST_F(SGAppDelegateLaunchTest, ThePlainPasscodeNeverStaysReadable) {
    struct Case {
        const char* name;
        Value protection;  // the plain "PasscodeProtection"
        Value passcode;    // the plain "Passcode"
        bool encryptedProtection;
        // The passcode that must match after the migration, or nothing when none was stored.
        std::optional<std::string> verifies;
    };
    // The numeric case stores the number 4321 and expects the text "4321" to match, so the
    // migration has to accept both kinds of value. With protection off the passcode is still moved
    // to encrypted storage and only the flag differs.
    const Case cases[] = {
        {"protection on", Value(true), Value("1234"), true, "1234"},
        {"protection off", Value(false), Value("5678"), false, "5678"},
        {"a numeric passcode", Value(true), Value(4321), true, "4321"},
        {"no passcode", Value(), Value(), false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a sandbox of its own. Markers left by the case before would keep the
        // migration from running.
        kit::test::TemporarySandbox sandbox;
        auto d = defaults();
        d->setObject(c.protection, kPasscodeProtectionKey);
        d->setObject(c.passcode, kPasscodeKey);
        d->synchronize();
        relaunch();

        d = defaults();
        EXPECT_TRUE(d->objectForKey(kPasscodeKey).isNull());
        EXPECT_EQ(EncryptedDefaults::objectEncryptedForKey(kPasscodeProtectionKey).boolValue(),
                  c.encryptedProtection);
        // With protection off the plain flag stays as it was.
        EXPECT_EQ(d->objectForKey(kPasscodeProtectionKey),
                  c.encryptedProtection ? Value() : c.protection);
        if (c.verifies) {
            EXPECT_TRUE(EncryptedDefaults::passcodeMatches(*c.verifies));
            EXPECT_FALSE(EncryptedDefaults::passcodeMatches("0000"));
            // Searches the raw bytes of the file, so the passcode would be found under any key,
            // not just its old one.
            EXPECT_EQ(readFile(d->path()).find(*c.verifies), std::string::npos)
                << "nowhere in the stored defaults";
        }
    }
}

TEST_F(SGAppDelegateLaunchTest, TheDataProtectionMigrationProtectsTheStoresThatExist) {
    // An empty file is enough, because only the protection of the path is checked and not its
    // content.
    writeFile(caches("ffhomeDB.sq3"), "");
    writeFile(caches("torrc"), bundleTorrc());
    // No saved tabs yet: skipped.
    launch();
    auto files = kit::FileManager::defaultManager();
    for (const auto& path : {caches("ffhomeDB.sq3"), caches("torrc")}) {
        EXPECT_EQ(files->protectionOfItemAtPath(path),
                  std::string(kit::NSFileProtectionCompleteUnlessOpen))
            << path;
    }
    // Skipping a store must not create it either.
    EXPECT_FALSE(std::filesystem::exists(library("latestURLs.plist")));
}

// A bundle of our own, beside the sandbox: a torrc when asked for, no Info.plist key.
class SGAppDelegateBareBundleTest : public SGAppDelegateLaunchTest {
  protected:
    // Call this before the launch, which takes both the torrc and the encryption key from the main
    // bundle. TearDown() puts the ordinary bundle back.
    void useBareBundle(bool withTorrc) {
        const std::string bundle = sandbox_.path() + "/Bare.app";
        std::filesystem::create_directories(bundle);
        if (withTorrc) writeFile(bundle + "/torrc", "## bare\n");
        kit::Bundle::setMainBundlePath(bundle);
    }
};

TEST_F(SGAppDelegateBareBundleTest, WithoutAKeyThePasscodeWaitsForALaunchWithOne) {
    useBareBundle(true);
    auto d = defaults();
    d->setBool(true, kPasscodeProtectionKey);
    d->setObject(Value("1234"), kPasscodeKey);
    d->synchronize();
    launch();
    d = defaults();
    // Without a key the plain passcode is left in place and the marker is not set. Setting the
    // marker here would end the migration for good, with the passcode never encrypted.
    EXPECT_EQ(d->stringForKey(kPasscodeKey), "1234") << "not lost";
    EXPECT_FALSE(d->stringForKey(kAddEncryptionKey).has_value()) << "the migration is still due";

    // The ordinary bundle supplies a key again, so the relaunch finds the migration still due and
    // completes it.
    kit::Bundle::resetMainBundle();
    relaunch();
    EXPECT_TRUE(defaults()->objectForKey(kPasscodeKey).isNull());
    EXPECT_TRUE(EncryptedDefaults::passcodeMatches("1234"));
}

TEST_F(SGAppDelegateBareBundleTest, ATorrcThatCannotBeInstalledIsReportedAndTheLaunchGoesOn) {
    useBareBundle(false);
    launch();
    EXPECT_FALSE(std::filesystem::exists(caches("torrc")));
    // Both alerts are up; the torrc's is the later one.
    auto alert = kit::OverlayStack::top<kit::AlertView>();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Fatal Error");
    // Just the start of the message is fixed here; what follows the colon is left open.
    EXPECT_EQ(alert->message().rfind("Reinstall App: ", 0), 0u);
    EXPECT_TRUE(delegate_->tor()) << "Tor is started all the same";
}

TEST_F(SGAppDelegateLaunchTest, TheCookieSettingChoosesTheAcceptPolicy) {
    struct Case {
        int cookies;
        kit::HTTPCookieAcceptPolicy policy;
    };
    for (const Case c : {Case{0, kit::HTTPCookieAcceptPolicy::Always},
                         Case{1, kit::HTTPCookieAcceptPolicy::OnlyFromMainDocumentDomain},
                         Case{2, kit::HTTPCookieAcceptPolicy::Never},
                         Case{3, kit::HTTPCookieAcceptPolicy::Never}}) {
        SCOPED_TRACE(c.cookies);
        // Each pass starts from Never, so no policy carries over from the case before. Settings 0
        // and 1 have to change it, while 3 matches no policy and leaves it alone.
        jar_.setCookieAcceptPolicy(kit::HTTPCookieAcceptPolicy::Never);  // what 3 leaves
        BrowserSettings::save(Value::dictionary({{"cookies", c.cookies}}),
                              caches("Settings.plist"));
        relaunch();
        EXPECT_EQ(jar_.cookieAcceptPolicy(), c.policy);
    }
}

TEST_F(SGAppDelegateLaunchTest, LeavingTheFrontProbesTorUntilTheAppIsBack) {
    launch();
    std::vector<std::string> posted;
    auto center = kit::NotificationCenter::defaultCenter();
    auto closing =
        center->addObserver(kAppClosingNotification, nullptr,
                            [&](const kit::Notification&) { posted.push_back("closing"); });
    auto opening =
        center->addObserver(kAppOpeningNotification, nullptr,
                            [&](const kit::Notification&) { posted.push_back("opening"); });
    auto& app = kit::Application::shared();
    // Raised first, so that leaving the front can be seen to take it back.
    delegate_->setBiometricValidated(true);

    ASSERT_TRUE(app.resignActive());
    ASSERT_TRUE(delegate_->timer());
    EXPECT_TRUE(delegate_->timer()->isValid());
    EXPECT_EQ(app.backgroundTasks(),
              (std::vector<kit::BackgroundTaskIdentifier>{delegate_->backgroundTaskIdentifier()}));
    EXPECT_FALSE(delegate_->biometricValidated());

    // A pointer of the test's own, because the delegate lets go of its timer on return and the
    // test still has to see that the timer was stopped.
    auto timer = delegate_->timer();
    ASSERT_TRUE(app.becomeActive());
    EXPECT_FALSE(timer->isValid());
    EXPECT_FALSE(delegate_->timer());
    EXPECT_TRUE(app.backgroundTasks().empty());
    EXPECT_EQ(posted, (std::vector<std::string>{"closing", "opening"}));
}

TEST_F(SGAppDelegateLaunchTest, QuittingSavesTheTabsBeforeWipingCookiesAndCaches) {
    launch();
    putCookieAndCachedResponse();
    // Drops the events of the launch, so the two counted below come from the quit.
    events_.clear();
    ASSERT_TRUE(kit::Application::shared().terminate());
    // Stops the test here if the count is wrong, because the next lines index into the list.
    ASSERT_EQ(events_.size(), 2u);
    EXPECT_EQ(events_[0], "saveCurrentTabs now");
    EXPECT_EQ(events_[1].rfind("cache: ", 0), 0u);
    EXPECT_TRUE(jar_.cookies().empty());
    EXPECT_TRUE(cacheIsEmpty());
}

TEST_F(SGAppDelegateLaunchTest, QuittingWaitsForTheVisitsStillQueued) {
    launch();
    // Atomic because the queued operation and the quit use them from different threads.
    std::atomic<bool> released{false};
    std::atomic<bool> recorded{false};
    // A recording that is still running when the quit begins; the quit's first step lets it end.
    WeaveOperations::sharedOperations()->queue()->addOperation([&] {
        while (!released) std::this_thread::yield();
        recorded = true;
    });
    // The operation ends only once the quit has begun to save the tabs. A quit that waited for the
    // queue before saving would hang here, and one that did not wait at all could return with the
    // visit unrecorded.
    onSaveTabs_ = [&] { released = true; };
    ASSERT_TRUE(kit::Application::shared().terminate());
    EXPECT_TRUE(recorded);
    // Emptied because it refers to a local, and the fixture outlives the test body.
    onSaveTabs_ = nullptr;
}

TEST_F(SGAppDelegateLaunchTest, ComingBackRunsAPendingResetOrClearsTheBadge) {
    struct Case {
        bool resetPending;
        std::int64_t badge;
    };
    for (const Case c : {Case{true, 3}, Case{false, 0}}) {
        SCOPED_TRACE(c.resetPending ? "reset pending" : "no reset");
        relaunch();
        auto& app = kit::Application::shared();
        // Written anew in each pass, since the reset in the first one removes it.
        writeFile(library("latestURLs.plist"), "<plist/>");
        defaults()->setBool(c.resetPending, kNeedsFullResetKey);
        // The badge starts at 3 in both passes. A pending reset leaves it at 3, and without one it
        // drops to 0, so a single return does one or the other.
        app.setApplicationIconBadgeNumber(3);
        app.registerUserNotificationSettings(kit::UserNotificationTypeBadge);

        // Called directly on the delegate, so nothing else that belongs to a return to the front
        // takes part.
        delegate_->applicationWillEnterForeground(app);
        EXPECT_EQ(app.applicationIconBadgeNumber(), c.badge);
        EXPECT_EQ(std::filesystem::exists(library("latestURLs.plist")), !c.resetPending);
        EXPECT_FALSE(defaults()->boolForKey(kNeedsFullResetKey));
    }
}

}  // namespace
}  // namespace tavrin
