/*
 * Shows the stored tab groups through table callbacks that share one snapshot, `retainedTabs_`.
 * Counting the sections fetches that snapshot, and the header, row, cell and selection callbacks
 * then read it without going back to the store. A reload is therefore what brings new data in: it
 * runs once as the page appears and again on each refresh notification until the page disappears.
 * A pick goes from the snapshot through `openSyncedEntry` to the current browser container.
 */
#include "Weave/TabBrowserController.h"

#include "Weave/NetworkAndStorage/WeaveService.h"
#include "Weave/URLStringHandler.h"
#include "kit/foundation/Localization.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/ui/DeviceProfile.h"
#include "kit/ui/Image.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"
#include "kit/ui/TableView.h"
#include "kit/ui/TableViewCell.h"
#include "store/Store.h"

namespace tavrin {

namespace {

constexpr const char* kURLCell = "URL_CELL";

}  // namespace

// The connection is checked before the address, so offline even an entry with an empty address
// shows the report. Without a live service the check is skipped and the entry is treated as
// reachable.
bool openSyncedEntry(URLStringHandler* handler, const std::string& url, const std::string& title) {
    auto service = gWeaveService.lock();
    if (service && !service->canConnectToInternet()) {
        service->reportErrorWithInfo(kit::Value::dictionary(
            {{kErrorAlertTitleKey, kit::localized("Cannot Load Page")},
             {kErrorAlertMessageKey, kit::localized("No internet connection available")}}));
        return false;
    }
    // The container would make a search (or nothing) of an empty text: such an entry stays put.
    if (url.empty() || !handler) return false;
    handler->handleURLString(url, title);
    return true;
}

TabBrowserController::TabBrowserController(kit::TableViewStyle style)
    : kit::TableViewController(style) {}

void TabBrowserController::viewDidLoad() {
    kit::TableViewController::viewDidLoad();
    setTitle(kit::localized("tabs"));
    view()->setAutoresizesSubviews(true);
    view()->setAutoresizingMask(kit::Autoresizing::flexibleHeight |
                                kit::Autoresizing::flexibleLeftMargin);
}

// Notifications posted while the page was hidden reached no observer here, so the page also
// reloads once itself; the observer covers what arrives from now on.
void TabBrowserController::viewWillAppear(bool animated) {
    kit::TableViewController::viewWillAppear(animated);
    refreshObserver_ = kit::NotificationCenter::defaultCenter()->addObserver(
        kWeaveDataRefreshNotification, nullptr, [this](const kit::Notification&) { refresh(); });
    refresh();
}

void TabBrowserController::viewWillDisappear(bool animated) {
    kit::NotificationCenter::defaultCenter()->removeObserver(refreshObserver_);
    kit::TableViewController::viewWillDisappear(animated);
}

void TabBrowserController::refresh() {
    tableView()->reloadData();
}

// Holding the shared pointer keeps these groups alive until the next count, even if the store lets
// go of them. Three groups give 3 sections; no store or no groups still gives 1, so that there is
// a header to carry the "No open Tabs found" text.
int TabBrowserController::numberOfSectionsInTableView(kit::TableView&) {
    auto store = Store::getStore();
    retainedTabs_ = store ? store->getTabs() : nullptr;
    return retainedTabs_ && !retainedTabs_->empty() ? int(retainedTabs_->size()) : 1;
}

std::optional<std::string> TabBrowserController::titleForHeaderInSection(kit::TableView&,
                                                                         int section) {
    if (!retainedTabs_ || retainedTabs_->empty()) return kit::localized("No open Tabs found");
    if (section < 0 || std::size_t(section) >= retainedTabs_->size()) return std::nullopt;
    return (*retainedTabs_)[section].client;
}

// Answers 0 for the placeholder section and for a section outside the snapshot, so the cell and
// selection callbacks use it as their bounds check. The negative test must come before the cast,
// which would turn -1 into a huge index.
int TabBrowserController::numberOfRowsInSection(kit::TableView&, int section) {
    if (!retainedTabs_ || section < 0 || std::size_t(section) >= retainedTabs_->size()) return 0;
    return int((*retainedTabs_)[section].tabs.size());
}

std::shared_ptr<kit::TableViewCell> TabBrowserController::cellForRowAtIndexPath(
    kit::TableView& tableView, kit::IndexPath indexPath) {
    auto cell = tableView.dequeueReusableCellWithIdentifier(kURLCell);
    if (!cell) {
        cell = std::make_shared<kit::TableViewCell>(kit::TableViewCellStyle::subtitle, kURLCell);
    }
    // A row past the end of the snapshot gets the cell unfilled, since indexing the tabs with it
    // would read out of bounds.
    if (numberOfRowsInSection(tableView, indexPath.section) <= indexPath.row) return cell;
    const auto& tab = (*retainedTabs_)[indexPath.section].tabs[indexPath.row];
    cell->textLabel()->setText(tab.title);
    cell->detailTextLabel()->setText(tab.url);
    cell->setAccessoryType(kit::TableViewCellAccessoryType::none);
    cell->imageView()->setImage(kit::Image::named(tab.icon));
    return cell;
}

void TabBrowserController::didSelectRowAtIndexPath(kit::TableView& tableView,
                                                   kit::IndexPath indexPath) {
    if (numberOfRowsInSection(tableView, indexPath.section) > indexPath.row) {
        const auto& tab = (*retainedTabs_)[indexPath.section].tabs[indexPath.row];
        // The shared pointer from `current()` lives until the end of this statement, so the raw
        // pointer stays valid for the whole call.
        openSyncedEntry(URLStringHandler::current().get(), tab.url, tab.title);
    }
    // Runs whether or not the tab was opened, so the row does not stay selected after a failed
    // pick.
    tableView.deselectRowAtIndexPath(indexPath, true);
}

bool TabBrowserController::shouldAutorotateToInterfaceOrientation(
    kit::InterfaceOrientation o) const {
    return o == kit::InterfaceOrientation::portrait || kit::ui::isPad();
}

}  // namespace tavrin
