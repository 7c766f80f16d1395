#include "app/AppMain.h"

#include <cstdio>
#include <string>

#include "app/TorScreens.h"
#include "browser/MediaCapture.h"
#include "browser/SGHTTPURLProtocol.h"
#include "browser/SGWebViewController.h"
#include "chrome/OptionMenuActions.h"
#include "chrome/SGBrowserViewController.h"
#include "chrome/SGFavouritesManager.h"
#include "chrome/SGPageViewController.h"
#include "chrome/SGTabsViewController.h"
#include "downloads/DownloadManager.h"
#include "files/DirectoryViewController.h"
#include "kit/device/Application.h"
#include "kit/device/Device.h"
#include "kit/foundation/Sandbox.h"
#include "kit/foundation/Thread.h"
#include "kit/ui/Console.h"
#include "kit/web/ChromiumWebEngine.h"
#include "Weave/AccountHelp.h"
#include "Weave/SettingsController.h"
#include "Weave/URLStringHandler.h"
#include "media/BDAmbientMusicController.h"
#include "media/MVLCMovieViewController.h"
#include "media/MovieViewNibs.h"
#include "settings/BrowserSettings.h"
#include "settings/SettingsServices.h"
#include "settings/SettingsViewController.h"

namespace tavrin {

namespace {

// The movie player reaches Tor's port, the settings and the privacy cover through the delegate;
// the pages and the file manager present it from their screens.
void installMoviePlayer() {
    registerMovieViewNibs();
    MoviePlayerServices services;
    services.socksPort = [] {
        auto app = SGAppDelegate::shared();
        return app ? static_cast<int>(app->torSocksPort()) : 0;
    };
    services.uaspoof = []() -> std::int64_t {
        auto app = SGAppDelegate::shared();
        return app ? app->getSettings()[BrowserSettings::kUASpoof].integerValue() : 0;
    };
    services.clearScreen = [] {
        if (auto app = SGAppDelegate::shared()) app->clearScreen();
    };
    MVLCMovieViewController::setServices(std::move(services));
    SGWebViewController::setMoviePlayerPresenter(
        [](const kit::URL& url, bool cached, const std::shared_ptr<MoviePlayerPage>& page,
           SGWebViewController::PlayerContainer) {
            auto app = SGAppDelegate::shared();
            auto container = app ? app->browserViewController() : nullptr;
            if (!container) return;
            auto player = MVLCMovieViewController::create();
            player->setUrl(url);
            player->setReturnView(page);
            player->setIsCached(cached);
            container->presentViewController(player, true);
        });
    SGWebViewController::setResetChildViewControllers([](SGWebViewController&) {
        auto app = SGAppDelegate::shared();
        if (auto pager = std::dynamic_pointer_cast<SGPageViewController>(
                app ? app->browserViewController() : nullptr))
            pager->resetChildViewControllers();
    });
    DirectoryViewController::setMoviePlayerFactory(
        [](const MoviePlayerRequest& request) -> std::shared_ptr<kit::ViewController> {
            auto player = MVLCMovieViewController::create();
            player->setUrl(request.url);
            return player;
        });
}

void registerClasses() {
    registerURLProtocol();
    // The page class sets up the shared cache under the sandbox, which is chosen by now.
    SGWebViewController::load();
    // The force-quit of a page is the app's one orderly quit, with the wipe.
    SGWebViewController::setAppQuit([] {
        if (auto app = SGAppDelegate::shared()) app->quitApp(true);
    });
    // The bridge and torrc screens reach the delegate's Tor controller and quit.
    installTorScreens();
    // The settings screens reach the delegate and the page through their services.
    installSettingsServices();
    SettingsViewController::registerNib();
    // The option menus reach the delegate's object store (bookmarks, bridges).
    OptionMenuActions::Services menuServices;
    menuServices.managedObjectContext = []() -> std::shared_ptr<kit::ManagedObjectContext> {
        auto app = SGAppDelegate::shared();
        return app ? app->managedObjectContext() : nullptr;
    };
    OptionMenuActions::installServices(std::move(menuServices));
    // The queue keeps the app running in the background through the silent keep-alive sound,
    // which lives in a folder beside the queue's.
    DownloadManager::sharedDownloadManager()->setKeepAliveSound(
        [] {
            auto sound = BDAmbientMusicController::sharedAmbientMusicController();
            sound->setVolume(0);
            sound->play();
        },
        [] { BDAmbientMusicController::sharedAmbientMusicController()->stop(); });
    installMoviePlayer();
    // Pages render in Chromium; its process starts with the first page.
    kit::ChromiumWebEngine::install();
    kit::Application::registerDelegateClass(SGAppDelegate::kClassName, [] {
        auto delegate = std::make_shared<SGAppDelegate>(browserLaunchParts());
        // Loads read the port on their own threads; it is fixed once the Tor controller exists.
        std::weak_ptr<SGAppDelegate> weak = delegate;
        SGHTTPURLProtocol::setTorSocksPortProvider([weak]() -> std::uint64_t {
            auto app = weak.lock();
            return app ? app->torSocksPort() : 0;
        });
        return delegate;
    });
}

}  // namespace

void installSettingsServices() {
    SettingsServices services;
    services.wipeAppData = [] {
        if (auto app = SGAppDelegate::shared()) app->wipeAppData();
    };
    services.clearAppData = [] {
        if (auto app = SGAppDelegate::shared()) app->clearAppData();
    };
    services.quitApp = [](bool wipe) {
        if (auto app = SGAppDelegate::shared()) app->quitApp(wipe);
    };
    services.setupMediaCapture = [] { MediaCapture::setupInitURLOverwrite(); };
    SettingsServices::install(std::move(services));
    // The synced pages open a picked entry in the current browser container.
    URLStringHandler::setCurrentProvider([]() -> std::shared_ptr<URLStringHandler> {
        auto app = SGAppDelegate::shared();
        return std::dynamic_pointer_cast<SGBrowserViewController>(
            app ? app->browserViewController() : nullptr);
    });
    // The sync settings reset the start screen's tiles; nothing in the browser shows them, so a
    // person reaches them from the console.
    SettingsController::setFavouritesReset(
        [] { SGFavouritesManager::sharedManager()->resetFavourites(); });
    kit::Console::registerScreen(
        "sync-settings",
        []() -> std::shared_ptr<kit::ViewController> {
            return std::make_shared<SettingsController>();
        },
        kit::ModalPresentationStyle::formSheet);
    kit::Console::registerScreen("account-help", []() -> std::shared_ptr<kit::ViewController> {
        return std::make_shared<AccountHelp>();
    });
    // No screen of the browser opens the sync sign-in; the console reaches it as the app does.
    kit::Console::registerScreenAction("sync-signin", [] {
        if (auto app = SGAppDelegate::shared()) app->login();
    });
}

SGAppDelegate::LaunchParts browserLaunchParts() {
    SGAppDelegate::LaunchParts parts;
    parts.makeBrowserContainer =
        [](BrowserContainerForm form) -> std::shared_ptr<kit::ViewController> {
        std::shared_ptr<SGBrowserViewController> container;
        if (form == BrowserContainerForm::tabs) {
            container = std::make_shared<SGTabsViewController>();
        } else {
            container = std::make_shared<SGPageViewController>();
        }
        container->setPageFactory([] { return std::make_shared<SGWebViewController>(); });
        return container;
    };
    parts.saveCurrentTabs = [](bool synchronously) {
        auto app = SGAppDelegate::shared();
        auto container = std::dynamic_pointer_cast<SGBrowserViewController>(
            app ? app->browserViewController() : nullptr);
        if (!container) return;
        if (synchronously) {
            container->saveCurrentTabsSynchronously();
        } else {
            container->saveCurrentTabs();
        }
    };
    parts.wipes.savedTabsCacheFile = [] { return SGBrowserViewController::savedTabsCacheFile(); };
    parts.wipes.resetFavourites = [] { SGFavouritesManager::sharedManager()->resetFavourites(); };
    return parts;
}

std::shared_ptr<SGAppDelegate> launchApp() {
    registerClasses();
    auto delegate = std::dynamic_pointer_cast<SGAppDelegate>(
        kit::Application::makeDelegate(SGAppDelegate::kClassName));
    auto& application = kit::Application::shared();
    application.setDelegate(delegate);
    application.finishLaunching();
    return delegate;
}

void terminateApp() {
    auto& application = kit::Application::shared();
    if (application.applicationState() != kit::ApplicationState::background) {
        application.enterBackground();
    }
    application.terminate();
}

int runApp(const LaunchOptions& options) {
    kit::setMainThread();
    options.applyDevice();
    std::string error;
    if (!kit::Sandbox::setHome(options.home, &error)) {
        std::fprintf(stderr, "tavrin: cannot use %s as the app's home: %s\n", options.home.c_str(),
                     error.c_str());
        return 1;
    }
    registerClasses();
    return kit::ApplicationMain(0, nullptr, SGAppDelegate::kClassName);
}

}  // namespace tavrin
