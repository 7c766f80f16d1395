// The file manager on a fresh sandbox's Documents with real files: the listing and its rows, the
// sheets by kind and their answers, delete, move, rename and new folders with their failures,
// "Open in...", "Play Media", closing on both idioms, and the MP3 extraction as the screen runs
// it. The toolbars, the container and the movie player are recording doubles.
#include "files/DirectoryViewController.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <cerrno>

#include "files/FileManagerNames.h"
#include "files/FileManagerReturnView.h"
#include "files/MP3FrameTestSupport.h"
#include "kit/device/Application.h"
#include "kit/device/Device.h"
#include "kit/foundation/FileManager.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/Sandbox.h"
#include "kit/foundation/TemporarySandbox.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/media/AudioFixtureTestSupport.h"
#include "kit/ui/ActionSheet.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/BarButtonItem.h"
#include "kit/ui/Font.h"
#include "kit/ui/Image.h"
#include "kit/ui/KeyWindowTestSupport.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/NavigationItem.h"
#include "kit/ui/ProgressAlert.h"
#include "kit/ui/TableView.h"
#include "kit/ui/TestDriver.h"
#include "kit/ui/TestDriverControls.h"
#include "kit/ui/TextField.h"
#include "kit/ui/Toolbar.h"
#include "settings/BookmarkReturnView.h"
#include "settings/UserDefaultKeys.h"

namespace tavrin {
namespace {

using Strings = std::vector<std::string>;

// The container and the pad's toolbar: what they were asked, and whether the file manager was
// still presented at that moment.
class RecordingHost : public FileManagerReturnView, public BookmarkReturnView {
  public:
    // Samples the presentation state at the moment of the call, not afterwards, so the recorded
    // string tells whether the container was laid out before or after the dismissal ended. It
    // dereferences root, which SetUp must have assigned first.
    void resetChildViewControllers() override {
        events.push_back(root->presentedViewController() ? "reset (screen shown)"
                                                         : "reset (screen gone)");
    }
    std::shared_ptr<kit::ViewController> returnViewController() override { return root; }
    // Records the request and dismisses nothing, so on the pad the file manager is still presented
    // after a close and the tests that go on must dismiss it themselves.
    void destroyPopovers() override { events.push_back("destroyPopovers"); }
    std::shared_ptr<kit::ViewController> root;
    Strings events;
};

// Plays nothing. The tests recognise it by its class name, directly on the phone and as the top of
// a navigation controller on the pad.
class MovieDouble : public kit::ViewController {
  public:
    std::string className() const override { return "MVLCMovieViewController"; }
};

// Records the size of "clip.mp3" at every reload of the list.
class ObservedDirectoryViewController : public DirectoryViewController {
  public:
    // The table asks for its row count when it reloads, which makes this a probe for what the file
    // looked like at that instant. The size is taken before the base class answers; a missing file
    // adds no sample.
    int numberOfRowsInSection(kit::TableView& table, int section) override {
        auto attributes = kit::FileManager::defaultManager()->attributesOfItemAtPath(
            directoryPath() + "/clip.mp3");
        if (attributes)
            mp3SizesAtReload.push_back(attributes->size);
        return DirectoryViewController::numberOfRowsInSection(table, section);
    }
    // Sizes in reload order. The opening of the screen adds samples too, so a test clears the list
    // before the phase it wants to observe.
    std::vector<std::uint64_t> mp3SizesAtReload;
};

// Shared stage for the tests: a sandbox with its own Documents, a host double and a recording
// movie factory. SetUp prepares them, a test writes its files, then open() presents the screen,
// which reads the entries at that point. Helpers such as sheetFor() and rowTexts() act on the
// screen opened last.
class DirectoryViewControllerTest : public kit::test::KeyWindowTest {
  protected:
    // The base class goes first because root, which the host needs, comes from it. The idiom, the
    // ICU locale and the movie factory are process-wide, so they are set here for each test
    // whatever the previous one left behind.
    void SetUp() override {
        kit::test::KeyWindowTest::SetUp();
        kit::Device::setUserInterfaceIdiom(kit::UserInterfaceIdiom::phone);
        UErrorCode status = U_ZERO_ERROR;
        // The detail line is compared as text, such as "1.50 MB - Mar 4, 2026", and both the
        // decimal point and the date order depend on the default locale. The old one is kept so
        // that TearDown can put it back.
        previousLocale_ = icu::Locale::getDefault();
        icu::Locale::setDefault(icu::Locale("en_US"), status);
        documents = kit::Sandbox::documentsDirectory();
        files->createDirectoryAtPath(documents, true);
        host = std::make_shared<RecordingHost>();
        host->root = root;
        // The factory is static and captures this fixture, so it must be uninstalled before the
        // fixture dies. Folding the URL and the forward flag into one string lets a test compare a
        // whole request at once.
        DirectoryViewController::setMoviePlayerFactory([this](const MoviePlayerRequest& request) {
            requests.push_back(request.url.absoluteString() +
                               (request.jumpForwardEnabled ? " forward on" : " forward off"));
            return std::make_shared<MovieDouble>();
        });
    }
    // A job still running comes first: its thread works on files in the sandbox and reports to the
    // main thread, so it has to end before the hooks, the screen and the sandbox go away.
    void TearDown() override {
        if (isExtractionRunning())
            waitForExtractionEnd();
        // The hook is static and the tests' lambdas capture locals and the fixture by reference;
        // left installed, it would be called with dangling references by a later file operation.
        kit::FileManager::setFaultHookForTesting({});
        DirectoryViewController::setMoviePlayerFactory({});
        screen.reset();
        navigation.reset();
        kit::test::KeyWindowTest::TearDown();
        // An extraction switches the idle timer off on the shared application. A test that stops
        // early could leave it off for the next one.
        kit::Application::shared().setIdleTimerDisabled(false);
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(previousLocale_, status);
        // Undoes the background playback setting, which one test leaves switched on after its last
        // round.
        kit::UserDefaults::resetStandardUserDefaults();
    }

