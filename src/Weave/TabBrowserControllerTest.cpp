// The synced tabs page over a real store in a temporary sandbox that the test fills: its sections
// and rows, the reload only while on screen, and the pick with and without internet.

#include "Weave/TabBrowserController.h"

#include <gtest/gtest.h>

#include "Weave/NetworkAndStorage/WeaveService.h"
#include "Weave/RecordingURLStringHandler.h"
#include "Weave/URLStringHandler.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/Localization.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/TemporarySandbox.h"
#include "kit/foundation/TestDrain.h"
#include "kit/ui/Image.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/KeyWindowTestSupport.h"
#include "kit/ui/Label.h"
#include "kit/ui/TableView.h"
#include "kit/ui/TableViewCell.h"
#include "kit/ui/TestDriverControls.h"
#include "store/Store.h"

namespace tavrin {
namespace {

using Strings = std::vector<std::string>;
using kit::Value;

using RecordingHandler = test::RecordingURLStringHandler;

// A service whose connection is switched by the `internet` flag and which records reports instead
// of showing them. Each report becomes one "title: message" string, so a test can compare both
// texts at once.
class OfflineService : public WeaveService {
  public:
    void reportErrorWithInfo(const Value& info) override {
        alerts.push_back(info[kErrorAlertTitleKey].description() + ": " +
                         info[kErrorAlertMessageKey].description());
    }
    void reportAuthErrorWithMessage(const Value&) override {}
    bool canConnectToInternet() override { return internet; }
    void startProgressSpinnersWithMessage(const std::string&) override {}
    void changeProgressSpinnersMessage(const std::string&) override {}
    void stopProgressSpinners() override {}
    void login() override {}
    void refreshViews() override {}
    void eraseAllUserData() override {}
    bool internet = true;
    Strings alerts;
};

Value tabSet(const std::string& client, const Strings& urls) {
    Value tabs = Value::array({});
    for (const auto& url : urls) {
        tabs.append(Value::dictionary({{"title", "title of " + url},
                                       {"urlHistory", Value::array({Value(url)})},
                                       {"lastUsed", 100}}));
    }
    return Value::dictionary({{"clientName", client}, {"tabs", tabs}});
}

class TabBrowserControllerTest : public ::testing::Test {
  protected:
    // `gWeaveService` is only a weak reference, so the fixture's `service` member is what keeps
    // the service alive during a test. The provider reads `handler` through the fixture, which is
    // why `TearDown` has to remove it before the fixture goes away.
    void SetUp() override {
        kit::Bundle::setMainBundlePath(TAVRIN_BUNDLE_DIR);
        gWeaveService = service;
        URLStringHandler::setCurrentProvider([this] { return handler; });
    }
    void TearDown() override {
        URLStringHandler::setCurrentProvider({});
        gWeaveService.reset();
        // Drops the store so that the next test opens its own and does not see the tabs installed
        // here.
        Store::deleteStore();
        kit::Bundle::resetMainBundle();
    }
    // The assertion returns from this helper only: after a failed install the test body still goes
    // on, with the failure recorded.
    static void install(const Value& sets) { ASSERT_TRUE(Store::getStore()->installTabSetDictionary(sets)); }
    // The headers the table shows, in order.
    Strings headers() {
        Strings out;
        auto table = page->tableView();
        for (int s = 0; s < table->numberOfSections(); ++s) {
            out.push_back(page->titleForHeaderInSection(*table, s).value_or("<none>"));
        }
        return out;
    }
    void show() { window = kit::test::showInKeyWindow(page); }

