// A page's embedded video and linked picture in the Chromium web view under Smart Security: the
// video's request becomes the captured link, the floating button offers it at the next injection
// run, and a long press on the linked picture offers the link and picture menu.
#include <gtest/gtest.h>

#include "browser/ADDZFabView.h"
#include "browser/BrowserNotifications.h"
#include "browser/SGWebViewController.h"
#include "browser/SGWebViewControllerChromiumTestSupport.h"
#include "kit/device/Device.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/Thread.h"
#include "kit/ui/ActionSheet.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/OverlayStack.h"
#include "kit/ui/TestDriver.h"
#include "kit/ui/Window.h"
#include "settings/BrowserSettings.h"
#include "settings/SettingsFile.h"

namespace tavrin {
namespace {

using Strings = std::vector<std::string>;

// Gives the titles in the sheet's own order, so a comparison checks the order too. Without a sheet
// the list is empty.
Strings sheetButtons() {
    Strings titles;
    if (auto sheet = kit::test::topActionSheet()) {
        for (int i = 0; i < sheet->numberOfButtons(); ++i) titles.push_back(sheet->buttonTitleAtIndex(i));
    }
    return titles;
}

// Puts a real page in a container and a window, and plays the container's part in handing captured
// links to it through the notification centre.
class SGWebViewControllerMediaChromiumTest : public test::SGWebViewControllerChromiumTestBase {
  protected:
    void SetUp() override {
        test::SGWebViewControllerChromiumTestBase::SetUp();
        // A fatal assertion in the base SetUp leaves only that method, so it has to be asked for
        // here before its results are used.
        if (HasFatalFailure()) return;
        kit::Device::setUserInterfaceIdiom(kit::UserInterfaceIdiom::pad);
        kit::OverlayStack::clear();
        // The settings are saved before the page is created, so the page starts under Smart
        // Security.
        kit::Value settings = BrowserSettings::defaultSettings();
        settings.set(BrowserSettings::kJavascript, kit::Value(BrowserSettings::kJavascriptSmartSecurity));
        SettingsFile::save(settings);
        container_ = std::make_shared<test::TabsContainer>();
        page_ = std::make_shared<SGWebViewController>();
        // The observer holds the page weakly; it must neither keep the page alive nor reach a page
        // that has gone.
        container_->addChildViewController(page_);
        // what the containers do with a captured link: the selected page takes it on the main queue
        std::weak_ptr<SGWebViewController> weak = page_;
        token_ = kit::NotificationCenter::defaultCenter()->addObserver(
            kDownloadVideoLinkNotification, nullptr, [weak](const kit::Notification& note) {
                // The link is copied out of the notification because the queued block runs after
                // the notification has been handled.
                const kit::Value link = note.userInfo()[kDownloadURLKey];
                kit::performOnMainThread(
                    [weak, link] {
                        if (auto page = weak.lock()) page->downloadVideoLink(link);
                    },
                    false);
            });
        window_ = std::make_shared<kit::Window>(kit::Rect{{0, 0}, {768, 1024}});
        window_->makeKeyAndVisible();
        // The page begins 64 points below the window's top, so a point in the web view differs
        // from the same point in the window.
        page_->view()->setFrame(kit::Rect{{0, 64}, {768, 960}});
        window_->addSubview(page_->view());
        // downloadVideoLink drops links for a page that is not on screen, so without this call no
        // link would be taken.
        page_->viewDidAppear(false);
    }
    void TearDown() override {
        // Ends the observation first, so no captured link is handed on while the page is being
        // taken apart.
        token_ = {};
        kit::OverlayStack::clear();
        // page_ is still null when SetUp returned early.
        if (page_) {
            page_->view()->removeFromSuperview();
            page_->removeFromParentViewController();
        }
        test::SGWebViewControllerChromiumTestBase::TearDown();
        kit::Device::resetToDefaults();
    }