    // Fills the file with the letter x. That is enough even for names such as "song.mp3", because
    // the sheet and the icon are chosen by name, not by content. The assertion leaves this helper
    // only; the calling test carries on after a failure.
    void write(const std::string& relative, std::size_t bytes = 10) {
        ASSERT_TRUE(files->createFileAtPath(documents + "/" + relative,
                                            kit::Data(std::vector<std::uint8_t>(bytes, 'x'))));
    }
    // The flag asks for missing parents as well, which calls such as "c/inner" and "Old/Older"
    // rely on.
    void mkdir(const std::string& relative) {
        ASSERT_TRUE(files->createDirectoryAtPath(documents + "/" + relative, true));
    }
    // Writes a real movie, needed wherever audio is to be extracted. The last two fixture values
    // are the length in seconds and whether there is an audio track: {44100, 2, 2, false} is a
    // two-second clip without sound.
    void makeClip(const std::string& relative, kit::test::ToneFixture fixture = {44100, 2, 3, true}) {
        std::string error;
        ASSERT_TRUE(kit::test::writeToneMP4(documents + "/" + relative, fixture, error)) << error;
    }

    // Opens the file manager on `path` as the phone's toolbar does.
    template <typename Screen = DirectoryViewController>
    std::shared_ptr<Screen> open(const std::string& path) {
        // The screen gets its navigation controller before its path, and the title set here is
        // then replaced by setDirectoryPath() with the last path component, so Documents opens as
        // "Documents" and not as "File Manager".
        auto made = std::make_shared<Screen>();
        navigation = kit::NavigationController::withRootViewController(made);
        made->setTitle("File Manager");
        made->setDirectoryPath(path);
        made->setReturnView(host);
        // The popover's owner exists on the pad only. The idiom is read here, so a test that
        // switches it must do so before opening the screen.
        if (kit::Device::userInterfaceIdiom() == kit::UserInterfaceIdiom::pad)
            made->setReturnViewiPad(host);
        root->presentViewController(navigation, false);
        kit::test::settle();
        screen = made;
        return made;
    }
    kit::TableView& table() { return *screen->tableView(); }
    // The count comes from the table and the names from the screen's stored entries, not from the
    // disk. After a deletion without a reload the deleted name is therefore still returned, which
    // one test relies on.
    Strings rowTexts() {
        Strings texts;
        for (int i = 0; i < table().numberOfRowsInSection(0); ++i)
            texts.push_back(screen->fileNameAtIndex(i));
        return texts;
    }
    bool listed(const std::string& name) {
        Strings rows = rowTexts();
        return std::find(rows.begin(), rows.end(), name) != rows.end();
    }
    // Gives -1 for an unknown name, and callers pass the result straight on as a row, so they ask
    // for names they have created and that were there when the entries were last read.
    int rowOf(const std::string& name) {
        for (int i = 0; i < static_cast<int>(screen->directoryContents().size()); ++i)
            if (screen->fileNameAtIndex(i) == name)
                return i;
        return -1;
    }
    // Taps a file's row and answers its sheet with `button`.
    void sheetFor(const std::string& name, const std::string& button) {
        // Each step asserts because the next needs its result: no row means no sheet, and no sheet
        // means no button. A failed assertion returns from this helper, not from the test.
        ASSERT_TRUE(kit::test::selectRowWithText(table(), name)) << name;
        ASSERT_TRUE(kit::test::topActionSheet()) << "no sheet for " << name;
        ASSERT_TRUE(kit::test::tapSheetButton(button)) << button;
        kit::test::wait(0.5);  // the sheet's dismissal
        kit::test::wait(0.5);  // and what its answer presents
    }
    void tapToolbarItem(kit::BarButtonSystemItem item) {
        // The first item of that kind gets the tap and ends the function, so the failure below is
        // reached when the loop found none.
        for (auto& i : navigation->toolbar()->items())
            if (i->systemItem() == item)
                return i->sendAction();
        FAIL() << "no such toolbar item";
    }
    Strings sheetButtons() {
        Strings titles;
        auto sheet = kit::test::topActionSheet();
        // Testing the sheet inside the loop condition makes a missing sheet yield an empty list
        // instead of a null dereference.
        for (int i = 0; sheet && i < sheet->numberOfButtons(); ++i)
            titles.push_back(sheet->buttonTitleAtIndex(i));
        return titles;
    }
    // The title and message of the top alert, and presses its first button.
    std::string takeAlert() {
        // The marker for a missing alert cannot be confused with an alert whose texts are empty,
        // which would give ": ". Because the alert is also dismissed, a second call sees whatever
        // alert comes next.
        auto alert = kit::test::topAlert();
        if (!alert)
            return "<no alert>";
        // Title and message are joined with a colon, so a title that ends in a colon itself shows
        // two: "Not permitted:" becomes "Not permitted:: Cannot write to this directory".
        std::string text = alert->title() + ": " + alert->message();
        kit::test::tapAlertButton(0);
        kit::test::wait(0.5);
        return text;
    }
    void waitForExtractionEnd() {
        // The main run loop has to keep turning while waiting, since the job's end message is
        // delivered on the main thread; a blocking wait would hold it up. Settling afterwards lets
        // the reload and any alert that follow take effect.
        ASSERT_TRUE(kit::RunLoop::main()->runUntil([] { return !isExtractionRunning(); }, 120));
        kit::test::settle();
    }

