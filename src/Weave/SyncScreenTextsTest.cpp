// The texts of the sync screens come from the app's string table: with a table that gives every
// entry of the app's table in other words ("<text>"), every text a person sees on the settings,
// about, sign-out and account-help screens (their titles, bar buttons, labels, buttons and field
// placeholders) and in their alerts and progress message reads in those words, so each is looked
// up and the app's table holds it. Only the account's own data (its name, the counts), the title
// of the system Cancel item (the kit's own) and the untranslated "Problem" title stand as they are.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Weave/AboutScreen.h"
#include "Weave/AccountHelp.h"
#include "Weave/LogoutController.h"
#include "Weave/NetworkAndStorage/WeaveService.h"
#include "Weave/RecordingWeaveService.h"
#include "Weave/SettingsController.h"
#include "Weave/TabBrowserController.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/Localization.h"
#include "kit/foundation/PropertyList.h"
#include "kit/foundation/TemporarySandbox.h"
#include "kit/ui/KeyWindowTestSupport.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/TestDriver.h"
#include "kit/ui/TextField.h"
#include "kit/ui/View.h"
#include "store/Store.h"

namespace tavrin {
namespace {

using Strings = std::vector<std::string>;

bool inOtherWords(const std::string& text) {
    return text.size() > 2 && text.front() == '<' && text.back() == '>';
}

// The texts of the visible views under `view`: labels, button and bar-button titles, and the
// placeholder of an empty field.
void collectTexts(const kit::View& view, Strings& out) {
    if (view.isHidden()) return;
    std::string text = view.accessibilityLabel();
    if (auto field = dynamic_cast<const kit::TextField*>(&view); field && field->text().empty())
        text = field->placeholder();
    if (!text.empty()) out.push_back(text);
    for (const auto& sub : view.subviews()) collectTexts(*sub, out);
}

class SyncScreenTextsTest : public kit::test::KeyWindowTest {
  protected:
    void SetUp() override {
        kit::Bundle::setMainBundlePath(TAVRIN_BUNDLE_DIR);
        auto table = kit::PropertyList::read(TAVRIN_BUNDLE_DIR "/Localizable.strings");
        ASSERT_TRUE(table.ok());
        kit::Value other = kit::Value::dictionary();
        for (const auto& [key, value] : table.value().dictionaryValue()) {
            ASSERT_TRUE(value.string()) << key;
            other.set(key, kit::Value("<" + *value.string() + ">"));
        }
        const std::string path = sandbox.path() + "/Localizable.strings";
        ASSERT_FALSE(kit::PropertyList::write(other, path));
        kit::setLocalizationTablePath(path);
        KeyWindowTest::SetUp();
        gWeaveService = service;
    }
    void TearDown() override {
        gWeaveService.reset();
        KeyWindowTest::TearDown();
        Store::deleteStore();
        kit::setLocalizationTablePath(std::nullopt);
        kit::Bundle::resetMainBundle();
    }
    // What a person sees of `screen` presented in a navigation controller.
    Strings textsOf(const std::shared_ptr<kit::ViewController>& screen) {
        auto navigation = std::make_shared<kit::NavigationController>(screen);
        root->presentViewController(navigation, false);
        kit::test::settle();
        Strings texts;
        collectTexts(*navigation->view(), texts);
        root->dismissViewController(false);
        kit::test::settle();
        return texts;
    }

    kit::test::TemporarySandbox sandbox;
    std::shared_ptr<test::RecordingWeaveService> service =
        std::make_shared<test::RecordingWeaveService>();
};

TEST_F(SyncScreenTextsTest, EveryTextOfTheScreensAndTheirAlertsComesFromTheTable) {
    struct Case {
        const char* name;
        std::function<std::shared_ptr<kit::ViewController>()> make;
        Strings asTheyStand;  // the account's own values; the system Cancel item's own title
    };
    const Case cases[] = {
        {"settings", [] { return std::make_shared<SettingsController>(); }, {"0", "Cancel"}},
        {"about", [] { return std::make_shared<AboutScreen>(); }, {}},
        {"sign-out", [] { return std::make_shared<LogoutController>(); }, {}},
        {"account help", [] { return std::make_shared<AccountHelp>(); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Strings texts = textsOf(c.make());
        EXPECT_GE(texts.size(), 2u) << "the title and at least one control";
        for (const auto& text : texts) {
            const bool stands =
                std::find(c.asTheyStand.begin(), c.asTheyStand.end(), text) != c.asTheyStand.end();
            EXPECT_TRUE(inOtherWords(text) || stands) << "not from the table: " << text;
        }
    }

    // The alerts and the progress message.
    Strings alerts;
    for (int status : {201, 409, 500}) {
        const auto info = AccountHelp::alertForStatus(status);
        if (status != 500) alerts.push_back(info[kErrorAlertTitleKey].description());
        alerts.push_back(info[kErrorAlertMessageKey].description());
    }
    EXPECT_EQ(AccountHelp::alertForStatus(500)[kErrorAlertTitleKey].description(), "Problem");
    EXPECT_NE(AccountHelp::alertForStatus(500)[kErrorAlertMessageKey].description().find("500"),
              std::string::npos);
    service->internet = false;
    openSyncedEntry(nullptr, "https://a.test/", "A");
    auto help = std::make_shared<AccountHelp>();
    root->presentViewController(std::make_shared<kit::NavigationController>(help), false);
    kit::test::settle();
    help->sendEmail();
    kit::test::settle();
    ASSERT_EQ(service->alerts.size(), 2u);
    for (const auto& alert : service->alerts) {
        const auto colon = alert.find(": ");
        alerts.push_back(alert.substr(0, colon));
        alerts.push_back(alert.substr(colon + 2));
    }
    alerts.push_back(kit::localized("stopping"));
    for (const auto& text : alerts)
        EXPECT_TRUE(inOtherWords(text)) << "not from the table: " << text;
}

}  // namespace
}  // namespace tavrin
