/*
 * Shows the stored download records as table rows and keeps them in step with the queue. reloadAll
 * copies the records into userDownloads_ and reloads the table, whose rows are filled from that
 * copy and then bound to live downloads by address. Row actions come back here to change a record
 * or queue a new download, while queue events find the visible row by its address label and
 * refresh it. The list subscribes on load and on appearing and unsubscribes on disappearing, so
 * what it missed in between is picked up by a fresh read.
 */
#include "downloads/DownloadsViewController.h"

#include <cmath>

#include "downloads/DownloadRecords.h"
#include "downloads/DownloadTableViewCell.h"
#include "downloads/DownloadsReturnView.h"
#include "downloads/SafeDownloadFilename.h"
#include "kit/device/Device.h"
#include "kit/foundation/Localization.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/Sandbox.h"
#include "kit/ui/NavigationItem.h"
#include "kit/ui/NibRegistry.h"
#include "kit/ui/TableView.h"
#include "settings/BookmarkReturnView.h"

namespace tavrin {

namespace {

// The same divisor as in the row's own layout, so a figure does not jump when a live download
// takes over from its record.
constexpr double kBytesPerMegabyte = 1048576.0;

// A record's byte count: exact when stored as an integer, rounded when an older writer stored a
// real.
std::int64_t recordCount(const kit::Value& number) {
    // An integer is returned without passing through a double, which cannot hold every count above
    // 2^53. A stored real such as 1048575.6 becomes 1048576.
    if (auto exact = number.integer()) return *exact;
    return std::llround(number.doubleValue());
}

}  // namespace

const char* DownloadsViewController::rowNibName() {
    if (kit::Device::systemMajorVersion() >= 8) {
        const double width = kit::Device::screenBounds().width;
        // The widths must match exactly: 375 and 414 pick the larger layouts, while another width,
        // such as 320, or a system before 8 falls through to the plain one.
        if (width == 375) return kBigCellNibName;
        if (width == 414) return kXtraBigCellNibName;
    }
    return kCellNibName;
}

DownloadsViewController::DownloadsViewController(std::shared_ptr<DownloadManager> manager)
    : kit::TableViewController(kit::TableViewStyle::plain, kNibName), manager_(std::move(manager)) {
    registerNibs();
}

std::shared_ptr<DownloadsViewController> DownloadsViewController::self() {
    return std::static_pointer_cast<DownloadsViewController>(shared());
}

void DownloadsViewController::listen() {
    // (adding a delegate twice does nothing)
    manager_->addDelegate(self());
}

void DownloadsViewController::viewDidLoad() {
    kit::TableViewController::viewDidLoad();
    listen();
    if (kit::Device::isPhone()) {
        // The list owns the button and the button owns this action, so a strong pointer here would
        // form a cycle and keep the list alive.
        std::weak_ptr<DownloadsViewController> weak = self();
        doneButton_ = kit::BarButtonItem::makeTitled(
            kit::localized("Done"), kit::BarButtonItemStyle::done, [weak](kit::BarButtonItem&) {
                if (auto list = weak.lock()) list->close();
            });
        navigationItem()->setRightBarButtonItem(doneButton_);
    }
    reloadAll();
}

void DownloadsViewController::viewWillAppear(bool animated) {
    kit::TableViewController::viewWillAppear(animated);
    // viewDidDisappear unsubscribed the list, so one that is shown again has to subscribe anew
    // before it reads the records that changed meanwhile.
    listen();
    reloadAll();
}

void DownloadsViewController::viewDidDisappear(bool animated) {
    kit::TableViewController::viewDidDisappear(animated);
    // A list off the screen is neither reloaded by the queue nor kept alive by it.
    manager_->removeDelegate(self());
}

void DownloadsViewController::reloadDownloads() {
    userDownloads_ = DownloadRecords::all();
}

void DownloadsViewController::reloadAll() {
    // The records come first because reloadData makes the table ask for its row count and rows,
    // and both are answered from userDownloads_.
    reloadDownloads();
    if (auto table = tableView()) table->reloadData();
}

void DownloadsViewController::layoutVisibleRows() {
    if (!isViewLoaded()) return;
    for (const auto& cell : tableView()->visibleCells()) cell->setNeedsLayout();
}

int DownloadsViewController::numberOfSectionsInTableView(kit::TableView&) {
    return 1;
}

int DownloadsViewController::numberOfRowsInSection(kit::TableView&, int section) {
    return section == 0 ? int(userDownloads_.size()) : 0;
}

std::optional<std::string> DownloadsViewController::titleForHeaderInSection(kit::TableView&,
                                                                            int section) {
    if (section != 0) return std::nullopt;
    return kit::localized("Active");
}

std::optional<double> DownloadsViewController::heightForRowAtIndexPath(kit::TableView&,
                                                                       kit::IndexPath) {
    return kRowHeight;
}

std::shared_ptr<kit::TableViewCell> DownloadsViewController::cellForRowAtIndexPath(
    kit::TableView& tableView, kit::IndexPath indexPath) {
    const char* nib = rowNibName();
    // The layout's name doubles as the reuse identifier, so rows of different layouts are not
    // mixed.
    auto cell =
        std::dynamic_pointer_cast<DownloadTableViewCell>(tableView.dequeueReusableCellWithIdentifier(nib));
    if (!cell) {
        auto objects = kit::NibRegistry::loadNibNamed(nib);
        if (!objects.empty()) cell = std::dynamic_pointer_cast<DownloadTableViewCell>(objects.front());
    }
    // The table still gets a row when no layout can be loaded. It has no outlets, which is one
    // reason the outlets are checked for null before use.
    if (!cell) {
        KIT_LOG("no row layout named %s", nib);
        return std::make_shared<DownloadTableViewCell>(nib);
    }
    cell->setSelectionStyle(kit::TableViewCellSelectionStyle::none);

    // The index is valid for the copy that numberOfRowsInSection counted, so whoever replaces
    // userDownloads_ must also reload the table, as reloadAll does.
    const kit::Value& record = userDownloads_[std::size_t(indexPath.row)];
    const std::string url = record["URL"].string().value_or("");
    if (cell->urlLabel()) cell->urlLabel()->setText(url);
    if (cell->nameLabel()) cell->nameLabel()->setText(record["Filename"].string().value_or(""));
    const double received = double(recordCount(record["TotalBytes"])) / kBytesPerMegabyte;
    const double expected = double(recordCount(record["FileSize"])) / kBytesPerMegabyte;
    if (cell->bandwidthLabel()) cell->bandwidthLabel()->setText(megabytesText(received));
    if (cell->etaLabel()) cell->etaLabel()->setText(megabytesText(expected));
    cell->setIsFinished(record["Progress"].string() == "Finished");

    // Every live download of the address binds in turn; the last one stays.
    for (const auto& download : manager_->arrDownloads()) {
        // Binding comes after the record's texts because it overwrites the name with the
        // download's title, and the next layout overwrites the figures if the download is running.
        if (download->url().absoluteString() == url) cell->setDownload(download);
    }
    cell->setNeedsLayout();
    return cell;
}

void DownloadsViewController::pauseDownload(const std::shared_ptr<Download>& download) {
    // The record is looked up by file path, not by address, so two records of one address are told
    // apart. Nothing is written when no record has the path.
    if (auto index = DownloadRecords::indexWithPath(download->localFilepath())) {
        DownloadRecords::replace(*index, DownloadRecords::recordOf(*download));
    }
    layoutVisibleRows();
    reloadAll();
}

void DownloadsViewController::resumeDownload(const std::string& url) {
    if (auto index = DownloadRecords::indexWithURL(url)) {
        // The index refers to the stored records, so the record is taken from a fresh read and not
        // from userDownloads_, which may be older.
        const kit::Value record = DownloadRecords::all()[*index];
        const std::string filename = record["Filename"].string().value_or("");
        KIT_LOG("theurl: %s", url.c_str());
        KIT_LOG("destFilename: %s", filename.c_str());
        // The record may have been edited outside the app, and its name decides where the bytes
        // are written.
        auto safeName = safeDownloadFilename(filename);
        auto source = kit::URL::URLWithString(url);
        if (!safeName) {
            KIT_LOG("not resuming %s: \"%s\" is not a file name of Documents", url.c_str(),
                    filename.c_str());
        } else if (!source) {
            KIT_LOG("not resuming \"%s\": not an address", url.c_str());
        } else {
            auto download = Download::downloadWithTitle(documentsDirectory() + "/" + *safeName,
                                                        record["Title"].string().value_or(""),
                                                        *source);
            const std::int64_t total = recordCount(record["TotalBytes"]);
            const std::int64_t fileSize = recordCount(record["FileSize"]);
            // A float holds whole numbers exactly only up to 16777216, so the exact length is also
            // handed over below through setExpectedBytes.
            download->setSize(float(fileSize));
            // 2621440 of 10485760 bytes gives 0.25, and the test for zero avoids a division by
            // zero. With a length of -1 and a count of -3145728 the quotient is 3145728, the plain
            // byte count that the row's layout expects when there is no size.
            download->setProgress(fileSize == 0 ? 0.0f : float(double(total) / double(fileSize)));
            // Without a length the record counts the bytes as negative (progress x size).
            download->setExpectedBytes(fileSize);
            download->setBytesReceived(fileSize < 0 ? -total : total);
            manager_->queueDownload(download);
        }
    }
    reloadAll();
}

void DownloadsViewController::cancelDownload(const std::string& url,
                                             const std::shared_ptr<Download>& requestToCancel) {
    (void)requestToCancel;
    // Only the record goes here; the row stops the download itself after this call returns.
    if (auto index = DownloadRecords::indexWithURL(url)) DownloadRecords::remove(*index);
    reloadAll();
}

void DownloadsViewController::close() {
    // On the pad the toolbar closes its popovers and nothing is dismissed here. On the phone the
    // list dismisses itself even if the toolbar is already gone.
    if (kit::Device::userInterfaceIdiom() == kit::UserInterfaceIdiom::pad) {
        if (auto toolbar = returnViewiPad_.lock()) toolbar->destroyPopovers();
        return;
    }
    if (auto toolbar = returnViewiPhone_.lock()) toolbar->updateDownloadsBadge();
    dismissViewController(true);
}

std::optional<kit::IndexPath> DownloadsViewController::indexPathOfCellWithRequest(
    const Download& download) {
    if (!isViewLoaded()) return std::nullopt;
    auto table = tableView();
    const std::string url = download.url().absoluteString();
    const int rows = table->numberOfRowsInSection(0);
    for (int row = 0; row < rows; ++row) {
        auto cell = std::dynamic_pointer_cast<DownloadTableViewCell>(
            table->cellForRowAtIndexPath(kit::IndexPath::forRow(row, 0)));
        // The match is on the label's text, not on the records, so with two rows of one address
        // the upper one is found. A row the table has no cell for is passed over.
        if (cell && cell->urlLabel() && cell->urlLabel()->text() == url) {
            return kit::IndexPath::forRow(row, 0);
        }
    }
    return std::nullopt;
}

std::shared_ptr<DownloadTableViewCell> DownloadsViewController::cellShowing(const Download& download) {
    auto indexPath = indexPathOfCellWithRequest(download);
    if (!indexPath) return nullptr;
    return std::dynamic_pointer_cast<DownloadTableViewCell>(
        tableView()->cellForRowAtIndexPath(*indexPath));
}

std::string DownloadsViewController::documentsDirectory() {
    return kit::Sandbox::documentsDirectory();
}

void DownloadsViewController::didQueueDownload(const std::shared_ptr<Download>&) {
    reloadAll();
}

void DownloadsViewController::didCancelDownload(const std::shared_ptr<Download>& download) {
    if (auto cell = cellShowing(*download)) cell->setNeedsLayout();
    // The table is refilled from the copy already held; unlike after queueing or finishing, the
    // records are not read again.
    if (isViewLoaded()) tableView()->reloadData();
}

void DownloadsViewController::didErrorDownload(const std::shared_ptr<Download>& download) {
    if (auto cell = cellShowing(*download)) cell->setNeedsLayout();
}

void DownloadsViewController::didFinishDownload(const std::shared_ptr<Download>& download) {
    if (auto cell = cellShowing(*download)) {
        cell->setDownload(download);
        // This flag lasts until the reload below fills the row again, when it is taken from the
        // record's "Progress".
        cell->setIsFinished(true);
    }
    reloadAll();
}

void DownloadsViewController::didUpdateDownload(const std::shared_ptr<Download>& download) {
    // Binding again on each update also reaches a row that was filled before the download went
    // live. It requests a layout, which draws the new figures without reading the records or
    // reloading the table.
    if (auto cell = cellShowing(*download)) cell->setDownload(download);
}

}  // namespace tavrin