    std::shared_ptr<kit::FileManager> files = kit::FileManager::defaultManager();
    // As a member it exists before SetUp asks for the Documents path and outlives TearDown.
    // Declared ahead of the screen and the navigation controller, it is also destroyed after them.
    kit::test::TemporarySandbox sandbox;
    std::string documents;
    std::shared_ptr<RecordingHost> host;
    std::shared_ptr<DirectoryViewController> screen;
    std::shared_ptr<kit::NavigationController> navigation;
    Strings requests;

  private:
    icu::Locale previousLocale_;
};

// The expected order is plain byte order: the dot sorts before capitals and capitals before small
// letters, so "Old" precedes "big.bin".
TEST_F(DirectoryViewControllerTest, ListsEveryEntryWithItsDetailLineAndHeight) {
    write(".hidden");
    mkdir("Old");
    // 1572864 bytes divided by 1048576 is 1.5, which the two-decimal format shows as "1.50 MB".
    write("big.bin", 1572864);
    const std::string longName(60, 'w');
    write(longName);
    // Noon in local time keeps the formatted day well away from midnight on either side.
    auto day = kit::Date::fromLocalComponents({2026, 3, 4, 12, 0, 0});
    ASSERT_TRUE(files->setModificationDate(*day, documents + "/big.bin"));
    open(documents);

    EXPECT_EQ(screen->title(), "Documents");
    EXPECT_EQ(rowTexts(), (Strings{".hidden", "Old", "big.bin", longName}));
    EXPECT_EQ(screen->fileAttributesAtIndex(rowOf("big.bin")), "1.50 MB - Mar 4, 2026");
    auto big = table().cellForRowAtIndexPath({0, rowOf("big.bin")});
    ASSERT_TRUE(big);
    EXPECT_EQ(big->detailTextLabel()->text(), "1.50 MB - Mar 4, 2026");
    EXPECT_EQ(big->accessoryType(), kit::TableViewCellAccessoryType::disclosureIndicator);
    auto old = table().cellForRowAtIndexPath({0, rowOf("Old")});
    ASSERT_TRUE(old);
    EXPECT_EQ(old->detailTextLabel()->text(), "") << "folders have no detail line";
    EXPECT_EQ(old->imageView()->image()->name(), "folder.png");
    EXPECT_TRUE(screen->fileAtIndexIsFolder(rowOf("Old")));

    EXPECT_EQ(screen->heightForRowAtIndexPath(table(), {0, rowOf("Old")}), 59);
    auto bold = kit::Font::withName("HelveticaNeue-Bold", 20);
    ASSERT_TRUE(bold);
    // Measures the name as the row is expected to: bold 20 point, wrapped at a width of 300, with
    // 5000 as a height it will not reach. The check that follows makes sure the name is tall
    // enough for the row to depend on its text; a short name such as "Old" gets the fixed 59.
    double h = bold->sizeOfText(longName, {300, 5000}, kit::LineBreakMode::wordWrap).height;
    ASSERT_GE(h + 10, 44) << "the long name wraps";
    EXPECT_EQ(screen->heightForRowAtIndexPath(table(), {0, rowOf(longName)}), h + 15);

    // Bars: "Close" on the right, the toolbar's items in order.
    EXPECT_EQ(screen->navigationItem()->rightBarButtonItem()->title(), "Close");
    EXPECT_FALSE(navigation->isToolbarHidden());
    Strings items;
    // Spaces have no title to compare, so they are written as their width cut to a whole number,
    // "space 50" for the fixed one. That keeps them distinct from buttons in the list.
    for (auto& item : navigation->toolbar()->items())
        items.push_back(item->isSpace() ? "space " + std::to_string(static_cast<int>(item->width()))
                                        : item->displayTitle());
    // Must stop the test on a mismatch, because the next checks index into the list.
    ASSERT_EQ(items.size(), 7u);
    EXPECT_EQ(items[1], "space 50");
    EXPECT_EQ(items[6], "Edit");
    EXPECT_EQ(screen->supportedInterfaceOrientations(), kit::InterfaceOrientationMask::portrait);
}

// Sheet and icon follow different matching rules. "MOVIE.MP4" gets the same sheet as "clip.mp4"
// but the plain page icon, so the sheet ignores letter case while the icon lookup does not.
TEST_F(DirectoryViewControllerTest, KindsChooseTheSheetAndTheIcon) {
    struct Case {
        const char* name;
        Strings buttons;
        const char* icon;
    };
    // The position of a button depends on the kind: index 3 is the extraction here but the rename
    // in the media list, and the rename is index 2 for other files. The screen's answer has to
    // interpret an index by the same kind that built the sheet.
    const Strings mp4 = {"Delete File", "Open in...", "Play Media", "Extract Audio (MP3)",
                         "Rename File", "Cancel"};
    const Strings media = {"Delete File", "Open in...", "Play Media", "Rename File", "Cancel"};
    const Strings other = {"Delete File", "Open in...", "Rename File", "Cancel"};
    const Case cases[] = {
        {"MOVIE.MP4", mp4, "page_white.png"}, {"clip.mp4", mp4, "video-mp4.png"},
        {"song.mp3", media, "audio-mp3.png"}, {"notes", other, "page_white.png"},
        {"a.xlsx", other, "page_white_excel.png"}, {"film.MKV", media, "page_white.png"},
    };
    // Written before the screen opens, since the entries are read when the path is set and not
    // refreshed by later writes.
    for (const Case& c : cases)
        write(c.name);
    open(documents);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(screen->fileIconAtIndex(rowOf(c.name)), c.icon);
        auto cell = table().cellForRowAtIndexPath({0, rowOf(c.name)});
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->imageView()->image()->name(), c.icon);
        ASSERT_TRUE(kit::test::selectRowWithText(table(), c.name));
        EXPECT_EQ(sheetButtons(), c.buttons);
        // Despite its name the value is the full path, which the sheet's actions then work on.
        EXPECT_EQ(screen->selectedFilename(), documents + "/" + c.name);
        EXPECT_EQ(kit::test::topActionSheet()->title(), "");
        // The sheet must be gone before the next row can be tapped.
        ASSERT_TRUE(kit::test::tapSheetButton("Cancel"));
        kit::test::wait(0.5);
    }
    EXPECT_TRUE(files->fileExistsAtPath(documents + "/notes")) << "Cancel does nothing";
}

