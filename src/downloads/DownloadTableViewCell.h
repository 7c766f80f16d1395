#pragma once

// One row of the downloads list: a download's name, source address, megabytes received and
// expected (or "In Queue", or its error), a progress bar, a pause/resume button and a delete
// button. The row is built from a layout of the nib registry with its eight outlets connected;
// the list fills it from a download record and binds it to the live download of the same address
// while one runs. Each layout derives the row's state from the bound download: running (pause
// button, its figures), or not bound or no longer running (resume button, the record's figures),
// and a finished record shows neither button nor bar. Main thread only.

#include <memory>
#include <string>

#include "downloads/Download.h"
#include "kit/ui/Button.h"
#include "kit/ui/Label.h"
#include "kit/ui/ProgressView.h"
#include "kit/ui/TableViewCell.h"

namespace tavrin {

class DownloadManager;
class DownloadsViewController;

class DownloadTableViewCell : public kit::TableViewCell {
  public:
    // The images of the pause/resume button.
    static constexpr const char* kPauseImage = "download_pause_button.png";
    static constexpr const char* kResumeImage = "download_reload_button.png";

    explicit DownloadTableViewCell(std::string reuseIdentifier = {});
    std::string className() const override { return "DownloadTableViewCell"; }

    // ---- outlets (connected by the row's layout)
    const std::shared_ptr<kit::Label>& nameLabel() const { return nameLabel_; }
    void setNameLabel(std::shared_ptr<kit::Label> label) { nameLabel_ = std::move(label); }
    const std::shared_ptr<kit::Label>& urlLabel() const { return urlLabel_; }
    void setUrlLabel(std::shared_ptr<kit::Label> label) { urlLabel_ = std::move(label); }
    const std::shared_ptr<kit::Label>& bandwidthLabel() const { return bandwidthLabel_; }
    void setBandwidthLabel(std::shared_ptr<kit::Label> label) { bandwidthLabel_ = std::move(label); }
    const std::shared_ptr<kit::Label>& etaLabel() const { return etaLabel_; }
    void setEtaLabel(std::shared_ptr<kit::Label> label) { etaLabel_ = std::move(label); }
    const std::shared_ptr<kit::Label>& errorLabel() const { return errorLabel_; }
    void setErrorLabel(std::shared_ptr<kit::Label> label) { errorLabel_ = std::move(label); }
    const std::shared_ptr<kit::ProgressView>& progressView() const { return progressView_; }
    void setProgressView(std::shared_ptr<kit::ProgressView> bar) { progressView_ = std::move(bar); }
    const std::shared_ptr<kit::Button>& startStopButton() const { return startStopButton_; }
    void setStartStopButton(std::shared_ptr<kit::Button> button) {
        startStopButton_ = std::move(button);
    }
    const std::shared_ptr<kit::Button>& deleteButton() const { return deleteButton_; }
    void setDeleteButton(std::shared_ptr<kit::Button> button) { deleteButton_ = std::move(button); }

    // ---- state
    // The live download shown, or none.
    const std::shared_ptr<Download>& download() const { return download_; }
    // Keeps `download`, shows its title and address, and asks for a new layout.
    void setDownload(std::shared_ptr<Download> download);
    // Whether the row's record says "Finished".
    bool isFinished() const { return isFinished_; }
    void setIsFinished(bool finished) { isFinished_ = finished; }
    // Kept for the layouts' sake; nothing reads them.
    int downloadIndex() const { return downloadIndex_; }
    void setDownloadIndex(int index) { downloadIndex_ = index; }
    float totalprogress() const { return totalprogress_; }
    void setTotalprogress(float progress) { totalprogress_ = progress; }

    // Drops the download, empties the bar and the name and address labels.
    void prepareForReuse() override;
    // Derives the row's state from the bound download (logs its size).
    void layoutSubviews() override;

    // ---- the buttons' actions
    // Pauses the bound running download through the list, else resumes the row's address.
    void startStopDownload();
    // Deletes the row's record through the list and stops the bound download.
    void deleteDownload();

  private:
    // The list whose table holds this row, or none.
    std::shared_ptr<DownloadsViewController> holdingList() const;

    std::shared_ptr<kit::Label> nameLabel_;
    std::shared_ptr<kit::Label> urlLabel_;
    std::shared_ptr<kit::Label> bandwidthLabel_;
    std::shared_ptr<kit::Label> etaLabel_;
    std::shared_ptr<kit::Label> errorLabel_;
    std::shared_ptr<kit::ProgressView> progressView_;
    std::shared_ptr<kit::Button> startStopButton_;
    std::shared_ptr<kit::Button> deleteButton_;
    std::shared_ptr<Download> download_;
    bool isFinished_ = false;
    int downloadIndex_ = 0;
    float totalprogress_ = 0;
};

// "x.xx MB": a count of megabytes as the rows show it (two decimals, rounded half to even).
std::string megabytesText(double megabytes);

}  // namespace tavrin