    std::shared_ptr<test::TabsContainer> container_;
    std::shared_ptr<SGWebViewController> page_;
    std::shared_ptr<kit::Window> window_;
    kit::ObserverToken token_;
};

// Follows one page load through three stages: the captured link, the floating button with its
// menu, and the long press. Each stage waits for the one before, since the link and the button
// arrive asynchronously.
TEST_F(SGWebViewControllerMediaChromiumTest, AnEmbeddedVideoIsOfferedByTheButtonAndALinkedPictureByItsMenu) {
    route("/clip.mp4", [](const kit::test::ReceivedRequest&, kit::test::ServerConnection& out) {
        out.respond(200, {{"Content-Type", "video/mp4"}}, "0000");
    });
    route("/pic.png", [](const kit::test::ReceivedRequest&, kit::test::ServerConnection& out) {
        const auto png = kit::test::pngBytes();
        out.respond(200, {{"Content-Type", "image/png"}}, std::string(png.begin(), png.end()));
    });
    // The title "A Clip" yields the file name. The picture is placed at (300, 400) with sides of
    // 200, which puts its centre at (400, 500), where the long press lands.
    route("/video.html", [](const kit::test::ReceivedRequest&, kit::test::ServerConnection& out) {
        out.respond(200, {{"Content-Type", "text/html"}},
                    "<html><head><title>A Clip</title><meta name=viewport "
                    "content='width=device-width'></head><body style='margin:0'>"
                    "<video src=/clip.mp4 autoplay muted width=200 height=100></video>"
                    "<a href=/linked><img src=/pic.png width=200 height=200 "
                    "style='position:absolute;left:300px;top:400px'></a></body></html>");
    });
    page_->openURL(kit::URL::URLWithString(site("/video.html")));
    // The link comes by way of the notification and the main queue, so it has to be waited for.
    ASSERT_TRUE(waitFor([&] { return page_->selectedLinkURL().has_value(); }));
    EXPECT_EQ(page_->selectedLinkURL()->absoluteString(), site("/clip.mp4"));
    EXPECT_EQ(page_->selectedFilename(), "A_Clip.mp4");
    // No request for the clip may be on record at this point, although the page embeds it with
    // autoplay.
    EXPECT_EQ(kit::test::Seen::shared().count(site("/clip.mp4")), 0);

    // the next injection run shows the button over the web view, and a tap offers the video
    const auto picture = page_->fabView()->fabCenterImageView();
    ASSERT_TRUE(waitFor([&] { return picture->superview() == page_->webView(); }));
    // The pad's button measures 75 points; the phone's, in the scripted tests, measures 50.
    EXPECT_EQ(picture->frame(), (kit::Rect{30, 30, 75, 75}));
    ASSERT_TRUE(kit::test::tap(picture));
    EXPECT_EQ(sheetButtons(),
              (Strings{"Download (Best)", "Cached Stream", "Direct Stream", "Copy Link", "Cancel"}));
    ASSERT_TRUE(kit::test::tapOutside());
    // The flag falls only when the sheet's dismissal has run. The long press must not start while
    // the earlier menu still counts as up.
    ASSERT_TRUE(waitFor([&] { return !page_->actionSheetIsShowing(); }));

    // a long press on the linked picture
    const kit::Point onPicture = page_->webView()->convertPointToView(kit::Point{400, 500}, nullptr);
    ASSERT_TRUE(kit::test::longPressAt(onPicture, 1.0));
    // Asking count first makes a missing tag read "(none)" in the failure message, where at()
    // alone would throw.
    EXPECT_EQ(page_->selected().count("A") ? page_->selected().at("A") : "(none)", site("/linked"));
    EXPECT_EQ(page_->selected().count("IMG") ? page_->selected().at("IMG") : "(none)",
              site("/pic.png"));
    auto sheet = kit::test::topActionSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->title(), site("/linked"));
    // The link leads to no media file, so the menu has the plain "Download Link" and none of the
    // streaming attempts.
    EXPECT_EQ(sheetButtons(), (Strings{"Open", "Open in a new Tab", "Save Picture", "Copy URL",
                                       "Download Link", "Cancel"}));
}

}  // namespace
}  // namespace tavrin
