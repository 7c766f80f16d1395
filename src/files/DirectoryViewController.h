#pragma once

// DirectoryViewController: the file manager's screen, one instance per listed directory under
// Documents. It lists the directory's entries as the kit's listing gives them (hidden entries
// too, folders and files mixed), opens a folder by pushing a new instance, and offers per file a
// sheet chosen by its kind (delete, "Open in...", "Play Media", "Extract Audio (MP3)", rename);
// for the directory a new folder and, in the editing mode, a multiple selection that can be
// deleted or moved to any folder under Documents. Names typed for a new folder or a rename must
// be one path component, so that nothing it does reaches outside Documents; folders are entered
// and walked without following symbolic links, for the same reason.
//
// It is presented by the browser's toolbars inside a navigation controller (a popover on the
// pad, modally on the phone), which set the directory, the container (`returnView`) and, on the
// pad, the toolbar that owns the popover (`returnViewiPad`). "Play Media" makes the movie player
// through the factory the app installs. "Extract Audio (MP3)" runs the extraction on a thread of
// its own while a 2-second timer shows its progress; the thread's end message completes the job
// on screen. Main thread only, apart from that job.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "files/MP3Extraction.h"
#include "kit/foundation/ObserverToken.h"
#include "kit/foundation/URL.h"
#include "kit/ui/DocumentInteractionController.h"
#include "kit/ui/TableViewController.h"

namespace kit {
class ActionSheet;
class AlertView;
class BarButtonItem;
class ProgressAlert;
class TextField;
class Timer;
}  // namespace kit

