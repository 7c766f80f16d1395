/*
 * Draws one row from two sources: the texts the list writes from a stored record, and the figures
 * of a bound download, which replace them while it runs. setDownload binds a download and requests
 * a layout; layoutSubviews then works out the figures, the button image and the bar from it. The
 * button actions find the list through the table, let it change the record first, and then stop
 * the download through a manager.
 */
#include "downloads/DownloadTableViewCell.h"

#include "downloads/DownloadManager.h"
#include "downloads/DownloadsViewController.h"
#include "kit/foundation/Log.h"
#include "kit/ui/Image.h"
#include "kit/ui/NumberFormatter.h"
#include "kit/ui/TableView.h"
#include "kit/ui/UIThread.h"

namespace tavrin {

namespace {

constexpr float kBytesPerMegabyte = 1048576.0f;

}  // namespace

std::string megabytesText(double megabytes) {
    KIT_UI_ASSERT_MAIN_THREAD();
    // One formatter is built at the first call and shared by the later ones, so callers must stay
    // on the main thread. 2.5 gives "2.50 MB".
    static kit::NumberFormatter formatter = [] {
        kit::NumberFormatter f;
        f.setNumberStyle(kit::NumberFormatter::Style::Decimal);
        f.setPositiveFormat("##0.00");
        return f;
    }();
    return formatter.stringFromNumber(megabytes) + " MB";
}

DownloadTableViewCell::DownloadTableViewCell(std::string reuseIdentifier)
    : kit::TableViewCell(kit::TableViewCellStyle::defaultStyle, std::move(reuseIdentifier)) {}

void DownloadTableViewCell::setDownload(std::shared_ptr<Download> download) {
    KIT_UI_ASSERT_MAIN_THREAD();
    download_ = std::move(download);
    if (download_) {
        if (nameLabel_) nameLabel_->setText(download_->title());
        if (urlLabel_) urlLabel_->setText(download_->url().absoluteString());
    }
    setNeedsLayout();
}

void DownloadTableViewCell::prepareForReuse() {
    kit::TableViewCell::prepareForReuse();
    // The list binds a download only when a live one has the row's address, so a reused row that
    // kept its old download would show those figures under another address.
    download_.reset();
    if (progressView_) progressView_->setProgress(0);
    if (nameLabel_) nameLabel_->setText("");
    if (urlLabel_) urlLabel_->setText("");
}

void DownloadTableViewCell::layoutSubviews() {
    kit::TableViewCell::layoutSubviews();
    const float size = download_ ? download_->size() : 0;
    const float progress = download_ ? download_->progress() : 0;
    KIT_LOG("download size: %f", double(size));

    // (32-bit, as the figures of a running download always were)
    const float done = size * progress / kBytesPerMegabyte;
    const float total = size / kBytesPerMegabyte;
    if (urlLabel_) urlLabel_->setHidden(false);
    if (errorLabel_) errorLabel_->setHidden(true);
    bool showsError = false;

    const char* image = kResumeImage;
    // Without a running download neither figure label is touched, so the record's figures written
    // by the list stay in place.
    if (download_ && download_->isExecuting()) {
        image = kPauseImage;
        const std::string& error = download_->errorMsg();
        std::string bandwidth;
        // With 10485760 bytes expected and a progress of 0.25, the labels read "2.50 MB" and
        // "10.00 MB".
        if (size > 0 && error.empty()) {
            bandwidth = megabytesText(done);
            if (etaLabel_) etaLabel_->setText(megabytesText(total));
        } else {
            if (progress > 0) {
                // Without a size the progress counts bytes.
                bandwidth = megabytesText(progress / kBytesPerMegabyte);
            } else if (error.empty()) {
                bandwidth = "In Queue";
            } else {
                showsError = true;
                if (urlLabel_) urlLabel_->setHidden(true);
                if (errorLabel_) {
                    errorLabel_->setHidden(false);
                    errorLabel_->setText(error);
                }
            }
            if (etaLabel_) etaLabel_->setText("");
        }
        if (!showsError && bandwidthLabel_) bandwidthLabel_->setText(bandwidth);
    }
    if (startStopButton_) {
        startStopButton_->setImage(kit::Image::named(image), kit::ControlState::normal);
        startStopButton_->setHidden(isFinished_);
    }
    if (progressView_) {
        progressView_->setHidden(isFinished_);
        progressView_->setProgress(showsError ? 0 : progress);
    }
}

std::shared_ptr<DownloadsViewController> DownloadTableViewCell::holdingList() const {
    auto table = tableView();
    if (!table) return nullptr;
    // The row stores no pointer to its list; a data source of another type gives null here, just
    // as having no table does.
    return std::dynamic_pointer_cast<DownloadsViewController>(table->dataSource());
}

void DownloadTableViewCell::startStopDownload() {
    auto list = holdingList();
    if (!list) return;
    // (the list reloads its table, which may hand this row out again: keep what it shows)
    auto keepAlive = shared();
    auto download = download_;
    if (download && download->isExecuting()) {
        // The record is rewritten before the download is stopped. The reload in between may run
        // prepareForReuse on this row and clear download_, hence the local copy.
        list->pauseDownload(download);
        list->manager()->stopDownload(download);
    } else {
        list->resumeDownload(urlLabel_ ? urlLabel_->text() : "");
    }
}

void DownloadTableViewCell::deleteDownload() {
    auto list = holdingList();
    auto keepAlive = shared();
    auto download = download_;
    if (list) list->cancelDownload(urlLabel_ ? urlLabel_->text() : "", download);
    if (!download) return;
    // A row that finds no list still gets its download stopped, through the app's shared manager.
    auto manager = list ? list->manager() : DownloadManager::sharedDownloadManager();
    manager->stopDownload(download);
}

}  // namespace tavrin
