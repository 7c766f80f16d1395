#include "files/DirectoryViewController.h"

#include <algorithm>
#include <cstdio>

#include "files/FileKinds.h"
#include "files/FileManagerNames.h"
#include "files/FileManagerReturnView.h"
#include "kit/device/Application.h"
#include "kit/device/Device.h"
#include "kit/foundation/DateFormatter.h"
#include "kit/foundation/FileManager.h"
#include "kit/foundation/Localization.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/Queue.h"
#include "kit/foundation/Sandbox.h"
#include "kit/foundation/Strings.h"
#include "kit/foundation/Thread.h"
#include "kit/foundation/Timer.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/ui/ActionSheet.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/BarButtonItem.h"
#include "kit/ui/Color.h"
#include "kit/ui/DeviceProfile.h"
#include "kit/ui/Font.h"
#include "kit/ui/Image.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/NavigationItem.h"
#include "kit/ui/NibRegistry.h"
#include "kit/ui/NumberFormatter.h"
#include "kit/ui/ProgressAlert.h"
#include "kit/ui/TableView.h"
#include "kit/ui/TableViewCell.h"
#include "kit/ui/TextField.h"
#include "kit/ui/Toolbar.h"
#include "settings/BookmarkReturnView.h"
#include "settings/UserDefaultKeys.h"