TEST_F(DirectoryViewControllerTest, EachSheetButtonDoesItsAction) {
    // The version decides how "Open in..." presents a file: the preview expected below belongs to
    // 8.4, while 7.1 would show the options menu.
    kit::Device::setSystemVersion("8.4");
    write("gone.txt");
    write("named.txt");
    makeClip("clip.mp4");
    makeClip("movie.mp4");
    write("song.mp3");
    open(documents);

    sheetFor("gone.txt", "Delete File");
    EXPECT_FALSE(files->fileExistsAtPath(documents + "/gone.txt"));
    EXPECT_FALSE(listed("gone.txt"));

    sheetFor("named.txt", "Open in...");
    kit::test::settle();
    ASSERT_TRUE(screen->docInteractionController());
    EXPECT_EQ(screen->docInteractionController()->presentation(),
              kit::DocumentInteractionController::Presentation::preview);

    sheetFor("named.txt", "Rename File");
    auto alert = kit::test::topAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Rename File");
    EXPECT_EQ(alert->message(), "(eg. myfile.pdf)");
    auto field = alert->textFieldAtIndex(0);
    // The field starts with the current name, so the user edits it instead of typing it again.
    EXPECT_EQ(field->text(), "named.txt");
    EXPECT_EQ(kit::test::editingField(), field);
    EXPECT_EQ(field->keyboardAppearance(), kit::KeyboardAppearance::dark);
    EXPECT_EQ(field->autocorrectionType(), kit::TextAutocorrection::no);
    EXPECT_EQ(field->clearButtonMode(), kit::TextFieldViewMode::always);
    ASSERT_TRUE(kit::test::tapAlertButton("Cancel"));
    kit::test::wait(0.5);

    // By index: 2 plays the media sheet's file, 3 extracts the MP4's audio.
    ASSERT_TRUE(kit::test::selectRowWithText(table(), "song.mp3"));
    ASSERT_TRUE(kit::test::tapSheetButton(2));
    // The same two waits as in sheetFor(): one for the sheet to leave, one for the movie player
    // its answer presents.
    kit::test::wait(0.5);
    kit::test::wait(0.5);
    EXPECT_EQ(requests,
              (Strings{kit::URL::fileURLWithPath(documents + "/song.mp3").absoluteString() +
                       " forward on"}));
    // Nothing else closes the double, and while it is presented the next sheet would have to
    // appear beneath it.
    screen->presentedViewController()->dismissViewController(false);
    kit::test::wait(0.5);

    sheetFor("clip.mp4", "Play Media");
    EXPECT_EQ(requests.size(), 2u);
    screen->presentedViewController()->dismissViewController(false);
    kit::test::wait(0.5);

    // This clip has to be a real one with sound, because the button starts an actual job. The
    // result takes the movie's name with its extension changed, "movie.mp4" to "movie.mp3".
    ASSERT_TRUE(kit::test::selectRowWithText(table(), "movie.mp4"));
    ASSERT_TRUE(kit::test::tapSheetButton(3));
    kit::test::wait(0.5);
    waitForExtractionEnd();
    EXPECT_TRUE(listed("movie.mp3"));
}

// Follows one selection through three attempts: with nothing picked, with a failure in the middle,
// and with the remainder. It pins that a failure keeps both the selection and the list as they
// were, leaving the user to correct and retry.
TEST_F(DirectoryViewControllerTest, DeleteSelectedStopsAtTheFirstFailure) {
    write("a");
    write("b");
    // A folder with content two levels down shows that deleting a folder takes its whole tree.
    mkdir("c/inner");
    write("c/inner/deep");
    open(documents);
    tapToolbarItem(kit::BarButtonSystemItem::trash);
    EXPECT_EQ(sheetButtons(), (Strings{"Delete Selected File(s)"}));
    EXPECT_EQ(kit::test::topActionSheet()->title(), "Edit \"Documents\"");
    ASSERT_TRUE(kit::test::tapSheetButton("Delete Selected File(s)"));
    kit::test::wait(0.5);
    EXPECT_EQ(rowTexts(), (Strings{"a", "b", "c"})) << "nothing selected, nothing deleted";

    screen->editButton()->sendAction();
    EXPECT_TRUE(screen->isEditing());
    EXPECT_EQ(screen->editButton()->title(), "Done");
    // Picked against the listing order, to show that the selection keeps the order of the taps.
    // The deletion follows it too: "c" goes, "b" fails, and "a" is never tried.
    for (const char* name : {"c", "b", "a"})
        ASSERT_TRUE(kit::test::selectRowWithText(table(), name));
    EXPECT_EQ(screen->selectedItems(), (Strings{"c", "b", "a"}));
    auto picked = table().cellForRowAtIndexPath({0, rowOf("b")});
    EXPECT_EQ(picked->imageView()->image()->name(), "request_approve.png");
    EXPECT_EQ(picked->accessoryType(), kit::TableViewCellAccessoryType::none);

    // The hook answers with an errno value for the operation to fail with; 0 lets it proceed. Here
    // just the removal of "b" is refused.
    kit::FileManager::setFaultHookForTesting([&](kit::FileOperation op, const std::string& path) {
        return op == kit::FileOperation::remove && path == documents + "/b" ? EACCES : 0;
    });
    tapToolbarItem(kit::BarButtonSystemItem::trash);
    ASSERT_TRUE(kit::test::tapSheetButton("Delete Selected File(s)"));
    kit::test::wait(0.5);
    EXPECT_NE(takeAlert().find("Delete Error: "), std::string::npos);
    EXPECT_FALSE(files->fileExistsAtPath(documents + "/c"));
    EXPECT_TRUE(files->fileExistsAtPath(documents + "/b"));
    EXPECT_TRUE(files->fileExistsAtPath(documents + "/a"));
    EXPECT_EQ(screen->selectedItems(), (Strings{"c", "b", "a"}));
    EXPECT_EQ(rowTexts(), (Strings{"a", "b", "c"})) << "not reloaded";

    // "c" has gone: picked off, the rest go.
    kit::FileManager::setFaultHookForTesting({});
    // The stale list still shows a row for "c", and tapping a selected row takes it out of the
    // selection. What remains, "b" and "a", exists on disk and can be deleted.
    ASSERT_TRUE(kit::test::selectRowWithText(table(), "c"));
    EXPECT_EQ(screen->selectedItems(), (Strings{"b", "a"}));
    tapToolbarItem(kit::BarButtonSystemItem::trash);
    ASSERT_TRUE(kit::test::tapSheetButton("Delete Selected File(s)"));
    kit::test::wait(0.5);
    EXPECT_TRUE(screen->selectedItems().empty());
    EXPECT_TRUE(rowTexts().empty());
}

