#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "app/AppLifecycleTestSupport.h"
#include "app/SGAppDelegate.h"
#include "browser/SGPageTab.h"
#include "chrome/SGTabsViewController.h"
#include "kit/device/Application.h"
#include "kit/foundation/TestDrain.h"
#include "kit/foundation/URL.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/OverlayStack.h"
#include "kit/ui/TestDriver.h"

namespace tavrin {
namespace {

class SGAppDelegateLinksTest : public test::AppLifecycleFixture {
  protected:
    void SetUp() override {
        AppLifecycleFixture::SetUp();
        launch();
        connectTor();
        tabs_ = std::dynamic_pointer_cast<SGTabsViewController>(container);
        ASSERT_TRUE(tabs_);
    }

    bool handIn(const std::string& link) {
        return kit::Application::shared().openURLFromApplication(
            kit::URL::URLWithString(link).value());
    }

    // Presses `button` on the alert on top and lets its dismissal finish.
    void answer(const std::string& button) {
        ASSERT_TRUE(kit::test::tapAlertButton(button));
        clock.advance(0.3);
        kit::test::drain();
    }

    // The tabs opened since `before`, as "<address> '<title>'".
    std::vector<std::string> opened(
        const std::vector<std::shared_ptr<kit::ViewController>>& before) {
        std::vector<std::string> out;
        for (const auto& tab : tabs_->tabs()) {
            if (std::find(before.begin(), before.end(), tab) != before.end()) continue;
            auto page = std::dynamic_pointer_cast<SGPageTab>(tab);
            const auto location = page ? page->location() : std::nullopt;
            out.push_back((location ? location->absoluteString() : "(none)") + " '" + tab->title() +
                          "'");
        }
        return out;
    }

    std::shared_ptr<SGTabsViewController> tabs_;
};

TEST_F(SGAppDelegateLinksTest, EachLinkIsShownAndOpensOnlyWhenConfirmed) {
    struct Case {
        const char* link;
        bool handled;
        const char* shown;  // the alert's message
        const char* button;
        std::vector<std::string> opened;
    };
    const Case cases[] = {
        {"tavrinbrowser://host/p?q=1",
         true,
         "http://host/p?q=1",
         "Open",
         {"http://host/p?q=1 'host'"}},
        {"tavrinbrowsers://host/s", true, "https://host/s", "Open", {"https://host/s 'host'"}},
        {"https://host/x", true, "//host/x", "Open", {"https://host/x 'host'"}},
        {"http://host:8080/y#f", true, "//host:8080/y#f", "Open", {"http://host:8080/y#f 'host'"}},
        {"tavrinbrowser:page.html", true, "http:page.html", "Open", {"http:page.html ''"}},
        {"tavrinbrowser://host/c", true, "http://host/c", "Cancel", {}},
        {"TavrinBrowser://host", false, nullptr, nullptr, {}},
        {"ftp://host", false, nullptr, nullptr, {}},
        {"httpfoo://host", false, nullptr, nullptr, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        const auto before = tabs_->tabs();
        EXPECT_EQ(handIn(c.link), c.handled);
        EXPECT_EQ(delegate->launchURL(), kit::URL::URLWithString(c.link)) << "kept whatever it is";
        auto alert = kit::test::topAlert();
        if (!c.handled) {
            EXPECT_FALSE(alert);
            continue;
        }
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title(), "Open URL?");
        EXPECT_EQ(alert->message(), c.shown);
        ASSERT_EQ(alert->numberOfButtons(), 2);
        EXPECT_EQ(alert->buttonTitleAtIndex(0), "Cancel");
        EXPECT_EQ(alert->buttonTitleAtIndex(1), "Open");
        answer(c.button);
        EXPECT_EQ(opened(before), c.opened);
        EXPECT_EQ(delegate->launchURL(), kit::URL::URLWithString(c.link)) << "still the last link";
    }
}

TEST_F(SGAppDelegateLinksTest, EachAlertOpensTheAddressItShows) {
    const auto before = tabs_->tabs();
    ASSERT_TRUE(handIn("tavrinbrowser://first.example/1"));
    ASSERT_TRUE(handIn("tavrinbrowsers://second.example/2"));
    // The later alert is on top; each answer opens its own link.
    answer("Open");
    answer("Open");
    EXPECT_EQ(opened(before), (std::vector<std::string>{"https://second.example/2 'second.example'",
                                                        "http://first.example/1 'first.example'"}));
    EXPECT_FALSE(kit::test::topAlert());
}

}  // namespace
}  // namespace tavrin
