#pragma once

// The synced tabs page: the open tabs of the account's other devices, one section per device,
// as the sync worker left them in the history store. The new-tab page shows it as its second
// page. It re-reads the store whenever the table asks for its sections, and reloads on
// "kWeaveDataRefreshNotification" only while it is on screen (and once as it appears). A picked
// tab goes to the current browser container when the app may go online; otherwise the user gets
// the "Cannot Load Page" report. A tab without an address is not handed on. Main thread.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/foundation/ObserverToken.h"
#include "kit/ui/TableViewController.h"
#include "store/TabGroup.h"

namespace tavrin {

class URLStringHandler;

class TabBrowserController : public kit::TableViewController {
  public:
    explicit TabBrowserController(kit::TableViewStyle style = kit::TableViewStyle::plain);
    std::string className() const override { return "TabBrowserController"; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    // Reloads the table.
    void refresh();

    int numberOfSectionsInTableView(kit::TableView& tableView) override;
    std::optional<std::string> titleForHeaderInSection(kit::TableView& tableView,
                                                       int section) override;
    int numberOfRowsInSection(kit::TableView& tableView, int section) override;
    std::shared_ptr<kit::TableViewCell> cellForRowAtIndexPath(kit::TableView& tableView,
                                                              kit::IndexPath indexPath) override;
    void didSelectRowAtIndexPath(kit::TableView& tableView, kit::IndexPath indexPath) override;

    // Portrait, and every orientation on the iPad.
    bool shouldAutorotateToInterfaceOrientation(kit::InterfaceOrientation o) const override;

  private:
    std::shared_ptr<const std::vector<TabGroup>> retainedTabs_;
    kit::ObserverToken refreshObserver_;
};

// Opens a picked entry of the synced pages in `handler` when the app may go online, else shows
// the "Cannot Load Page" report; an entry without an address is not handed on. True when it was
// handed on.
bool openSyncedEntry(URLStringHandler* handler, const std::string& url, const std::string& title);

}  // namespace tavrin