TEST_F(DirectoryViewControllerTest, MoveSelectedToAFolderUnderDocuments) {
    write("song.mp3");
    write("notes");
    mkdir("Old/Older");
    // A link that points out of Documents is the case to exclude: following it while collecting
    // destinations would offer a folder outside.
    ASSERT_EQ(::symlink("/tmp", (documents + "/outside").c_str()), 0);
    open(documents);

    // Nothing selected: the destinations are offered, nothing moves.
    tapToolbarItem(kit::BarButtonSystemItem::organize);
    EXPECT_EQ(kit::test::topActionSheet()->title(),
              "Move Selected File(s) from \"Documents\" to ");
    // Documents itself comes first, then its folders at any depth, shown by their last component,
    // which is why "Older" appears without its parent.
    EXPECT_EQ(sheetButtons(), (Strings{"Documents", "Old", "Older", "Cancel"}))
        << "a link to a folder outside is no destination";
    ASSERT_TRUE(kit::test::tapSheetButton("Old"));
    kit::test::wait(0.5);
    EXPECT_TRUE(files->fileExistsAtPath(documents + "/song.mp3"));

    screen->editButton()->sendAction();
    ASSERT_TRUE(kit::test::selectRowWithText(table(), "song.mp3"));
    ASSERT_TRUE(kit::test::selectRowWithText(table(), "notes"));
    // Into the listed folder itself: an error, and the selection stays.
    tapToolbarItem(kit::BarButtonSystemItem::organize);
    // An entry of the same name is already there, namely the file itself, so the move cannot
    // succeed.
    ASSERT_TRUE(kit::test::tapSheetButton("Documents"));
    kit::test::wait(0.5);
    EXPECT_NE(takeAlert().find("Move Error: "), std::string::npos);
    EXPECT_EQ(screen->selectedItems(), (Strings{"song.mp3", "notes"}));
    // The destinations offered by the sheet are dropped once it is answered, even after a failure;
    // the next sheet collects them again.
    EXPECT_TRUE(screen->directoryItems().empty());

    tapToolbarItem(kit::BarButtonSystemItem::organize);
    ASSERT_TRUE(kit::test::tapSheetButton("Older"));
    kit::test::wait(0.5);
    EXPECT_TRUE(files->fileExistsAtPath(documents + "/Old/Older/song.mp3"));
    EXPECT_TRUE(files->fileExistsAtPath(documents + "/Old/Older/notes"));
    EXPECT_FALSE(listed("song.mp3"));
    EXPECT_TRUE(screen->isEditing()) << "still editing after a complete move";
    EXPECT_TRUE(screen->selectedItems().empty());
    EXPECT_EQ(screen->editButton()->title(), "Done");
}