    // Members are built in this order and destroyed in reverse, so the sandbox exists before the
    // page and the services and goes away after them.
    kit::test::TemporarySandbox sandbox;
    kit::test::ManualClockScope clock;
    std::shared_ptr<OfflineService> service = std::make_shared<OfflineService>();
    std::shared_ptr<RecordingHandler> handler = std::make_shared<RecordingHandler>();
    std::shared_ptr<TabBrowserController> page = std::make_shared<TabBrowserController>();
    std::shared_ptr<kit::Window> window;
};

// The expected order is read back from the store, not written out, because the page promises the
// store's order and not that of the dictionary. The "Laptop" section is looked up by name for the
// same reason.
TEST_F(TabBrowserControllerTest, OneSectionPerDeviceInTheStoresOrder) {
    install(Value::dictionary({{"a", tabSet("Desk", {"https://a.test/"})},
                               {"b", tabSet("Laptop", {"https://b.test/", "https://c.test/"})},
                               {"c", tabSet("Phone", {"https://d.test/"})}}));
    show();
    EXPECT_EQ(page->title(), kit::localized("tabs"));
    EXPECT_EQ(page->view()->autoresizingMask(),
              kit::Autoresizing::flexibleHeight | kit::Autoresizing::flexibleLeftMargin);
    Strings expected;
    for (const auto& group : *Store::getStore()->getTabs()) expected.push_back(group.client);
    // Stops here if a device is missing, since a failed search for "Laptop" would give an index
    // one past the last section.
    ASSERT_EQ(expected.size(), 3u);
    EXPECT_EQ(headers(), expected);

    auto table = page->tableView();
    int laptop = int(std::find(expected.begin(), expected.end(), "Laptop") - expected.begin());
    EXPECT_EQ(table->numberOfRowsInSection(laptop), 2);
    // Row 1 is the second of the laptop's two addresses, so a page that ignored the row and used
    // the first tab would fail the checks below.
    auto cell = page->cellForRowAtIndexPath(*table, {laptop, 1});
    EXPECT_EQ(cell->reuseIdentifier(), "URL_CELL");
    EXPECT_EQ(cell->style(), kit::TableViewCellStyle::subtitle);
    EXPECT_EQ(cell->textLabel()->text(), "title of https://c.test/");
    EXPECT_EQ(cell->detailTextLabel()->text(), "https://c.test/");
    EXPECT_EQ(cell->accessoryType(), kit::TableViewCellAccessoryType::none);
    // Needed before the comparison: if the icon could not be loaded, both sides might be null and
    // would compare equal.
    ASSERT_TRUE(cell->imageView()->image());
    EXPECT_EQ(cell->imageView()->image(), kit::Image::named("tab.png"));
}

// The placeholder section has a header but no rows, so the message cannot be picked as if it were
// a tab.
TEST_F(TabBrowserControllerTest, AnEmptyStoreSaysSo) {
    show();
    EXPECT_EQ(headers(), (Strings{kit::localized("No open Tabs found")}));
    EXPECT_EQ(page->tableView()->numberOfRowsInSection(0), 0);
}

TEST_F(TabBrowserControllerTest, ARefreshWhileHiddenWaitsUntilThePageAppears) {
    show();
    // Calls the appearance method directly, which takes the observer away while the page and its
    // table stay in the window.
    page->viewWillDisappear(false);
    install(Value::dictionary({{"a", tabSet("Desk", {"https://a.test/"})}}));
    kit::NotificationCenter::defaultCenter()->post(kWeaveDataRefreshNotification,
                                                                   nullptr);
    // The store already holds the new tab at this point, so a count of 0 shows that the table was
    // not reloaded. The next appearance then raises it to 1 without another notification.
    EXPECT_EQ(page->tableView()->numberOfRowsInSection(0), 0);
    page->viewWillAppear(false);
    EXPECT_EQ(page->tableView()->numberOfRowsInSection(0), 1);

    // On screen, the notification reloads at once.
    install(Value::dictionary({{"a", tabSet("Desk", {"https://a.test/", "https://b.test/"})}}));
    kit::NotificationCenter::defaultCenter()->post(kWeaveDataRefreshNotification,
                                                                   nullptr);
    EXPECT_EQ(page->tableView()->numberOfRowsInSection(0), 2);
}

// The three picks share one handler and its list: the first adds an entry, and the tab without an
// address and the offline pick must both leave the count at 1.
TEST_F(TabBrowserControllerTest, APickOpensTheTabOrReportsNoInternet) {
    install(Value::dictionary({{"a", tabSet("Desk", {"https://a.test/", ""})}}));
    show();
    auto table = page->tableView();
    ASSERT_TRUE(kit::test::selectRow(*table, {0, 0}));
    EXPECT_EQ(handler->opened, (Strings{"https://a.test/ \"title of https://a.test/\""}));
    // The row must be deselected after the pick, so that it can be picked again, as the offline
    // step does.
    EXPECT_FALSE(table->indexPathForSelectedRow());

    // A tab without an address is not handed on.
    ASSERT_TRUE(kit::test::selectRow(*table, {0, 1}));
    EXPECT_EQ(handler->opened.size(), 1u);

    // Row 0 opened before, so the missing connection is the only thing that can stop it now.
    // Exactly one alert is expected, which also shows that the earlier picks reported nothing.
    service->internet = false;
    ASSERT_TRUE(kit::test::selectRow(*table, {0, 0}));
    EXPECT_EQ(handler->opened.size(), 1u);
    EXPECT_EQ(service->alerts, (Strings{kit::localized("Cannot Load Page") + ": " +
                                        kit::localized("No internet connection available")}));
}

}  // namespace
}  // namespace tavrin
