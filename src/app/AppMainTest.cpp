// What the app connects at launch for the screens below it: the settings services reach the
// real application delegate (its wipes and its orderly quit) and the page's media capture, and
// the container's torrc answer ends the process through the same quit.
#include "app/AppMain.h"

#include <gtest/gtest.h>

#include <sstream>

#include "app/AppLifecycleTestSupport.h"
#include "browser/MediaCapture.h"
#include "chrome/SGNavViewController.h"
#include "kit/device/TerminationInterceptor.h"
#include "kit/foundation/PropertyList.h"
#include "kit/net/HTTPCookie.h"
#include "kit/ui/ActionSheet.h"
#include "kit/ui/Console.h"
#include "settings/SettingsServices.h"
#include "settings/UserDefaultKeys.h"
#include "tor/Torrc.h"

namespace tavrin {
namespace {

class AppMainTest : public test::AppLifecycleFixture {
  protected:
    void TearDown() override {
        SettingsServices::install({});
        test::AppLifecycleFixture::TearDown();
    }
};

TEST_F(AppMainTest, TheSettingsServicesReachTheDelegateAndThePage) {
    launch();
    connectTor();
    container->addTabWithURL(kit::URL::URLWithString("http://127.0.0.1:9/q").value(), "q");
    installSettingsServices();
    const auto& services = SettingsServices::installed();

    services.setupMediaCapture();
    services.setupMediaCapture();
    EXPECT_TRUE(MediaCapture::isSetUp());

    jar.setCookie(kit::HTTPCookie::create("id", "1", "site.example", "/").value());
    services.wipeAppData();
    EXPECT_TRUE(jar.cookies().empty()) << "the delegate's wipe";

    container->saveCurrentTabsSynchronously();
    ASSERT_TRUE(std::filesystem::exists(library("latestURLs.plist")));
    services.clearAppData();
    EXPECT_FALSE(std::filesystem::exists(library("latestURLs.plist"))) << "the full reset";

    std::filesystem::create_directories(library("Cookies"));
    kit::test::TerminationInterceptor interceptor;
    EXPECT_THROW(services.quitApp(false), kit::test::ProcessTerminated);
    EXPECT_EQ(interceptor.statuses(), (std::vector<int>{0}));
    EXPECT_TRUE(std::filesystem::exists(library("Cookies"))) << "the settings quit does not wipe";
    auto saved = kit::PropertyList::read(library("latestURLs.plist"));
    ASSERT_TRUE(saved.ok()) << "the open tabs were written";
    EXPECT_EQ(*saved, kit::Value::array({kit::Value("http://127.0.0.1:9/q")}));
    auto stored = kit::PropertyList::read(kit::UserDefaults::standard()->path());
    ASSERT_TRUE(stored.ok());
    EXPECT_EQ((*stored)[kAppCrashedKey], kit::Value(false));
}

TEST_F(AppMainTest, TheContainersTorrcAnswerAppendsTheLinesAndQuitsWithTheWipe) {
    launch();
    connectTor();
    installSettingsServices();
    const std::string torrc = Torrc::standard().path();
    { std::ofstream(torrc, std::ios::trunc) << "DisableNetwork 1\n"; }
    std::filesystem::create_directories(library("Cookies"));
    kit::ActionSheet sheet("", {}, std::string("Cancel"), std::nullopt, {"Update Tor Config"});

    kit::test::TerminationInterceptor interceptor;
    EXPECT_THROW(container->actionSheetDidDismissWithButtonIndex(sheet, 0),
                 kit::test::ProcessTerminated);
    EXPECT_EQ(interceptor.statuses(), (std::vector<int>{0}));
    std::ifstream in(torrc);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
              "DisableNetwork 1\n\n#Two lines below avoid USA,UK IP Addresses\nStrictNodes 1\n"
              "ExcludeExitNodes {us},{gb}\n");
    EXPECT_FALSE(std::filesystem::exists(library("Cookies"))) << "the quit wipes";
    auto stored = kit::PropertyList::read(kit::UserDefaults::standard()->path());
    ASSERT_TRUE(stored.ok());
    EXPECT_EQ((*stored)[kAppCrashedKey], kit::Value(false));
}

}  // namespace
}  // namespace tavrin

namespace tavrin {
namespace {

TEST_F(AppMainTest, TheConsolesSyncSignInOpensTheSignInAsTheDelegatesLoginDoes) {
    launch();
    connectTor();
    installSettingsServices();
    std::ostringstream out;
    kit::Console console(out);
    console.execute("present sync-signin");
    EXPECT_EQ(out.str(), "ok presented sync-signin\n");
    auto navigation =
        std::dynamic_pointer_cast<SGNavViewController>(container->presentedViewController());
    ASSERT_TRUE(navigation);
    EXPECT_EQ(navigation->modalPresentationStyle(), kit::ModalPresentationStyle::formSheet);
    EXPECT_EQ(navigation->modalTransitionStyle(), kit::ModalTransitionStyle::coverVertical);
    ASSERT_FALSE(navigation->viewControllers().empty());
    EXPECT_EQ(navigation->viewControllers().front()->className(), "WelcomePage");
}

}  // namespace
}  // namespace tavrin