// Both dialogs refuse the same kind of names but not in the same way: a rename explains itself,
// while a new folder is dropped silently. An empty name is silent in both.
TEST_F(DirectoryViewControllerTest, RenameAndNewFoldersKeepToOneEntryOfTheListedFolder) {
    write("a.txt");
    write("taken.txt");
    mkdir("Sub");
    open(documents);
    // Taken over the whole sandbox and not just Documents, so that a name like "../../Library/x"
    // would be noticed wherever it landed. It compares paths, not contents.
    auto before = *files->subpathsOfDirectoryAtPath(sandbox.path());

    auto rename = [&](const std::string& text) {
        // Always starts from "a.txt", so it can be used repeatedly only while the attempts are
        // refused. The one that succeeds comes last.
        sheetFor("a.txt", "Rename File");
        auto field = kit::test::topAlert()->textFieldAtIndex(0);
        field->setText(text);
        ASSERT_TRUE(kit::test::tapAlertButton("OK"));
        kit::test::wait(0.5);
    };
    rename("taken.txt");
    EXPECT_NE(takeAlert().find("Rename Error: "), std::string::npos);
    // The NUL case passes its length of 3, since a string built from the bare literal would end at
    // the NUL and become "x", a perfectly valid name.
    for (const std::string& refused : {std::string("a/b"), std::string(".."), std::string("."),
                                       std::string("../../Library/x"), std::string("x\0y", 3)}) {
        SCOPED_TRACE(refused);
        rename(refused);
        EXPECT_EQ(takeAlert(), "Rename Error: The name is not valid.");
    }
    rename("");  // an empty name does nothing at all
    EXPECT_EQ(takeAlert(), "<no alert>");
    EXPECT_EQ(*files->subpathsOfDirectoryAtPath(sandbox.path()), before);

    // Expects the name dialog to open and checks its keyboard traits each time. It does not fit
    // the unwritable folder tested at the end, where a refusal appears in place of the dialog.
    auto newFolder = [&](const std::string& text) {
        tapToolbarItem(kit::BarButtonSystemItem::add);
        EXPECT_EQ(kit::test::topActionSheet()->title(), "Edit \"Documents\"");
        ASSERT_TRUE(kit::test::tapSheetButton("New Directory"));
        kit::test::wait(0.5);
        auto alert = kit::test::topAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title(), "New Directory");
        auto field = alert->textFieldAtIndex(0);
        EXPECT_EQ(kit::test::editingField(), field);
        EXPECT_EQ(field->autocapitalizationType(), kit::TextAutocapitalization::words);
        EXPECT_EQ(field->returnKeyType(), kit::ReturnKeyType::done);
        EXPECT_EQ(field->keyboardAppearance(), kit::KeyboardAppearance::dark);
        field->setText(text);
        ASSERT_TRUE(kit::test::tapAlertButton("OK"));
        kit::test::wait(0.5);
    };
    for (const std::string& refused : {std::string("a/b"), std::string(".."), std::string("."),
                                       std::string(""), std::string("x\0y", 3)}) {
        SCOPED_TRACE(refused);
        newFolder(refused);
        EXPECT_EQ(takeAlert(), "<no alert>");
    }
    EXPECT_EQ(*files->subpathsOfDirectoryAtPath(sandbox.path()), before);
    newFolder("Music");
    EXPECT_TRUE(listed("Music"));
    EXPECT_TRUE(screen->fileAtIndexIsFolder(rowOf("Music")));

    rename("b.txt");
    EXPECT_TRUE(listed("b.txt"));
    EXPECT_FALSE(listed("a.txt"));

    // A directory the hook makes unwritable offers no new folder.
    kit::FileManager::setFaultHookForTesting([&](kit::FileOperation op, const std::string& path) {
        // Fails the check for the listed folder alone; the permission is asked before the name
        // dialog opens, so the user does not type a name in vain.
        return op == kit::FileOperation::writabilityCheck && path == documents ? EACCES : 0;
    });
    tapToolbarItem(kit::BarButtonSystemItem::add);
    ASSERT_TRUE(kit::test::tapSheetButton("New Directory"));
    kit::test::wait(0.5);
    EXPECT_EQ(takeAlert(), "Not permitted:: Cannot write to this directory");
}

// Nothing in the screen offers row deletion (rows have no editing style); asked all the same,
// the data source removes the entry or says why not.
TEST_F(DirectoryViewControllerTest, TheUnofferedRowDeletionRemovesOrExplains) {
    write("a");
    write("b");
    write("c");
    open(documents);
    EXPECT_EQ(screen->editingStyleForRowAtIndexPath(table(), {0, 0}),
              kit::TableViewCellEditingStyle::none);
    // Index paths are section then row. Removing row 0, "a", shifts the others up, so from here on
    // row 0 is "b" and row 1 is "c".
    screen->commitEditingStyle(table(), kit::TableViewCellEditingStyle::deleteStyle, {0, 0});
    EXPECT_FALSE(files->fileExistsAtPath(documents + "/a"));
    EXPECT_EQ(table().numberOfRowsInSection(0), 2);
    kit::FileManager::setFaultHookForTesting([&](kit::FileOperation op, const std::string& path) {
        // The two refusals arise at different stages: "c" is stopped by the writability check
        // before a removal is tried, while "b" passes it and then fails in the removal itself.
        // Each has its own alert.
        if (op == kit::FileOperation::writabilityCheck && path == documents + "/c")
            return EACCES;
        return op == kit::FileOperation::remove && path == documents + "/b" ? EBUSY : 0;
    });
    screen->commitEditingStyle(table(), kit::TableViewCellEditingStyle::deleteStyle, {0, 0});
    std::string refused = takeAlert();
    // Searching backwards from position 0 tests for a prefix. The rest of the message is the
    // reason for the failure, whose wording is not fixed here.
    EXPECT_EQ(refused.rfind("Can't delete:: Cannot delete b, ", 0), 0u) << refused;
    screen->commitEditingStyle(table(), kit::TableViewCellEditingStyle::deleteStyle, {0, 1});
    EXPECT_EQ(takeAlert(), "Not permitted:: Cannot delete c");
    EXPECT_EQ(rowTexts(), (Strings{"b", "c"}));
}

// The pushed screen must have received the container from its parent: closing it takes down the
// whole navigation controller and lays the container out exactly once.
TEST_F(DirectoryViewControllerTest, FoldersOpenAsNewScreensThatShareTheContainer) {
    mkdir("Old");
    write("Old/inside.txt");
    open(documents);
    ASSERT_TRUE(kit::test::selectRowWithText(table(), "Old"));
    kit::test::wait(0.5);
    auto pushed = std::dynamic_pointer_cast<DirectoryViewController>(navigation->topViewController());
    ASSERT_TRUE(pushed);
    ASSERT_NE(pushed, screen);
    EXPECT_EQ(pushed->title(), "Old");
    EXPECT_EQ(pushed->directoryContents(), (Strings{"inside.txt"}));
    pushed->close();
    kit::test::wait(0.5);
    EXPECT_EQ(host->events, (Strings{"reset (screen gone)"}));
}