namespace tavrin {

namespace {

constexpr const char* kCellIdentifier = "DirectoryViewCell";
constexpr const char* kMoveSheetTitle = "Move Selected File(s)";
constexpr const char* kExtractTitle = "Extract Audio (MP3)";
constexpr const char* kProgressTitle = "Converting...";

DirectoryViewController::MoviePlayerFactory& moviePlayerFactory() {
    static DirectoryViewController::MoviePlayerFactory factory;
    return factory;
}

// A name typed for a new folder or a rename must stay one entry of the listed directory.
bool isSingleComponentName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

// A directory itself, never a link to one.
bool isDirectoryNoFollow(const std::string& path) {
    auto attributes = kit::FileManager::defaultManager()->attributesOfItemAtPath(path);
    return attributes && attributes->type == kit::FileType::directory;
}

std::string quoted(const char* format, const std::string& name) {
    std::string text = format;
    auto at = text.find("%@");
    if (at != std::string::npos)
        text.replace(at, 2, name);
    return text;
}

}  // namespace

void DirectoryViewController::setMoviePlayerFactory(MoviePlayerFactory factory) {
    moviePlayerFactory() = std::move(factory);
}

void DirectoryViewController::registerNib() {
    kit::NibRegistry::registerNib(kNibName, [](kit::ViewController& owner) {
        auto table = std::make_shared<kit::TableView>(kit::ui::screenBounds());
        table->setAutoresizingMask(kit::Autoresizing::flexibleWidth |
                                   kit::Autoresizing::flexibleHeight);
        if (auto screen = dynamic_cast<DirectoryViewController*>(&owner))
            screen->setTableView(table);
        return table;
    });
}

DirectoryViewController::DirectoryViewController()
    : kit::TableViewController(kit::TableViewStyle::plain, kNibName) {
    if (!kit::NibRegistry::hasNib(kNibName))
        registerNib();
}

DirectoryViewController::~DirectoryViewController() {
    if (timer_)
        timer_->invalidate();
}

std::shared_ptr<DirectoryViewController> DirectoryViewController::self() {
    return std::static_pointer_cast<DirectoryViewController>(shared());
}

std::string DirectoryViewController::pathOf(const std::string& name) const {
    return directoryPath_ + "/" + name;
}

void DirectoryViewController::reload() {
    if (isViewLoaded())
        tableView()->reloadData();
}

// ---- the entries

void DirectoryViewController::setDirectoryPath(const std::string& path) {
    directoryPath_ = path;
    loadDirectoryContents();
    setTitle(lastPathComponent(path));
}

void DirectoryViewController::loadDirectoryContents() {
    auto contents = kit::FileManager::defaultManager()->contentsOfDirectoryAtPath(directoryPath_);
    directoryContents_ = contents ? std::move(*contents) : std::vector<std::string>{};
}

std::string DirectoryViewController::fileNameAtIndex(int index) const {
    if (index < 0 || index >= static_cast<int>(directoryContents_.size()))
        return {};
    return lastPathComponent(directoryContents_[static_cast<std::size_t>(index)]);
}

bool DirectoryViewController::fileAtIndexIsFolder(int index) const {
    if (index < 0 || index >= static_cast<int>(directoryContents_.size()))
        return false;
    return isDirectoryNoFollow(pathOf(directoryContents_[static_cast<std::size_t>(index)]));
}

std::string DirectoryViewController::fileAttributesAtIndex(int index) const {
    if (index < 0 || index >= static_cast<int>(directoryContents_.size()))
        return {};
    auto attributes = kit::FileManager::defaultManager()->attributesOfItemAtPath(
        pathOf(directoryContents_[static_cast<std::size_t>(index)]));
    if (!attributes)
        return {};
    float megabytes = static_cast<float>(attributes->size) / 1048576.0f;
    kit::NumberFormatter numbers;
    numbers.setNumberStyle(kit::NumberFormatter::Style::Decimal);
    numbers.setPositiveFormat("##0.00");
    kit::DateFormatter dates;
    dates.setDateStyle(kit::DateFormatter::Style::medium);
    dates.setTimeStyle(kit::DateFormatter::Style::none);
    return numbers.stringFromNumber(megabytes) + " MB - " +
           dates.stringFromDate(attributes->modificationDate);
}

std::string DirectoryViewController::fileIconAtIndex(int index) const {
    if (fileAtIndexIsFolder(index))
        return "folder.png";
    return fileIconForName(fileNameAtIndex(index));
}

// ---- the table

int DirectoryViewController::numberOfRowsInSection(kit::TableView&, int) {
    return static_cast<int>(directoryContents_.size());
}

std::shared_ptr<kit::TableViewCell> DirectoryViewController::cellForRowAtIndexPath(
    kit::TableView& tableView, kit::IndexPath indexPath) {
    auto cell = tableView.dequeueReusableCellWithIdentifier(kCellIdentifier);
    if (!cell)
        cell = std::make_shared<kit::TableViewCell>(kit::TableViewCellStyle::subtitle,
                                                    kCellIdentifier);
    int row = indexPath.row;
    std::string name = fileNameAtIndex(row);
    cell->textLabel()->setText(name);
    if (auto font = kit::Font::withName("HelveticaNeue", 15))
        cell->textLabel()->setFont(*font);
    cell->textLabel()->setNumberOfLines(0);
    cell->textLabel()->setLineBreakMode(kit::LineBreakMode::charWrap);
    if (!fileAtIndexIsFolder(row)) {
        cell->detailTextLabel()->setText(fileAttributesAtIndex(row));
        if (auto font = kit::Font::withName("HelveticaNeue", 10))
            cell->detailTextLabel()->setFont(*font);
    } else {
        cell->detailTextLabel()->setText("");
    }
    cell->setShouldIndentWhileEditing(false);
    if (isEditing()) {
        cell->setAccessoryType(kit::TableViewCellAccessoryType::none);
        cell->setSelectionStyle(kit::TableViewCellSelectionStyle::none);
        bool picked =
            std::find(selectedItems_.begin(), selectedItems_.end(), name) != selectedItems_.end();
        cell->imageView()->setImage(kit::Image::named(picked ? "request_approve.png"
                                                             : "NotSelected.png"));
    } else {
        cell->imageView()->setImage(kit::Image::named(fileIconAtIndex(row)));
        cell->setAccessoryType(kit::TableViewCellAccessoryType::disclosureIndicator);
        cell->setSelectionStyle(kit::TableViewCellSelectionStyle::blue);
    }
    return cell;
}

std::optional<double> DirectoryViewController::heightForRowAtIndexPath(kit::TableView&,
                                                                       kit::IndexPath indexPath) {
    auto font = kit::Font::withName("HelveticaNeue-Bold", 20);
    double h = font ? font->sizeOfText(fileNameAtIndex(indexPath.row), {300, 5000},
                                       kit::LineBreakMode::wordWrap)
                          .height
                    : 0;
    return h + 10 < 44 ? 59 : h + 15;
}

kit::TableViewCellEditingStyle DirectoryViewController::editingStyleForRowAtIndexPath(
    kit::TableView&, kit::IndexPath) {
    return kit::TableViewCellEditingStyle::none;
}

void DirectoryViewController::didSelectRowAtIndexPath(kit::TableView& tableView,
                                                      kit::IndexPath indexPath) {
    std::string name = fileNameAtIndex(indexPath.row);
    if (isEditing()) {
        auto found = std::find(selectedItems_.begin(), selectedItems_.end(), name);
        bool picked = found == selectedItems_.end();
        if (picked)
            selectedItems_.push_back(name);
        else
            selectedItems_.erase(found);
        if (auto cell = tableView.cellForRowAtIndexPath(indexPath))
            cell->imageView()->setImage(
                kit::Image::named(picked ? "request_approve.png" : "NotSelected.png"));
        return;
    }
    std::string path = pathOf(name);
    if (isDirectoryNoFollow(path)) {
        auto next = std::make_shared<DirectoryViewController>();
        next->setDirectoryPath(path);
        next->setReturnViewiPad(returnViewiPad_);
        next->setReturnView(returnView_);
        if (auto navigation = navigationController())
            navigation->pushViewController(next, true);
        return;
    }
    tableView.deselectRowAtIndexPath(indexPath, true);
    std::vector<std::string> others;
    switch (fileKindForName(name)) {
        case FileKind::mp4Video:
            others = {"Open in...", "Play Media", kExtractTitle, "Rename File"};
            break;
        case FileKind::playableMedia:
            others = {"Open in...", "Play Media", "Rename File"};
            break;
        case FileKind::other:
            others = {"Open in...", "Rename File"};
            break;
    }
    selectedFilename_ = path;
    actionSheet_ = makeSheet("", kit::localized("Cancel"), std::string("Delete File"), others);
    actionSheet_->showInView(this->tableView());
}

void DirectoryViewController::commitEditingStyle(kit::TableView& tableView,
                                                 kit::TableViewCellEditingStyle style,
                                                 kit::IndexPath indexPath) {
    if (style != kit::TableViewCellEditingStyle::deleteStyle)
        return;
    std::string name = fileNameAtIndex(indexPath.row);
    std::string path = pathOf(name);
    auto files = kit::FileManager::defaultManager();
    if (!files->isWritableFileAtPath(path)) {
        showError("Not permitted:", quoted("Cannot delete %@", name));
        return;
    }
    kit::Error error("", 0);
    if (!files->removeItemAtPath(path, &error)) {
        std::string message = quoted("Cannot delete %@, %@", name);
        auto at = message.find("%@");
        message.replace(at, 2, error.localizedDescription());
        showError("Can't delete:", message);
        return;
    }
    directoryContents_.erase(directoryContents_.begin() + indexPath.row);
    tableView.deleteRowsAtIndexPaths({indexPath}, kit::TableViewRowAnimation::fade);
}

// ---- sheets and alerts

std::shared_ptr<kit::ActionSheet> DirectoryViewController::makeSheet(
    const std::string& title, std::optional<std::string> cancel,
    std::optional<std::string> destructive, std::vector<std::string> others) {
    std::weak_ptr<DirectoryViewController> weak = self();
    kit::ActionSheet::Delegate delegate;
    delegate.didDismissWithButtonIndex = [weak](kit::ActionSheet& sheet, int index) {
        if (auto screen = weak.lock())
            screen->actionSheetDidDismissWithButtonIndex(sheet, index);
    };
    return std::make_shared<kit::ActionSheet>(title, delegate, std::move(cancel),
                                              std::move(destructive), std::move(others));
}

void DirectoryViewController::showError(const std::string& title, const std::string& message) {
    auto alert = std::make_shared<kit::AlertView>(title, message, kit::AlertView::Delegate{},
                                                  std::string("OK"));
    alert->show();
}

void DirectoryViewController::actionSheetDidDismissWithButtonIndex(kit::ActionSheet& sheet,
                                                                   int buttonIndex) {
    std::string button = sheet.buttonTitleAtIndex(buttonIndex);
    if (button == "Cancel" || button == kit::localized("Cancel"))
        return;
    if (button == "New Directory")
        return createNewDirectory();
    if (kit::containsCaseInsensitive(sheet.title(), kMoveSheetTitle))
        return moveFileToDirectory(buttonIndex);
    if (button == "Delete Selected File(s)")
        return deleteFilesFromDirectory(buttonIndex);
    if (button == "Delete File") {
        kit::Error error("", 0);
        if (!kit::FileManager::defaultManager()->removeItemAtPath(selectedFilename_, &error))
            showError("Delete Error", error.localizedDescription());
        loadDirectoryContents();
        reload();
        return;
    }
    if (button == "Open in...")
        return openIn();
    if (button == "Rename File")
        return displayRenameBox();
    if (buttonIndex == 3)
        return extractAudio();
    if (buttonIndex == 2)
        return playMedia();
}

void DirectoryViewController::showSheetFromToolbar() {
    auto navigation = navigationController();
    toolbarSheet_->showFromToolbar(navigation ? std::static_pointer_cast<kit::View>(
                                                    navigation->toolbar())
                                              : tableView());
}

void DirectoryViewController::showAddOptions() {
    toolbarSheet_ = makeSheet(quoted("Edit \"%@\"", lastPathComponent(directoryPath_)),
                              std::string("Cancel"), std::nullopt, {"New Directory"});
    showSheetFromToolbar();
}

void DirectoryViewController::deleteItemTouched() {
    toolbarSheet_ = makeSheet(quoted("Edit \"%@\"", lastPathComponent(directoryPath_)),
                              std::nullopt, std::nullopt, {"Delete Selected File(s)"});
    showSheetFromToolbar();
}

void DirectoryViewController::moveItemTouched() {
    directoryItems_.clear();
    std::string documents = kit::Sandbox::documentsDirectory();
    directoryItems_.push_back(documents);
    if (auto subpaths = kit::FileManager::defaultManager()->subpathsOfDirectoryAtPath(documents))
        for (const std::string& relative : *subpaths)
            if (isDirectoryNoFollow(documents + "/" + relative))
                directoryItems_.push_back(documents + "/" + relative);
    std::vector<std::string> titles;
    for (const std::string& destination : directoryItems_)
        titles.push_back(lastPathComponent(destination));
    toolbarSheet_ = makeSheet(
        quoted("Move Selected File(s) from \"%@\" to ", lastPathComponent(directoryPath_)),
        std::nullopt, std::nullopt, titles);
    toolbarSheet_->setCancelButtonIndex(toolbarSheet_->addButtonWithTitle("Cancel"));
    showSheetFromToolbar();
}

void DirectoryViewController::editButtonPushed() {
    selectedItems_.clear();
    if (tableView()->isEditing()) {
        setEditing(false, false);
        editButton_->setTitle("Edit");
    } else {
        setEditing(true, true);
        editButton_->setTitle("Done");
    }
    reload();
}

void DirectoryViewController::deleteFilesFromDirectory(int) {
    if (selectedItems_.empty())
        return;
    auto files = kit::FileManager::defaultManager();
    for (const std::string& name : selectedItems_) {
        kit::Error error("", 0);
        if (!files->removeItemAtPath(pathOf(name), &error)) {
            showError("Delete Error", error.localizedDescription());
            return;
        }
    }
    selectedItems_.clear();
    loadDirectoryContents();
    reload();
}

void DirectoryViewController::moveFileToDirectory(int buttonIndex) {
    if (selectedItems_.empty())
        return;
    if (buttonIndex < 0 || buttonIndex >= static_cast<int>(directoryItems_.size()))
        return;
    const std::string destination = directoryItems_[static_cast<std::size_t>(buttonIndex)];
    auto files = kit::FileManager::defaultManager();
    bool moved = true;
    for (const std::string& name : selectedItems_) {
        kit::Error error("", 0);
        if (!files->moveItemAtPath(pathOf(name), destination + "/" + name, &error)) {
            showError("Move Error", error.localizedDescription());
            moved = false;
            break;
        }
    }
    if (moved) {
        selectedItems_.clear();
        setEditing(false, false);
        editButtonPushed();
        loadDirectoryContents();
    }
    directoryItems_.clear();
    reload();
}

void DirectoryViewController::createNewDirectory() {
    if (!kit::FileManager::defaultManager()->isWritableFileAtPath(directoryPath_)) {
        showError("Not permitted:", "Cannot write to this directory");
        return;
    }
    displayDirectoryBox();
}

std::shared_ptr<kit::TextField> DirectoryViewController::makeTextInputAlert(
    const std::string& title, const std::string& message) {
    std::weak_ptr<DirectoryViewController> weak = self();
    kit::AlertView::Delegate delegate;
    delegate.clickedButtonAtIndex = [weak](kit::AlertView& alert, int index) {
        if (auto screen = weak.lock())
            screen->textInputDidEnd(alert, index);
    };
    passwordAlert_ = std::make_shared<kit::AlertView>(
        title, message, delegate, kit::localized("Cancel"), std::vector<std::string>{"OK"});
    passwordAlert_->setAlertViewStyle(kit::AlertViewStyle::plainTextInput);
    filenameField_ = passwordAlert_->textFieldAtIndex(0);
    filenameField_->setSecureTextEntry(false);
    filenameField_->setKeyboardAppearance(kit::KeyboardAppearance::dark);
    filenameField_->setClearButtonMode(kit::TextFieldViewMode::always);
    return filenameField_;
}

void DirectoryViewController::displayDirectoryBox() {
    auto field = makeTextInputAlert("New Directory", "");
    field->setAutocorrectionType(kit::TextAutocorrection::defaultType);
    field->setAutocapitalizationType(kit::TextAutocapitalization::words);
    field->setReturnKeyType(kit::ReturnKeyType::done);
    passwordAlert_->show();
    field->becomeFirstResponder();
}

void DirectoryViewController::displayRenameBox() {
    auto field = makeTextInputAlert("Rename File", "(eg. myfile.pdf)");
    field->setAutocorrectionType(kit::TextAutocorrection::no);
    field->setText(lastPathComponent(selectedFilename_));
    passwordAlert_->show();
    field->becomeFirstResponder();
}

void DirectoryViewController::textInputDidEnd(kit::AlertView& alert, int buttonIndex) {
    if (buttonIndex == alert.cancelButtonIndex())
        return;
    auto field = alert.textFieldAtIndex(0);
    std::string text = field ? field->text() : std::string();
    if (text.empty())
        return;
    auto files = kit::FileManager::defaultManager();
    if (alert.title() == "New Directory") {
        // A failed creation, a refused name among them, is not reported.
        if (isSingleComponentName(text))
            files->createDirectoryAtPath(pathOf(text), true);
        loadDirectoryContents();
        reload();
        return;
    }
    if (alert.title() == "Rename File") {
        if (!isSingleComponentName(text)) {
            showError("Rename Error", kit::localized("The name is not valid."));
            return;
        }
        kit::Error error("", 0);
        if (!files->moveItemAtPath(selectedFilename_, pathOf(text), &error)) {
            showError("Rename Error", error.localizedDescription());
            return;
        }
        loadDirectoryContents();
        reload();
    }
}

// ---- open in, play

void DirectoryViewController::setupDocumentControllerWithURL(const kit::URL& url) {
    if (!docInteractionController_) {
        docInteractionController_ = kit::DocumentInteractionController::interactionControllerWithURL(url);
        docInteractionController_->setDelegate(
            std::weak_ptr<kit::DocumentInteractionControllerDelegate>(self()));
    } else {
        docInteractionController_->setURL(url);
    }
}

void DirectoryViewController::openIn() {
    setupDocumentControllerWithURL(kit::URL::fileURLWithPath(selectedFilename_));
    if (kit::Device::systemMajorVersion() >= 8) {
        std::weak_ptr<DirectoryViewController> weak = self();
        std::string name = lastPathComponent(selectedFilename_);
        kit::async(kit::mainQueue(), [weak, name] {
            auto screen = weak.lock();
            if (!screen)
                return;
            if (isPreviewableFileName(name))
                screen->docInteractionController_->presentPreviewAnimated(true);
            else
                screen->docInteractionController_->presentOpenInMenuFromBarButtonItem(
                    screen->navigationItem()->rightBarButtonItem(), true);
        });
    } else {
        docInteractionController_->presentOptionsMenuFromBarButtonItem(
            navigationItem()->rightBarButtonItem(), true);
    }
}

std::shared_ptr<kit::ViewController>
DirectoryViewController::documentInteractionControllerViewControllerForPreview(
    kit::DocumentInteractionController&) {
    return shared();
}

void DirectoryViewController::documentInteractionControllerDidEndPreview(
    kit::DocumentInteractionController&) {
    if (kit::ui::isPad())
        close();
}

void DirectoryViewController::playMedia() {
    auto& factory = moviePlayerFactory();
    if (!factory) {
        KIT_LOG("no movie player for %s", selectedFilename_.c_str());
        return;
    }
    if (kit::UserDefaults::standard()->boolForKey(kBackgroundAudioPlaybackKey))
        isPlayingAudio_ = true;
    MoviePlayerRequest request{kit::URL::fileURLWithPath(selectedFilename_), true};
    auto player = factory(request);
    if (!player)
        return;
    if (kit::ui::isPad()) {
        auto navigation = kit::NavigationController::withRootViewController(player);
        navigation->setModalPresentationStyle(kit::ModalPresentationStyle::fullScreen);
        if (kit::Device::systemMajorVersion() >= 8) {
            std::weak_ptr<DirectoryViewController> weak = self();
            kit::async(kit::mainQueue(), [weak, navigation] {
                if (auto screen = weak.lock())
                    screen->presentViewController(navigation, true);
            });
        } else {
            if (auto pad = returnViewiPad_.lock())
                pad->destroyPopovers();
            if (auto container = returnView_.lock())
                if (auto presenter = container->returnViewController())
                    presenter->presentViewController(navigation, true);
        }
        return;
    }
    presentViewController(player, true);
}

void DirectoryViewController::close() {
    if (kit::ui::isPad()) {
        if (auto pad = returnViewiPad_.lock())
            pad->destroyPopovers();
        return;
    }
    std::weak_ptr<FileManagerReturnView> container = returnView_;
    dismissViewController(true, [container] {
        if (auto view = container.lock())
            view->resetChildViewControllers();
    });
}

void DirectoryViewController::appOpening() { KIT_LOG("appOpening"); }

void DirectoryViewController::appClosing() {
    if (!isPlayingAudio_)
        close();
}

// ---- the toolbar

std::vector<std::shared_ptr<kit::BarButtonItem>>
DirectoryViewController::createToolbarButtonArray() {
    std::weak_ptr<DirectoryViewController> weak = self();
    auto act = [weak](void (DirectoryViewController::*method)()) {
        return [weak, method](kit::BarButtonItem&) {
            if (auto screen = weak.lock())
                ((*screen).*method)();
        };
    };
    auto add = kit::BarButtonItem::makeSystem(kit::BarButtonSystemItem::add,
                                              act(&DirectoryViewController::showAddOptions));
    auto move = kit::BarButtonItem::makeSystem(kit::BarButtonSystemItem::organize,
                                               act(&DirectoryViewController::moveItemTouched));
    auto trash = kit::BarButtonItem::makeSystem(kit::BarButtonSystemItem::trash,
                                                act(&DirectoryViewController::deleteItemTouched));
    editButton_ = kit::BarButtonItem::makeTitled("Edit", kit::BarButtonItemStyle::done,
                                                 act(&DirectoryViewController::editButtonPushed));
    return {add,   kit::BarButtonItem::makeFixedSpace(50), move,
            kit::BarButtonItem::makeFixedSpace(50),    trash,
            kit::BarButtonItem::makeFixedSpace(50),    editButton_};
}

void DirectoryViewController::addToolbar() {
    setToolbarItems(createToolbarButtonArray(), true);
    if (auto navigation = navigationController())
        navigation->setToolbarHidden(false, true);
}

void DirectoryViewController::removeToolbar() {
    if (auto navigation = navigationController())
        navigation->setToolbarHidden(true, true);
}

void DirectoryViewController::scrollToIndexPath(kit::IndexPath indexPath) {
    tableView()->scrollToRowAtIndexPath(indexPath, kit::TableViewScrollPosition::top, true);
}

// ---- MP3 extraction

void DirectoryViewController::createProgressionAlertWithMessage(const std::string& message) {
    if (downloadProgressAlert_ && downloadProgressAlert_->isVisible())
        downloadProgressAlert_->dismiss(false);
    // "Close" only takes the alert off the screen: the job goes on.
    downloadProgressAlert_ = std::make_shared<kit::ProgressAlert>(
        message, "Extracting audio from the mp4 video.", std::string("Close"),
        std::vector<std::string>{}, [](kit::ProgressAlert&, int) {});
    downloadProgressAlert_->setMode(kit::ProgressAlertMode::progress);
    downloadProgressAlert_->setBackgroundColor(kit::Color::whiteColor());
    downloadProgressAlert_->setAlpha(1);
}

void DirectoryViewController::extractAudio() {
    if (!claimExtraction()) {
        showError(kExtractTitle, kit::localized("Another extraction is still running."));
        return;
    }
    createProgressionAlertWithMessage(kProgressTitle);
    downloadProgressAlert_->show();
    kit::Application::shared().setIdleTimerDisabled(true);
    auto state = std::make_shared<MP3ExtractionState>();
    progress_ = state->progress;
    // The timer holds the screen until it is invalidated.
    auto screen = self();
    timer_ = kit::Timer::scheduledTimer(2.0, true, [screen](kit::Timer&) {
        screen->updateProgress();
    });
    // The thread holds the screen only weakly: the screen belongs to the main thread, which
    // keeps it (through the timer) until the job's end message has been handled.
    std::weak_ptr<DirectoryViewController> weak = screen;
    std::string source = selectedFilename_;
    startExtractionThread(state, [weak, source, state] {
        extractAudioThreadMP3(weak, source, state);
    });
}

void DirectoryViewController::extractAudioThreadMP3(
    const std::weak_ptr<DirectoryViewController>& screen, const std::string& source,
    const std::shared_ptr<MP3ExtractionState>& state) {
    MP3ExtractionResult result = runMP3Extraction(*state, source);
    std::fflush(stdout);
    bool posted = kit::performOnMainThread(
        [screen, result] {
            if (auto alive = screen.lock())
                alive->extractionDidEnd(result);
            else
                releaseExtraction();
        },
        false);
    if (!posted)
        releaseExtraction();
}

void DirectoryViewController::updateProgress() {
    float progress = progress_ ? progress_->load() : 0.0f;
    if (downloadProgressAlert_) {
        downloadProgressAlert_->setProgress(progress / 100.0);
        downloadProgressAlert_->setTitle(kProgressTitle);
    }
}

// The job's end on screen comes with its thread's message, after the file was closed, so the
// list never shows a file still being written.
void DirectoryViewController::extractionDidEnd(const MP3ExtractionResult& result) {
    releaseExtraction();
    if (progress_)
        progress_->store(0.0f);
    if (timer_) {
        timer_->invalidate();
        timer_.reset();
    }
    if (downloadProgressAlert_ && downloadProgressAlert_->isVisible())
        downloadProgressAlert_->dismiss(true);
    kit::Application::shared().setIdleTimerDisabled(false);
    loadDirectoryContents();
    reload();
    if (result.status != 0)
        showError(kExtractTitle, kit::localized("The audio could not be extracted."));
}

// ---- lifecycle

void DirectoryViewController::viewDidLoad() {
    kit::TableViewController::viewDidLoad();
    selectedItems_.clear();
    directoryItems_.clear();
    tableView()->setAllowsSelectionDuringEditing(true);
    isPlayingAudio_ = false;
    if (kit::ui::isPad() && kit::Device::systemMajorVersion() >= 8)
        setPreferredContentSize({320, 480});
    std::weak_ptr<DirectoryViewController> weak = self();
    doneButton_ = kit::BarButtonItem::makeTitled("Close", kit::BarButtonItemStyle::done,
                                                 [weak](kit::BarButtonItem&) {
                                                     if (auto screen = weak.lock())
                                                         screen->close();
                                                 });
    navigationItem()->setRightBarButtonItem(doneButton_);
    addToolbar();
    auto center = kit::NotificationCenter::defaultCenter();
    openingObserver_ = center->addObserver(kFileManagerAppOpeningNotification, nullptr,
                                           [weak](const kit::Notification&) {
                                               if (auto screen = weak.lock())
                                                   screen->appOpening();
                                           });
    closingObserver_ = center->addObserver(kFileManagerAppClosingNotification, nullptr,
                                           [weak](const kit::Notification&) {
                                               if (auto screen = weak.lock())
                                                   screen->appClosing();
                                           });
}

void DirectoryViewController::viewWillAppear(bool animated) {
    kit::TableViewController::viewWillAppear(animated);
    if (auto navigation = navigationController())
        navigation->setNavigationBarHidden(false, animated);
    loadDirectoryContents();
}

void DirectoryViewController::viewDidAppear(bool animated) {
    kit::TableViewController::viewDidAppear(animated);
    reload();
}

unsigned DirectoryViewController::supportedInterfaceOrientations() const {
    return kit::InterfaceOrientationMask::portrait;
}

bool DirectoryViewController::shouldAutorotateToInterfaceOrientation(
    kit::InterfaceOrientation o) const {
    return o == kit::InterfaceOrientation::portrait;
}

}  // namespace tavrin
