/*
 * Fills a table from lists it keeps between reloads. Asking for the section count is the step that
 * reads the store; headers, rows, cells and picks then go through entries() to the lists kept by
 * that read, so a reload has to ask for the count first. Whether parentid_ is set decides between
 * the one-list and the four-list layout. A picked folder is shown by another instance of the same
 * class, and reloads come from refresh() or from the notification observed between
 * viewWillAppear() and viewWillDisappear().
 */
#include "Weave/BookmarkPage.h"

#include "Weave/NetworkAndStorage/WeaveService.h"
#include "Weave/TabBrowserController.h"
#include "kit/foundation/Localization.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/ui/BarButtonItem.h"
#include "kit/ui/DeviceProfile.h"
#include "kit/ui/Image.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/NavigationItem.h"
#include "kit/ui/TableView.h"
#include "kit/ui/TableViewCell.h"
#include "store/Store.h"

namespace tavrin {

namespace {

constexpr const char* kURLCell = "URL_CELL";
// Runs parallel to kRootFolders: the header at index i belongs to the folder at index i, so "menu"
// at 1 gets "Bookmarks Menu". Reordering one array alone puts headers over the wrong folders.
constexpr std::array<const char*, 4> kRootHeaders = {"Bookmarks Toolbar", "Bookmarks Menu",
                                                     "Mobile Bookmarks", "Unsorted Bookmarks"};

}  // namespace

BookmarkPage::BookmarkPage(kit::TableViewStyle style) : kit::TableViewController(style) {}

void BookmarkPage::viewDidLoad() {
    kit::TableViewController::viewDidLoad();
    // A folder's page came with the folder's title.
    if (!parentid_) setTitle(kit::localized("Bookmarks"));
    view()->setAutoresizesSubviews(true);
    view()->setAutoresizingMask(kit::Autoresizing::flexibleWidth |
                                kit::Autoresizing::flexibleHeight);
    setContentSizeForViewInPopover({kPopoverWidth, kPopoverHeight});
    if (!kit::ui::isPad()) {
        // The page reaches this handler through its own navigation item, so a strong capture would
        // form a cycle and keep the page alive.
        std::weak_ptr<BookmarkPage> weak =
            std::static_pointer_cast<BookmarkPage>(shared_from_this());
        navigationItem()->setRightBarButtonItem(kit::BarButtonItem::makeSystem(
            kit::BarButtonSystemItem::cancel, [weak](kit::BarButtonItem&) {
                if (auto page = weak.lock()) page->dismiss();
            }));
    }
}

void BookmarkPage::viewWillAppear(bool animated) {
    kit::TableViewController::viewWillAppear(animated);
    // Held weakly, so the observer does not prolong the table's life and a notification after its
    // end does nothing.
    std::weak_ptr<kit::TableView> table = tableView();
    refreshObserver_ = kit::NotificationCenter::defaultCenter()->addObserver(
        kWeaveDataRefreshNotification, nullptr, [table](const kit::Notification&) {
            if (auto shown = table.lock()) shown->reloadData();
        });
}

void BookmarkPage::viewWillDisappear(bool animated) {
    kit::NotificationCenter::defaultCenter()->removeObserver(refreshObserver_);
    kit::TableViewController::viewWillDisappear(animated);
}

void BookmarkPage::refresh() {
    tableView()->reloadData();
}

void BookmarkPage::dismiss() {
    // Inside a navigation controller the parent is that controller, which is what was presented; a
    // page without a parent asks itself.
    auto parent = parentViewController();
    (parent ? parent : std::static_pointer_cast<kit::ViewController>(shared_from_this()))
        ->dismissViewController(true);
}

// Replaces the lists that entries() hands out. Without a store they become null and the table has
// no rows, though the section count stays 1 or 4.
int BookmarkPage::numberOfSectionsInTableView(kit::TableView&) {
    auto store = Store::getStore();
    if (parentid_) {
        bookmarks_ = store ? store->getBookmarksWithParent(*parentid_) : nullptr;
        return 1;
    }
    // Empty folders keep their section, because the section number doubles as the index into
    // kRootFolders and kRootHeaders.
    for (std::size_t i = 0; i < kRootFolders.size(); ++i) {
        topLevelBookmarks_[i] = store ? store->getBookmarksWithParent(kRootFolders[i]) : nullptr;
    }
    return int(kRootFolders.size());
}

// The pointer does not own the list and holds only until the next numberOfSectionsInTableView()
// replaces it. A list that could not be read gives null as well, and callers treat null like an
// empty list.
const std::vector<BookmarkEntry>* BookmarkPage::entries(int section) const {
    if (parentid_) return section == 0 ? bookmarks_.get() : nullptr;
    if (section < 0 || std::size_t(section) >= topLevelBookmarks_.size()) return nullptr;
    return topLevelBookmarks_[section].get();
}

std::optional<std::string> BookmarkPage::titleForHeaderInSection(kit::TableView&, int section) {
    if (parentid_) return std::nullopt;
    auto list = entries(section);
    // Also guards the index below: a section outside 0 to 3 has no list and returns here.
    if (!list || list->empty()) return std::nullopt;
    return kit::localized(kRootHeaders[section]);
}

int BookmarkPage::numberOfRowsInSection(kit::TableView&, int section) {
    auto list = entries(section);
    return list ? int(list->size()) : 0;
}

std::shared_ptr<kit::TableViewCell> BookmarkPage::cellForRowAtIndexPath(kit::TableView& tableView,
                                                                        kit::IndexPath indexPath) {
    auto cell = tableView.dequeueReusableCellWithIdentifier(kURLCell);
    if (!cell) {
        cell = std::make_shared<kit::TableViewCell>(kit::TableViewCellStyle::subtitle, kURLCell);
    }
    auto list = entries(indexPath.section);
    if (!list || indexPath.row < 0 || std::size_t(indexPath.row) >= list->size()) return cell;
    const auto& entry = (*list)[indexPath.row];
    cell->textLabel()->setText(entry.title);
    cell->detailTextLabel()->setText(entry.url);
    // Cells are reused, so both branches set the image and the accessory; otherwise a bookmark
    // could keep the arrow of a folder shown earlier in the same cell.
    if (entry.type == "folder") {
        cell->imageView()->setImage(kit::Image::named("folder.png"));
        cell->setAccessoryType(kit::TableViewCellAccessoryType::disclosureIndicator);
    } else {
        cell->imageView()->setImage(kit::Image::named(entry.icon));
        cell->setAccessoryType(kit::TableViewCellAccessoryType::none);
    }
    return cell;
}

void BookmarkPage::didSelectRowAtIndexPath(kit::TableView& tableView, kit::IndexPath indexPath) {
    auto list = entries(indexPath.section);
    if (!list || indexPath.row < 0 || std::size_t(indexPath.row) >= list->size()) {
        tableView.deselectRowAtIndexPath(indexPath, true);
        return;
    }
    // A copy, since pushing a page or opening the entry runs other code, and a reload during it
    // would replace the list that holds the entry.
    const BookmarkEntry entry = (*list)[indexPath.row];
    if (entry.type == "folder") {
        auto page = std::make_shared<BookmarkPage>(tableViewStyle());
        page->setBrowser(browser());
        // Has to be set before the page loads: viewDidLoad() would otherwise put "Bookmarks" over
        // the folder's title.
        page->setParent(entry.id);
        page->setTitle(entry.title);
        if (auto navigation = navigationController()) navigation->pushViewController(page, true);
        return;
    }
    // The browser is held weakly and may be null by now. The temporary shared_ptr keeps it alive
    // until this call returns.
    bool opened = openSyncedEntry(browser().get(), entry.url, entry.title);
    if (opened && !kit::ui::isPad()) {
        dismiss();
        return;
    }
    // Reached on the iPad, or when nothing was opened: the page stays, so the highlight is cleared
    // for the next pick.
    tableView.deselectRowAtIndexPath(indexPath, true);
}

unsigned BookmarkPage::supportedInterfaceOrientations() const {
    return kit::ui::isPad() ? kit::InterfaceOrientationMask::all
                            : kit::InterfaceOrientationMask::allButUpsideDown;
}

bool BookmarkPage::shouldAutorotateToInterfaceOrientation(kit::InterfaceOrientation o) const {
    return o == kit::InterfaceOrientation::portrait || kit::ui::isPad();
}

}  // namespace tavrin