// The presentation depends on system version and file type: at 8.4 a PDF is previewed and a file
// without a preview gets the open-in menu, while 7.1 uses the options menu even for the PDF.
TEST_F(DirectoryViewControllerTest, OpenInByIdiomAndVersion) {
    write("doc.pdf");
    write("data.bin");
    struct Case {
        kit::UserInterfaceIdiom idiom;
        const char* version;
        const char* name;
        kit::DocumentInteractionController::Presentation expected;
    };
    using P = kit::DocumentInteractionController::Presentation;
    const Case cases[] = {
        {kit::UserInterfaceIdiom::phone, "8.4", "doc.pdf", P::preview},
        {kit::UserInterfaceIdiom::phone, "8.4", "data.bin", P::openInMenu},
        {kit::UserInterfaceIdiom::phone, "7.1", "doc.pdf", P::optionsMenu},
        {kit::UserInterfaceIdiom::pad, "8.4", "doc.pdf", P::preview},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.version) + " " + c.name);
        // Idiom and version are set before the screen is opened anew, because open() connects the
        // popover's owner according to the idiom.
        kit::Device::setUserInterfaceIdiom(c.idiom);
        kit::Device::setSystemVersion(c.version);
        host->events.clear();
        open(documents);
        sheetFor(c.name, "Open in...");
        kit::test::settle();
        auto interaction = screen->docInteractionController();
        ASSERT_TRUE(interaction);
        EXPECT_EQ(interaction->presentation(), c.expected);
        // Exactly one presentation may be recorded, so falling back to a menu must not leave a
        // second one.
        ASSERT_EQ(interaction->records().size(), 1u);
        EXPECT_EQ(interaction->records()[0].url,
                  kit::URL::fileURLWithPath(documents + "/" + c.name).absoluteString());
        if (c.expected == P::preview)
            EXPECT_EQ(interaction->previewParent(), screen);
        else
            EXPECT_TRUE(interaction->records()[0].fromBarButtonItem) << "from the right button";
        if (c.expected == P::preview) {
            // The end of a preview has a consequence on the pad alone, where the popover is taken
            // down; on the phone the file manager simply stays.
            interaction->dismissPreviewAnimated(true);
            kit::test::wait(0.5);
            bool pad = c.idiom == kit::UserInterfaceIdiom::pad;
            EXPECT_EQ(host->events, pad ? Strings{"destroyPopovers"} : Strings{});
        }
        root->dismissViewController(false);
        kit::test::wait(0.5);
    }
}

// Runs the four combinations of idiom and background playback. When the app leaves the front the
// screen closes itself, unless media was started with background playback on; then it has to stay,
// and the host must hear nothing.
TEST_F(DirectoryViewControllerTest, PlayMediaAndTheAppLeavingTheFront) {
    write("clip.mp4");
    auto center = kit::NotificationCenter::defaultCenter();
    for (bool background : {false, true}) {
        SCOPED_TRACE(background ? "background playback" : "no background playback");
        for (auto idiom : {kit::UserInterfaceIdiom::phone, kit::UserInterfaceIdiom::pad}) {
            kit::Device::setUserInterfaceIdiom(idiom);
            kit::UserDefaults::standard()->setBool(background, kBackgroundAudioPlaybackKey);
            host->events.clear();
            requests.clear();
            open(documents);
            sheetFor("clip.mp4", "Play Media");
            kit::test::settle();
            EXPECT_EQ(requests, (Strings{kit::URL::fileURLWithPath(documents + "/clip.mp4")
                                             .absoluteString() +
                                         " forward on"}));
            auto presented = screen->presentedViewController();
            ASSERT_TRUE(presented);
            // The pad shows the movie full screen inside a navigation controller of its own, the
            // phone presents the player directly.
            if (idiom == kit::UserInterfaceIdiom::pad) {
                auto wrapper = std::dynamic_pointer_cast<kit::NavigationController>(presented);
                ASSERT_TRUE(wrapper);
                EXPECT_EQ(wrapper->topViewController()->className(), "MVLCMovieViewController");
                EXPECT_EQ(wrapper->modalPresentationStyle(), kit::ModalPresentationStyle::fullScreen);
            } else {
                EXPECT_EQ(presented->className(), "MVLCMovieViewController");
            }
            EXPECT_EQ(screen->isPlayingAudio(), background);
            presented->dismissViewController(false);
            kit::test::wait(0.5);
            // Makes sure that dismissing the player left the file manager up, since otherwise the
            // notifications below would have no screen to close.
            ASSERT_EQ(root->presentedViewController(), navigation);
            // Opening is posted before closing, as when the user returns and leaves again; with
            // background playback on, the return must not make the screen forget that it is
            // playing.
            center->post(kFileManagerAppOpeningNotification, nullptr);
            center->post(kFileManagerAppClosingNotification, nullptr);
            kit::test::wait(0.5);
            bool pad = idiom == kit::UserInterfaceIdiom::pad;
            Strings expected = background ? Strings{}
                               : pad      ? Strings{"destroyPopovers"}
                                          : Strings{"reset (screen gone)"};
            EXPECT_EQ(host->events, expected);
            // On the phone without background playback the screen has already dismissed itself. In
            // the other cases it is still up, on the pad because the host double leaves it there,
            // and must go before the next round opens another.
            if (root->presentedViewController()) {
                root->dismissViewController(false);
                kit::test::wait(0.5);
            }
        }
    }
}

TEST_F(DirectoryViewControllerTest, ClosingOnEachIdiom) {
    open(documents);
    screen->doneButton()->sendAction();
    EXPECT_TRUE(host->events.empty()) << "not before the dismissal has finished";
    kit::test::wait(0.5);
    EXPECT_EQ(host->events, (Strings{"reset (screen gone)"}));

    kit::Device::setUserInterfaceIdiom(kit::UserInterfaceIdiom::pad);
    kit::Device::setSystemVersion("8.4");
    host->events.clear();
    open(documents);
    EXPECT_EQ(screen->preferredContentSize(), (kit::Size{320, 480}));
    // No wait is needed here: the pad asks the popover's owner at once, whereas the phone has to
    // let its dismissal finish first.
    screen->doneButton()->sendAction();
    EXPECT_EQ(host->events, (Strings{"destroyPopovers"}));
}

