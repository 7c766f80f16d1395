#pragma once

// What the tests of the application delegate's lifecycle share: the delegate launched with the
// real browser container of the idiom (with plain page tabs) in a temporary sandbox
// under the manual clock, and the real Tor controller talking to the fake control port of the
// Tor tests, so that "Tor has connected" is what the controller itself concluded. Tests only;
// main thread.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Weave/NetworkAndStorage/Riruzoze.h"
#include "app/SGAppDelegate.h"
#include "chrome/SGPageViewController.h"
#include "chrome/SGTabsViewController.h"
#include "downloads/DownloadManager.h"
#include "kit/device/Application.h"
#include "kit/device/Device.h"
#include "kit/foundation/Date.h"
#include "kit/foundation/Sandbox.h"
#include "kit/foundation/TemporarySandbox.h"
#include "kit/foundation/TestDrain.h"
#include "kit/foundation/Thread.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/net/HTTPCookieStorage.h"
#include "kit/net/URLCache.h"
#include "kit/ui/OverlayStack.h"
#include "media/BDAmbientMusicController.h"
#include "settings/PasscodeOfferTestSupport.h"
#include "store/Store.h"
#include "tor/FakeControlPortTestSupport.h"
#include "tor/TorWrapper.h"

namespace tavrin::test {

class AppLifecycleFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        kit::Application::resetShared();
        kit::Device::resetToDefaults();
        resetNeighbours();
    }
    void TearDown() override {
        kit::OverlayStack::clear();
        kit::test::drain();
        if (delegate && delegate->tor()) delegate->tor()->disableTorCheckLoop();
        delegate.reset();
        container.reset();
        kit::Application::resetShared();
        server.reset();
        kit::Device::resetToDefaults();
        resetNeighbours();
        if (std::filesystem::exists(Store::storePath())) Store::deleteStore();
    }
    static void resetNeighbours() {
        DownloadManager::sharedDownloadManager()->setArrDownloads({});
        BDAmbientMusicController::sharedAmbientMusicController()->reset();
        Riruzoze::setWorkerThread(nullptr);
    }

    // Launches the app (the launch, then becoming active) with notifications of every type
    // granted unless `grantedTypes` says otherwise.
    void launch(unsigned grantedTypes = kit::UserNotificationTypeBadge |
                                        kit::UserNotificationTypeSound |
                                        kit::UserNotificationTypeAlert) {
        SGAppDelegate::LaunchParts parts;
        parts.makeBrowserContainer =
            [this](BrowserContainerForm form) -> std::shared_ptr<kit::ViewController> {
            if (form == BrowserContainerForm::tabs) {
                container = std::make_shared<SGTabsViewController>();
            } else {
                container = std::make_shared<SGPageViewController>();
            }
            return container;
        };
        // tor itself does not run: its thread only writes the cookie, as tor does once started,
        // and the fake control port answers in its place.
        parts.torThreadFactory = [this](std::uint64_t controlPort, std::uint64_t) {
            server = std::make_unique<FakeControlPort>(static_cast<std::uint16_t>(controlPort));
            return std::make_shared<kit::Thread>([] {
                std::ofstream(TorWrapper::cookiePath(), std::ios::binary)
                    << std::string(32, '\x42');
            });
        };
        parts.saveCurrentTabs = [this](bool synchronously) {
            events.push_back("tabs");
            if (onSaveTabs) onSaveTabs();
            if (synchronously) {
                container->saveCurrentTabsSynchronously();
            } else {
                container->saveCurrentTabs();
            }
        };
        parts.wipes.cookieStorage = [this]() -> kit::HTTPCookieStorage& { return jar; };
        parts.wipes.urlCache = [this] { return cache; };
        // A day before the first launch's security update, whose announcement would cover the
        // screen.
        clock.clock().setWallNow(
            kit::Date::fromUTCComponents({2015, 1, 1})->timeIntervalSinceReferenceDate());
        delegate = std::make_shared<SGAppDelegate>(std::move(parts));
        if (passcodeOfferAnswered) answerPasscodeOfferWithCancel();
        auto& app = kit::Application::shared();
        app.setDelegate(delegate);
        app.setUserGrantedNotificationTypes(grantedTypes);
        ASSERT_TRUE(app.finishLaunching());
        app.registerUserNotificationSettings(kit::UserNotificationTypeBadge |
                                             kit::UserNotificationTypeSound |
                                             kit::UserNotificationTypeAlert);
        kit::test::drain();
    }

    // Lets the controller dial, authenticate and hear tor report 100 %.
    void connectTor() {
        server->setProgress(100);
        delegate->tor()->torThread()->join();
        // Becoming active at the launch asked for a fresh connection a quarter second later.
        clock.advance(0.25);
        ASSERT_TRUE(runMainLoopUntil([&] { return delegate->tor()->didFirstConnect(); }));
        kit::test::drain();
    }

    void queueDownloads(std::size_t count) {
        std::vector<std::shared_ptr<Download>> downloads;
        for (std::size_t i = 0; i < count; ++i) {
            downloads.push_back(std::make_shared<Download>(
                kit::URL::URLWithString("http://127.0.0.1/file" + std::to_string(i)).value()));
        }
        DownloadManager::sharedDownloadManager()->setArrDownloads(std::move(downloads));
    }

    // A file in the Library of the sandbox in use.
    static std::string library(const std::string& name) {
        return kit::Sandbox::libraryDirectory() + "/" + name;
    }

    kit::test::TemporarySandbox sandbox;
    kit::test::ManualClockScope clock;
    kit::HTTPCookieStorage jar{""};
    std::shared_ptr<kit::URLCache> cache =
        std::make_shared<kit::URLCache>(1 << 20, 0, std::nullopt);
    std::unique_ptr<FakeControlPort> server;
    std::shared_ptr<SGAppDelegate> delegate;
    std::shared_ptr<SGBrowserViewController> container;
    std::vector<std::string> events;
    std::function<void()> onSaveTabs;
    // Whether the first-run passcode offer counts as answered with Cancel before the launch.
    bool passcodeOfferAnswered = true;
};

}  // namespace tavrin::test
