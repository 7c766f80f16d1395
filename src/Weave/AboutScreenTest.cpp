// The about screen inside a presented navigation controller: each button hands its page to the
// current browser container and closes the sync screens; offline it reports instead and stays.

#include "Weave/AboutScreen.h"

#include <gtest/gtest.h>

#include "Weave/NetworkAndStorage/Riruzoze.h"
#include "Weave/NetworkAndStorage/WeaveService.h"
#include "Weave/RecordingURLStringHandler.h"
#include "Weave/RecordingWeaveService.h"
#include "Weave/SyncScreenTestSupport.h"
#include "Weave/URLStringHandler.h"
#include "kit/foundation/Localization.h"
#include "kit/ui/KeyWindowTestSupport.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/TestDriver.h"

namespace tavrin {
namespace {

using Strings = std::vector<std::string>;
using kit::Value;


class AboutScreenTest : public test::SyncScreenTest {
  protected:
    void SetUp() override {
        SyncScreenTest::SetUp();
        URLStringHandler::setCurrentProvider([this] { return handler; });
        presentOverRoot(std::make_shared<kit::NavigationController>(about));
        ASSERT_EQ(root->presentedViewController(), about->navigationController());
    }
    void TearDown() override {
        URLStringHandler::setCurrentProvider({});
        SyncScreenTest::TearDown();
    }

    std::shared_ptr<test::RecordingURLStringHandler> handler =
        std::make_shared<test::RecordingURLStringHandler>();
    std::shared_ptr<AboutScreen> about = std::make_shared<AboutScreen>();
};

TEST_F(AboutScreenTest, APickOpensThePageAndClosesTheScreens) {
    struct Case {
        const char* button;
        const char* pathKey;
        const char* title;
    };
    for (const Case& c : {Case{"Terms of Service", kTOSURLPath, "Terms of Service"},
                          Case{"Privacy policy", kPPURLPath, "Privacy policy"}}) {
        SCOPED_TRACE(c.button);
        if (!root->presentedViewController()) {
            about = std::make_shared<AboutScreen>();
            root->presentViewController(std::make_shared<kit::NavigationController>(about), false);
            kit::test::settle();
        }
        handler->opened.clear();
        EXPECT_EQ(about->title(), kit::localized("TavrinBrowser"));
        ASSERT_TRUE(kit::test::tap(kit::test::findView(kit::localized(c.button))));
        const std::string url = Riruzoze::getURIForKey(c.pathKey).value_or("<none>");
        EXPECT_EQ(handler->opened, (Strings{url + " \"" + c.title + "\""}));
        kit::test::wait(1);
        EXPECT_FALSE(root->presentedViewController());
        EXPECT_TRUE(service->alerts.empty());
    }
}

TEST_F(AboutScreenTest, OfflineAPickReportsAndTheScreenStays) {
    service->internet = false;
    ASSERT_TRUE(kit::test::tap(kit::test::findView(kit::localized("Terms of Service"))));
    kit::test::settle();
    EXPECT_TRUE(handler->opened.empty());
    EXPECT_EQ(service->alerts, (Strings{kit::localized("Cannot Load Page") + ": " +
                                        kit::localized("No internet connection available")}));
    EXPECT_EQ(root->presentedViewController(), about->navigationController());
}

TEST_F(AboutScreenTest, PortraitOnThePhoneEveryOrientationOnThePad) {
    EXPECT_EQ(about->preferredInterfaceOrientationForPresentation(),
              kit::InterfaceOrientation::portrait);
    for (auto idiom : {kit::UserInterfaceIdiom::phone, kit::UserInterfaceIdiom::pad}) {
        kit::Device::setUserInterfaceIdiom(idiom);
        const bool pad = idiom == kit::UserInterfaceIdiom::pad;
        EXPECT_TRUE(about->shouldAutorotateToInterfaceOrientation(kit::InterfaceOrientation::portrait));
        EXPECT_EQ(about->shouldAutorotateToInterfaceOrientation(
                      kit::InterfaceOrientation::landscapeLeft),
                  pad);
        EXPECT_EQ(about->shouldAutorotateToInterfaceOrientation(
                      kit::InterfaceOrientation::portraitUpsideDown),
                  pad);
    }
}

}  // namespace
}  // namespace tavrin