// ---- the extraction as the screen runs it

TEST_F(DirectoryViewControllerTest, ExtractionShowsProgressAndListsTheMP3OnlyWhenComplete) {
    mkdir("Sub");
    // The checks on the progress alert need the job to be still running, as its end takes the
    // alert down. Twelve seconds of audio give it more work than the other clips.
    makeClip("Sub/clip.mp4", {44100, 2, 12, true});
    // A 3-byte file already has the target name. It must be replaced, and its size would betray a
    // reload that happened before the result was in place.
    write("Sub/clip.mp3", 3);
    auto observed = open<ObservedDirectoryViewController>(documents + "/Sub");
    sheetFor("clip.mp4", "Extract Audio (MP3)");
    auto alert = kit::test::topProgressAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Converting...");
    EXPECT_EQ(alert->message(), "Extracting audio from the mp4 video.");
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "Close");
    EXPECT_EQ(alert->mode(), kit::ProgressAlertMode::progress);
    EXPECT_TRUE(kit::Application::shared().isIdleTimerDisabled());
    ASSERT_TRUE(screen->timer());
    EXPECT_EQ(screen->timer()->timeInterval(), 2.0);
    // "Close" hides the alert; the job goes on.
    ASSERT_TRUE(kit::test::tapAlertButton("Close"));
    EXPECT_FALSE(alert->isVisible());
    // Drops the samples from the opening of the screen, which saw the 3-byte file, so that the
    // first one left belongs to a reload made after the job started.
    observed->mp3SizesAtReload.clear();
    waitForExtractionEnd();

    std::string mp3 = documents + "/Sub/clip.mp3";
    auto finalSize = files->attributesOfItemAtPath(mp3)->size;
    ASSERT_FALSE(observed->mp3SizesAtReload.empty());
    // Checking the first sample is what matters: a reload during the job would have recorded the
    // old or a partial size ahead of the final one.
    EXPECT_EQ(observed->mp3SizesAtReload.front(), finalSize) << "listed only once complete";
    EXPECT_TRUE(listed("clip.mp3"));
    EXPECT_FALSE(screen->timer());
    EXPECT_FALSE(kit::Application::shared().isIdleTimerDisabled());
    EXPECT_EQ(takeAlert(), "<no alert>");
    test::MP3Frames frames = test::readMP3Frames(mp3);
    EXPECT_TRUE(frames.coversFile) << frames.problem;
    EXPECT_EQ(frames.frames.front().bitRateKbps, 320);
    // The tolerance is 1 percent of the 12 seconds. An MP3 frame holds 1152 samples, about 0.026 s
    // at 44100 per second, so 0.12 s leaves room for roughly four frames of padding.
    EXPECT_NEAR(test::decodedDurationSeconds(mp3), 12, 0.12);
}

TEST_F(DirectoryViewControllerTest, AFailedExtractionSaysSoAndEndsTheProgressDisplay) {
    makeClip("clip.mp4", {44100, 2, 2, false});  // no audio track
    // The older result does not survive either: after the failure no "clip.mp3" is left on disk or
    // in the list.
    write("clip.mp3", 3);
    open(documents);
    sheetFor("clip.mp4", "Extract Audio (MP3)");
    // A clip without audio fails at once, so the job may already have ended (and taken its
    // progress alert down) by the time the sheet's answer has been handled: the screen keeps the
    // alert it made.
    auto alert = screen->downloadProgressAlert();
    ASSERT_TRUE(alert);
    waitForExtractionEnd();
    kit::test::wait(0.5);
    EXPECT_FALSE(alert->isVisible());
    EXPECT_FALSE(screen->timer());
    EXPECT_FALSE(kit::Application::shared().isIdleTimerDisabled());
    EXPECT_EQ(takeAlert(), "Extract Audio (MP3): The audio could not be extracted.");
    EXPECT_FALSE(files->fileExistsAtPath(documents + "/clip.mp3"));
    EXPECT_FALSE(listed("clip.mp3"));
}

TEST_F(DirectoryViewControllerTest, TheTimerShowsTheProgressAndASecondJobIsRefused) {
    makeClip("clip.mp4", {44100, 2, 2, true});
    open(documents);
    // Claiming the process-wide slot by hand simulates the other job without a thread, so the
    // refusal does not depend on timing.
    ASSERT_TRUE(claimExtraction());  // a job of another screen holds the slot
    sheetFor("clip.mp4", "Extract Audio (MP3)");
    EXPECT_EQ(takeAlert(), "Extract Audio (MP3): Another extraction is still running.");
    // The refusal has to come before the progress alert and the timer are made, since no end
    // message would arrive to take them down.
    EXPECT_FALSE(screen->timer());
    EXPECT_FALSE(kit::test::topProgressAlert());
    // The slot must be given back within the test; otherwise TearDown would take it for a running
    // job and wait until its limit.
    releaseExtraction();
    EXPECT_FALSE(files->fileExistsAtPath(documents + "/clip.mp3"));

    // The timer's step shows the job's progress under the same title.
    screen->createProgressionAlertWithMessage("Converting...");
    // Called directly instead of waiting for the 2-second timer. No job has run on this screen, so
    // the progress shown is 0.
    screen->updateProgress();
    EXPECT_EQ(screen->downloadProgressAlert()->progress(), 0);
    EXPECT_EQ(screen->downloadProgressAlert()->title(), "Converting...");
}

}  // namespace
}  // namespace tavrin
