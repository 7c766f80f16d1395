#pragma once

// The downloads list: one row per download record (the user default "userDownloads", through
// DownloadRecords) in a section headed "Active", each bound to the live download of its address
// while one runs, with pause/resume and delete. A toolbar makes it from the layout
// "DownloadsViewController" inside a navigation controller titled "Downloads": the pad's toolbar
// keeps one list and shows it in a popover, the phone's makes a new one each time and presents it.
//
// The list hears the download queue as one of its delegates from the time its view loads or
// appears until its view disappears, so that a closed list is neither told nor kept alive by the
// queue. Records are read again on every reload; the list writes them only for a pause (the
// record without "Progress") and a delete; a resume queues a new download, whose record the
// toolbar rewrites. Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "downloads/Download.h"
#include "downloads/DownloadManager.h"
#include "downloads/DownloadManagerDelegate.h"
#include "kit/foundation/Value.h"
#include "kit/ui/BarButtonItem.h"
#include "kit/ui/TableViewController.h"

namespace tavrin {

class BookmarkReturnView;
class DownloadTableViewCell;
class DownloadsReturnView;

class DownloadsViewController : public kit::TableViewController, public DownloadManagerDelegate {
  public:
    // The list's layout.
    static constexpr const char* kNibName = "DownloadsViewController";
    // The rows' layouts: the small phones' and the pad's, and the 375- and 414-point phones'.
    static constexpr const char* kCellNibName = "DownloadTableViewCell";
    static constexpr const char* kBigCellNibName = "DownloadTableViewCellBig";
    static constexpr const char* kXtraBigCellNibName = "DownloadTableViewCellXtraBig";
    // Every row's height.
    static constexpr double kRowHeight = 78;

    // Registers the list's and the rows' layouts (once; a list made by name does it itself).
    static void registerNibs();
    // The row layout for the main screen's width and the system version.
    static const char* rowNibName();

    // A list of the records, driving `manager` (the app's one queue unless a test gives another).
    explicit DownloadsViewController(
        std::shared_ptr<DownloadManager> manager = DownloadManager::sharedDownloadManager());
    std::string className() const override { return "DownloadsViewController"; }

    const std::shared_ptr<DownloadManager>& manager() const { return manager_; }
    // The list's copy of the records, as last read.
    const kit::Value& userDownloads() const { return userDownloads_; }
    // The phone's toolbar, refreshed when the list closes.
    void setReturnViewiPhone(std::weak_ptr<DownloadsReturnView> view) {
        returnViewiPhone_ = std::move(view);
    }
    // The pad's toolbar, whose popovers close with the list.
    void setReturnViewiPad(std::weak_ptr<BookmarkReturnView> view) {
        returnViewiPad_ = std::move(view);
    }
    // The "Done" button (phone only; empty before the view loads and on the pad).
    const std::shared_ptr<kit::BarButtonItem>& doneButton() const { return doneButton_; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    // Reads the records again.
    void reloadDownloads();

    // ---- the table
    int numberOfSectionsInTableView(kit::TableView& tableView) override;
    int numberOfRowsInSection(kit::TableView& tableView, int section) override;
    std::optional<std::string> titleForHeaderInSection(kit::TableView& tableView,
                                                       int section) override;
    std::optional<double> heightForRowAtIndexPath(kit::TableView& tableView,
                                                  kit::IndexPath indexPath) override;
    std::shared_ptr<kit::TableViewCell> cellForRowAtIndexPath(kit::TableView& tableView,
                                                              kit::IndexPath indexPath) override;

    // ---- the rows' actions
    // Rewrites the download's record without "Progress" (the queue is stopped by the caller).
    void pauseDownload(const std::shared_ptr<Download>& download);
    // Queues a new download from the first record of `url`, to continue where it stopped.
    void resumeDownload(const std::string& url);
    // Removes the first record of `url`; `requestToCancel` is the caller's to stop.
    void cancelDownload(const std::string& url, const std::shared_ptr<Download>& requestToCancel);
    // Closes the list: the pad's popovers, or the phone's badge and the presentation.
    void close();

    // The first row on screen that shows the download's address.
    std::optional<kit::IndexPath> indexPathOfCellWithRequest(const Download& download);
    // The user's Documents folder.
    static std::string documentsDirectory();

    // ---- the queue
    void didQueueDownload(const std::shared_ptr<Download>& download) override;
    void didCancelDownload(const std::shared_ptr<Download>& download) override;
    void didFinishDownload(const std::shared_ptr<Download>& download) override;
    void didUpdateDownload(const std::shared_ptr<Download>& download) override;
    void didErrorDownload(const std::shared_ptr<Download>& download) override;

  private:
    std::shared_ptr<DownloadsViewController> self();
    // Starts hearing the queue (once).
    void listen();
    // Reads the records and reloads the table.
    void reloadAll();
    // Asks every row on screen for a new layout.
    void layoutVisibleRows();
    // The row on screen that shows `download`, as a row of this list.
    std::shared_ptr<DownloadTableViewCell> cellShowing(const Download& download);

    std::shared_ptr<DownloadManager> manager_;
    kit::Value userDownloads_ = kit::Value::array();
    std::weak_ptr<DownloadsReturnView> returnViewiPhone_;
    std::weak_ptr<BookmarkReturnView> returnViewiPad_;
    std::shared_ptr<kit::BarButtonItem> doneButton_;
};

}  // namespace tavrin