namespace tavrin {

class BookmarkReturnView;
class FileManagerReturnView;

// What "Play Media" asks of the movie player: the file, no stream connection, the 30-second
// forward button enabled, and no return view.
struct MoviePlayerRequest {
    kit::URL url;
    bool jumpForwardEnabled = true;
};

class DirectoryViewController : public kit::TableViewController,
                                public kit::DocumentInteractionControllerDelegate {
  public:
    static constexpr const char* kNibName = "DirectoryViewController";
    // Makes the movie player for a request (the app installs it); none: "Play Media" does nothing.
    using MoviePlayerFactory =
        std::function<std::shared_ptr<kit::ViewController>(const MoviePlayerRequest&)>;
    static void setMoviePlayerFactory(MoviePlayerFactory factory);

    // Registers the screen's builder under kNibName (done by the first instance too).
    static void registerNib();

    DirectoryViewController();
    ~DirectoryViewController() override;
    std::string className() const override { return "DirectoryViewController"; }

    // ---- set by the creator, in this order
    // Stores the path, reads the entries and titles the screen with the path's last component.
    void setDirectoryPath(const std::string& path);
    const std::string& directoryPath() const { return directoryPath_; }
    void setReturnView(std::weak_ptr<FileManagerReturnView> view) { returnView_ = std::move(view); }
    void setReturnViewiPad(std::weak_ptr<BookmarkReturnView> view) {
        returnViewiPad_ = std::move(view);
    }

    // ---- the entries
    // Re-reads the entries of the directory (none when it cannot be read).
    void loadDirectoryContents();
    const std::vector<std::string>& directoryContents() const { return directoryContents_; }
    std::string fileNameAtIndex(int index) const;
    // True when the entry is a directory (a symbolic link is not entered).
    bool fileAtIndexIsFolder(int index) const;
    // "%@ MB - %@": the size in megabytes ("##0.00") and the medium modification date.
    std::string fileAttributesAtIndex(int index) const;
    // The image name of the entry's row.
    std::string fileIconAtIndex(int index) const;

    const std::vector<std::string>& selectedItems() const { return selectedItems_; }
    const std::vector<std::string>& directoryItems() const { return directoryItems_; }
    const std::string& selectedFilename() const { return selectedFilename_; }
    bool isPlayingAudio() const { return isPlayingAudio_; }
    std::shared_ptr<kit::ActionSheet> actionSheet() const { return actionSheet_; }
    std::shared_ptr<kit::AlertView> passwordAlert() const { return passwordAlert_; }
    std::shared_ptr<kit::TextField> filenameField() const { return filenameField_; }
    std::shared_ptr<kit::BarButtonItem> doneButton() const { return doneButton_; }
    std::shared_ptr<kit::DocumentInteractionController> docInteractionController() const {
        return docInteractionController_;
    }
    std::shared_ptr<kit::ProgressAlert> downloadProgressAlert() const {
        return downloadProgressAlert_;
    }
    std::shared_ptr<kit::Timer> timer() const { return timer_; }

    // ---- actions
    void showAddOptions();
    void moveItemTouched();
    void deleteItemTouched();
    void editButtonPushed();
    void createNewDirectory();
    void displayDirectoryBox();
    void displayRenameBox();
    void deleteFilesFromDirectory(int buttonIndex);
    void moveFileToDirectory(int buttonIndex);
    void setupDocumentControllerWithURL(const kit::URL& url);
    void openIn();
    void playMedia();
    // Closes the whole screen: the pad's popover goes; on the phone a dismissal, then the
    // container's pages are laid out again.
    void close();
    void appOpening();
    void appClosing();
    // The file sheets' and the directory sheets' answers.
    void actionSheetDidDismissWithButtonIndex(kit::ActionSheet& sheet, int buttonIndex);

    // ---- the toolbar
    std::vector<std::shared_ptr<kit::BarButtonItem>> createToolbarButtonArray();
    void addToolbar();
    void removeToolbar();
    void scrollToIndexPath(kit::IndexPath indexPath);
    std::shared_ptr<kit::BarButtonItem> editButton() const { return editButton_; }

    // ---- MP3 extraction
    // Starts the job for `selectedFilename`: progress alert, idle timer off, timer, thread.
    void extractAudio();
    void createProgressionAlertWithMessage(const std::string& message);
    void updateProgress();

    // ---- the table
    int numberOfRowsInSection(kit::TableView& tableView, int section) override;
    std::shared_ptr<kit::TableViewCell> cellForRowAtIndexPath(kit::TableView& tableView,
                                                              kit::IndexPath indexPath) override;
    std::optional<double> heightForRowAtIndexPath(kit::TableView& tableView,
                                                  kit::IndexPath indexPath) override;
    void didSelectRowAtIndexPath(kit::TableView& tableView, kit::IndexPath indexPath) override;
    kit::TableViewCellEditingStyle editingStyleForRowAtIndexPath(kit::TableView& tableView,
                                                                 kit::IndexPath indexPath) override;
    void commitEditingStyle(kit::TableView& tableView, kit::TableViewCellEditingStyle style,
                            kit::IndexPath indexPath) override;
    bool answersCommitEditingStyle() const override { return true; }

    // ---- document interaction
    std::shared_ptr<kit::ViewController> documentInteractionControllerViewControllerForPreview(
        kit::DocumentInteractionController& controller) override;
    void documentInteractionControllerDidEndPreview(
        kit::DocumentInteractionController& controller) override;

    // ---- lifecycle
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    unsigned supportedInterfaceOrientations() const override;
    bool shouldAutorotateToInterfaceOrientation(kit::InterfaceOrientation o) const override;

  private:
    std::shared_ptr<DirectoryViewController> self();
    std::string pathOf(const std::string& name) const;
    void reload();
    // Shows the toolbar's sheet (Add, Move, Delete) from the navigation controller's toolbar.
    void showSheetFromToolbar();
    std::shared_ptr<kit::ActionSheet> makeSheet(const std::string& title,
                                                std::optional<std::string> cancel,
                                                std::optional<std::string> destructive,
                                                std::vector<std::string> others);
    void showError(const std::string& title, const std::string& message);
    // Makes the text-input alert (not yet shown) and its field, with the traits both share.
    std::shared_ptr<kit::TextField> makeTextInputAlert(const std::string& title,
                                                       const std::string& message);
    void textInputDidEnd(kit::AlertView& alert, int buttonIndex);
    // The job thread's entry: the job, then its end message to the main thread.
    static void extractAudioThreadMP3(const std::weak_ptr<DirectoryViewController>& screen,
                                      const std::string& source,
                                      const std::shared_ptr<MP3ExtractionState>& state);
    void extractionDidEnd(const MP3ExtractionResult& result);

    std::string directoryPath_;
    std::vector<std::string> directoryContents_;
    std::weak_ptr<FileManagerReturnView> returnView_;
    std::weak_ptr<BookmarkReturnView> returnViewiPad_;
    std::vector<std::string> selectedItems_;
    std::vector<std::string> directoryItems_;
    std::shared_ptr<kit::AlertView> passwordAlert_;
    std::shared_ptr<kit::TextField> filenameField_;
    std::shared_ptr<kit::DocumentInteractionController> docInteractionController_;
    std::string selectedFilename_;
    bool isPlayingAudio_ = false;
    std::shared_ptr<kit::Timer> timer_;
    std::shared_ptr<kit::ProgressAlert> downloadProgressAlert_;
    std::shared_ptr<std::atomic<float>> progress_;
    std::shared_ptr<kit::BarButtonItem> doneButton_;
    std::shared_ptr<kit::BarButtonItem> editButton_;
    std::shared_ptr<kit::ActionSheet> actionSheet_;
    std::shared_ptr<kit::ActionSheet> toolbarSheet_;
    kit::ObserverToken openingObserver_;
    kit::ObserverToken closingObserver_;
};

}  // namespace tavrin
