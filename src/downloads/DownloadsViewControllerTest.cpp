// The downloads list over a real user-defaults file in a fresh sandbox, with live downloads put
// in a queue of its own and recording doubles for the two toolbars: rows from records, row states
// from a bound download, pause, delete, the row layouts by screen and system, closing on both
// forms, and a resume the record's name must not steer outside Documents.
#include "downloads/DownloadsViewController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "downloads/DownloadRecords.h"
#include "downloads/DownloadTableViewCell.h"
#include "downloads/DownloadTestSupport.h"
#include "downloads/DownloadsReturnView.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/Sandbox.h"
#include "kit/foundation/TemporarySandbox.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/ui/Image.h"
#include "kit/ui/KeyWindowTestSupport.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/NavigationItem.h"
#include "kit/ui/NibRegistry.h"
#include "kit/ui/PopoverController.h"
#include "kit/ui/TableView.h"
#include "kit/ui/TestDriver.h"
#include "settings/BookmarkReturnView.h"

namespace tavrin {
namespace {

using kit::IndexPath;
using test::fileContents;
using test::RecordingDelegate;

// Both toolbars as the list sees them: what it was told, in order.
class RecordingToolbar : public DownloadsReturnView, public BookmarkReturnView {
  public:
    // Both roles write to one list, so a test can check which toolbar was told and that nothing
    // else was called.
    void updateDownloadsBadge() override { events.push_back("updateDownloadsBadge"); }
    void destroyPopovers() override { events.push_back("destroyPopovers"); }
    std::vector<std::string> events;
};

const std::string kURL = "http://origin.test/file.bin";

// Builds the stored form of a download. Passing std::nullopt for the progress leaves the
// "Progress" key out altogether, which is how a paused record looks; it is not the same as an
// empty string.
kit::Value record(const std::string& url, const std::string& filename, std::int64_t total,
                  std::int64_t size, std::optional<std::string> progress = "In progress") {
    kit::Value r = kit::Value::dictionary(
        {{"URL", url},
         {"Filename", filename},
         {"Title", filename},
         {"TotalBytes", total},
         {"FileSize", size},
         {"PathToFile", kit::Sandbox::documentsDirectory() + "/" + filename}});
    kit::Value::Dictionary fields = r.dictionaryValue();
    if (progress) fields["Progress"] = *progress;
    return kit::Value(std::move(fields));
}

// Replaces the whole stored array, so an empty list clears the records. The synchronize call lets
// the records outlast a reset of the defaults object.
void writeRecords(std::initializer_list<kit::Value> records) {
    auto defaults = kit::UserDefaults::standard();
    defaults->setObject(kit::Value::array(records), DownloadRecords::kDefaultsKey);
    defaults->synchronize();
}

// A button without an image gives "none", so a missing image shows up as a text difference and not
// as a null dereference.
std::string imageName(const kit::Button& button) {
    auto image = button.imageForState(kit::ControlState::normal);
    return image ? image->name() : "none";
}

// What a row shows: "name | url | received | expected | button | bar", the error text when it
// replaces the address.
std::string describe(const DownloadTableViewCell& cell) {
    std::ostringstream out;
    out << cell.nameLabel()->text() << " | ";
    // The hidden address label is the sign of an error: the row shows one text or the other in the
    // same place.
    out << (cell.urlLabel()->isHidden() ? "error: " + cell.errorLabel()->text()
                                        : cell.urlLabel()->text());
    out << " | " << cell.bandwidthLabel()->text() << " | " << cell.etaLabel()->text() << " | ";
    out << (cell.startStopButton()->isHidden() ? "no button" : imageName(*cell.startStopButton()));
    out << " | ";
    if (cell.progressView()->isHidden()) {
        out << "no bar";
    } else {
        // The bar's first debug detail has the form "progress=0.25", which gives "bar
        // progress=0.25" in the expected strings.
        out << "bar " << cell.progressView()->debugDetails().front();
    }
    return out.str();
}

class DownloadsViewControllerTest : public kit::test::KeyWindowTest {
  protected:
    // The base class goes first because it prepares the window that the tests present on. The
    // recorder writes its lines into calls under the name "d", as in "d cancel big.bin".
    void SetUp() override {
        kit::test::KeyWindowTest::SetUp();
        manager = std::make_shared<DownloadManager>();
        recorder = std::make_shared<RecordingDelegate>("d", calls);
        manager->addDelegate(recorder);
        toolbar = std::make_shared<RecordingToolbar>();
    }
    void TearDown() override {
        // A test may end with its list still presented. Dismissing and settling first lets the
        // list go through its normal disappearance while the manager and the window still exist.
        if (root->presentedViewController()) {
            root->dismissViewController(false);
            kit::test::settle();
        }
        list.reset();
        manager->setArrDownloads({});
        kit::test::KeyWindowTest::TearDown();
        // Some tests change the idiom, screen or system version, which are process-wide and would
        // otherwise reach later tests.
        kit::Device::resetToDefaults();
    }

    // A list presented as the phone's toolbar presents it (in a navigation controller).
    void showList() {
        // The same double serves as phone and pad toolbar, so its events show which path the list
        // took.
        list = std::make_shared<DownloadsViewController>(manager);
        list->setReturnViewiPhone(toolbar);
        list->setReturnViewiPad(toolbar);
        auto nav = std::make_shared<kit::NavigationController>(list);
        root->presentViewController(nav, false);
        kit::test::settle();
    }
    std::shared_ptr<kit::TableView> table() { return list->tableView(); }
    std::shared_ptr<DownloadTableViewCell> row(int index) {
        return std::dynamic_pointer_cast<DownloadTableViewCell>(
            table()->cellForRowAtIndexPath(IndexPath::forRow(index, 0)));
    }
    // Every row on screen, described.
    std::vector<std::string> rows() {
        // Settling first lets pending reloads and layout finish; otherwise the texts could still
        // be those of the state before.
        kit::test::settle();
        std::vector<std::string> out;
        for (int i = 0; i < table()->numberOfRowsInSection(0); ++i) {
            auto cell = row(i);
            // A row the table has no cell for keeps its place in the result, so the indexes still
            // match the records.
            out.push_back(cell ? describe(*cell) : "(off screen)");
        }
        return out;
    }
    // A live download of the queue (not started: its figures are set by the test).
    std::shared_ptr<Download> live(const std::string& name, const std::string& url = kURL) {
        auto d = Download::downloadWithTitle(kit::Sandbox::documentsDirectory() + "/" + name, name,
                                             *kit::URL::URLWithString(url));
        // The queue is read, extended and set back as a whole. The download goes at the end, which
        // matters when several share an address, because the last one binds.
        auto downloads = manager->arrDownloads();
        downloads.push_back(d);
        manager->setArrDownloads(downloads);
        return d;
    }

    // Declared first, so the sandbox exists before the other members are built and is removed
    // after they are destroyed.
    kit::test::TemporarySandbox sandbox;
    std::shared_ptr<DownloadManager> manager;
    std::vector<std::string> calls;
    std::shared_ptr<RecordingDelegate> recorder;
    std::shared_ptr<RecordingToolbar> toolbar;
    std::shared_ptr<DownloadsViewController> list;
};

TEST_F(DownloadsViewControllerTest, RowsShowTheRecords) {
    struct Case {
        const char* name;
        std::vector<kit::Value> records;
        std::vector<std::string> rows;
    };
    const std::string u = kURL;
    // Figures are bytes over 1048576 with two decimals: 5242880 gives "5.00 MB". An unknown size
    // of -1 is a tiny negative number, so it prints as "-0.00 MB". The bar stays at zero even for
    // a half-complete record, since without a live download the row takes no progress from the
    // counts.
    const std::vector<Case> cases = {
        {"no records", {}, {}},
        {"half of ten megabytes",
         {record(u, "half.bin", 5242880, 10485760)},
         {"half.bin | " + u + " | 5.00 MB | 10.00 MB | download_reload_button.png | bar progress=0.00"}},
        {"an unknown size",
         {record(u, "open.bin", -3145728, -1)},
         {"open.bin | " + u + " | -3.00 MB | -0.00 MB | download_reload_button.png | bar progress=0.00"}},
        {"finished",
         {record(u, "done.bin", 10485760, 10485760, "Finished")},
         {"done.bin | " + u + " | 10.00 MB | 10.00 MB | no button | no bar"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built by appending because the records are in a vector, which writeRecords does not
        // accept.
        auto stored = kit::Value::array();
        for (const auto& r : c.records) stored.append(r);
        kit::UserDefaults::standard()->setObject(stored, DownloadRecords::kDefaultsKey);
        showList();
        EXPECT_EQ(table()->numberOfSections(), 1);
        EXPECT_EQ(table()->headerTitle(0), "Active");
        EXPECT_EQ(rows(), c.rows);
        // The case without records has no first row to measure.
        if (!c.rows.empty()) {
            EXPECT_EQ(table()->rectForRowAtIndexPath(IndexPath::forRow(0, 0)).height(), 78);
            EXPECT_EQ(row(0)->selectionStyle(), kit::TableViewCellSelectionStyle::none);
        }
        // The next case presents a new list from the same root, so this one has to be gone first.
        root->dismissViewController(false);
        kit::test::settle();
    }
}

TEST_F(DownloadsViewControllerTest, ABoundDownloadGivesTheRowItsState) {
    struct Case {
        const char* name;
        bool bound;
        float size;
        float progress;
        std::string error;
        std::string row;
    };
    const std::string u = kURL;
    // Progress has two meanings. With a known size it is a share: 0.25 of 10485760 bytes is 2.50
    // MB. With size -1 it is a byte count: 3145728 reads as 3.00 MB, and the bar stands at its
    // full 1.00. A failed download leaves the record's 7.00 MB in place and replaces the address
    // with the error.
    const std::vector<Case> cases = {
        {"in queue", true, 0, 0, "", "file.bin | " + u + " | In Queue |  | download_pause_button.png | bar progress=0.00"},
        {"running with a size", true, 10485760, 0.25f, "",
         "file.bin | " + u + " | 2.50 MB | 10.00 MB | download_pause_button.png | bar progress=0.25"},
        {"running without a size", true, -1, 3145728, "",
         "file.bin | " + u + " | 3.00 MB |  | download_pause_button.png | bar progress=1.00"},
        {"failed, still bound", true, 0, 0, "Connection refused",
         "file.bin | error: Connection refused | 7.00 MB |  | download_pause_button.png | bar progress=0.00"},
        {"unbound", false, 0, 0, "",
         "file.bin | " + u + " | 7.00 MB | 14.00 MB | download_reload_button.png | bar progress=0.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeRecords({record(u, "file.bin", 7 * 1048576, 14 * 1048576)});
        // Empties the queue left by the previous case. Otherwise the unbound case would still find
        // a download of the same address.
        manager->setArrDownloads({});
        if (c.bound) {
            auto d = live("file.bin");
            d->setIsExecuting(true);
            d->setSize(c.size);
            d->setProgress(c.progress);
            d->setErrorMsg(c.error);
        }
        showList();
        EXPECT_EQ(rows(), std::vector<std::string>{c.row});
        // Checks the binding itself, since the row texts alone would not prove which source they
        // came from.
        EXPECT_EQ(row(0)->download() != nullptr, c.bound);
        root->dismissViewController(false);
        kit::test::settle();
    }
}

TEST_F(DownloadsViewControllerTest, EachLayoutLogsTheDownloadSize) {
    writeRecords({record(kURL, "file.bin", 0, 0)});
    auto d = live("file.bin");
    d->setIsExecuting(true);
    d->setSize(4096);
    // Capturing starts before the list is shown, because the layouts that write the lines happen
    // during presentation.
    kit::test::LogCapture log;
    showList();
    // The result is not needed; the call settles the run loop and describes the cells.
    rows();
    EXPECT_TRUE(log.contains("DownloadTableViewCell::layoutSubviews [Line "));
    EXPECT_TRUE(log.contains("] download size: 4096.000000"));
}

TEST_F(DownloadsViewControllerTest, PauseWritesTheRecordWithoutProgressAndOffersResume) {
    // Above 16 MiB a float would miss the byte: the record holds the exact counts.
    writeRecords({record(kURL, "other.bin", 1, 2), record(kURL, "big.bin", 0, 0)});
    auto d = live("big.bin");
    d->setIsExecuting(true);
    // 16777217 is 2^24 + 1, which a float rounds to 16777216, and 40000001 would become 40000000.
    // The size and progress set below are such floats, so a record computed from them would miss
    // the expected counts.
    d->setExpectedBytes(40000001);
    d->setBytesReceived(16777217);
    d->setSize(40000001.0f);
    d->setProgress(float(16777217.0 / 40000001.0));
    showList();
    // Both rows have the address; the last download of it binds to each.
    ASSERT_EQ(row(1)->download(), d);
    ASSERT_EQ(row(0)->download(), d);
    ASSERT_TRUE(kit::test::tap(row(1)->startStopButton()));
    kit::test::settle();

    kit::Value records = DownloadRecords::all();
    ASSERT_EQ(records.size(), 2u);
    // The other row has the same address and showed the same download, yet its record must stay as
    // it was: the pause writes to one record.
    EXPECT_EQ(records[0], record(kURL, "other.bin", 1, 2));
    // The counts are exact and the progress key is gone, which marks the record as paused.
    EXPECT_EQ(records[1], record(kURL, "big.bin", 16777217, 40000001, std::nullopt));
    EXPECT_TRUE(manager->arrDownloads().empty());
    EXPECT_EQ(calls, std::vector<std::string>{"d cancel big.bin"});
    // With the queue empty both rows lose their download and offer a resume. The figures now come
    // from the record: 16777217 bytes read as 16.00 MB and 40000001 as 38.15 MB.
    EXPECT_EQ(rows(), (std::vector<std::string>{
                          "other.bin | " + kURL + " | 0.00 MB | 0.00 MB | download_reload_button.png | bar progress=0.00",
                          "big.bin | " + kURL + " | 16.00 MB | 38.15 MB | download_reload_button.png | bar progress=0.00"}));
}

TEST_F(DownloadsViewControllerTest, DeleteRemovesTheFirstRecordOfTheAddressAndStopsTheDownload) {
    const std::string documents = kit::Sandbox::documentsDirectory();
    std::filesystem::create_directories(documents);
    // Stands for the bytes received so far, to show below that a delete leaves the file alone.
    std::ofstream(documents + "/second.bin", std::ios::binary) << "partial bytes";
    writeRecords({record(kURL, "first.bin", 10, 100), record(kURL, "second.bin", 13, 100),
                  record("http://other.test/x", "x.bin", 1, 2)});
    auto d = live("second.bin");
    d->setIsExecuting(true);
    d->setSize(100);
    d->setProgress(0.13f);
    showList();
    ASSERT_EQ(row(1)->download(), d);
    ASSERT_TRUE(kit::test::tap(row(1)->deleteButton()));
    kit::test::settle();

    // The first record of the address goes, whichever row was tapped.
    kit::Value records = DownloadRecords::all();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]["Filename"].string(), "second.bin");
    EXPECT_EQ(records[1]["Filename"].string(), "x.bin");
    EXPECT_TRUE(manager->arrDownloads().empty());
    EXPECT_EQ(calls, std::vector<std::string>{"d cancel second.bin"});
    // Stopping the download and dropping a record do not touch the bytes on disk.
    EXPECT_EQ(fileContents(documents + "/second.bin"), "partial bytes");
    EXPECT_EQ(table()->numberOfRowsInSection(0), 2);
    // The rows have moved up: row 0 is now "second.bin", and its download has left the queue.
    EXPECT_EQ(row(0)->download(), nullptr);

    // An unbound row's delete only removes the record.
    ASSERT_TRUE(kit::test::tap(row(1)->deleteButton()));
    kit::test::settle();
    EXPECT_EQ(DownloadRecords::all().size(), 1u);
    EXPECT_EQ(calls, std::vector<std::string>{"d cancel second.bin"});
}

TEST_F(DownloadsViewControllerTest, TheRowLayoutFollowsTheScreenWidthAndTheSystem) {
    struct Case {
        double width;
        double height;
        const char* version;
        const char* layout;
    };
    // Both conditions count: the wider layouts are chosen on 8.4 but not on 7.1, where 375 and 414
    // points still get the base layout.
    const Case cases[] = {
        {320, 568, "7.1", "DownloadTableViewCell"}, {320, 568, "8.4", "DownloadTableViewCell"},
        {375, 667, "7.1", "DownloadTableViewCell"}, {375, 667, "8.4", "DownloadTableViewCellBig"},
        {414, 736, "7.1", "DownloadTableViewCell"}, {414, 736, "8.4", "DownloadTableViewCellXtraBig"},
    };
    // The loop at the end loads layouts by name without going through a list, so the registration
    // is made explicitly here.
    DownloadsViewController::registerNibs();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.width)) + " " + c.version);
        kit::Device::setUserInterfaceIdiom(kit::UserInterfaceIdiom::phone);
        kit::Device::setPhoneScreenBounds({c.width, c.height});
        kit::Device::setSystemVersion(c.version);
        EXPECT_STREQ(DownloadsViewController::rowNibName(), c.layout);

        writeRecords({record(kURL, "file.bin", 0, 0)});
        auto list = std::make_shared<DownloadsViewController>(manager);
        auto table = list->tableView();
        // The list is asked directly as the table's data source, so no window or presentation is
        // needed to get a cell.
        auto cell = std::dynamic_pointer_cast<DownloadTableViewCell>(
            list->cellForRowAtIndexPath(*table, IndexPath::forRow(0, 0)));
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->reuseIdentifier(), c.layout);
        EXPECT_EQ(cell->frame().height(), 78);
        for (const auto& outlet : std::vector<std::shared_ptr<kit::View>>{
                 cell->nameLabel(), cell->urlLabel(), cell->bandwidthLabel(), cell->etaLabel(),
                 cell->errorLabel(), cell->progressView(), cell->startStopButton(),
                 cell->deleteButton()}) {
            ASSERT_TRUE(outlet);
            // An outlet must be inside the content view as well as set; a view that was assigned
            // but not added would stay invisible.
            EXPECT_EQ(outlet->superview(), cell->contentView());
        }
        EXPECT_TRUE(cell->startStopButton()->hasActionsForControlEvents(kit::ControlEvent::touchUpInside));
        EXPECT_TRUE(cell->deleteButton()->hasActionsForControlEvents(kit::ControlEvent::touchUpInside));
        // This list is never presented and so never disappears. It is taken out by hand, since the
        // manager serves all the cases.
        manager->removeDelegate(list);
    }
    for (const char* layout :
         {"DownloadTableViewCell", "DownloadTableViewCellBig", "DownloadTableViewCellXtraBig"}) {
        auto objects = kit::NibRegistry::loadNibNamed(layout);
        ASSERT_FALSE(objects.empty()) << layout;
        EXPECT_TRUE(std::dynamic_pointer_cast<DownloadTableViewCell>(objects.front())) << layout;
    }
}

TEST_F(DownloadsViewControllerTest, DoneOnThePhoneRefreshesTheBadgeDismissesAndFreesTheList) {
    kit::Device::setUserInterfaceIdiom(kit::UserInterfaceIdiom::phone);
    writeRecords({record(kURL, "file.bin", 0, 0)});
    showList();
    // Watches the list without owning it, to tell at the end whether it was freed.
    std::weak_ptr<DownloadsViewController> weak = list;
    // Its view loaded and appeared: it hears the queue once.
    EXPECT_EQ(manager->delegates().size(), 2u);
    ASSERT_TRUE(list->doneButton());
    EXPECT_EQ(list->navigationItem()->rightBarButtonItem(), list->doneButton());
    EXPECT_EQ(list->doneButton()->style(), kit::BarButtonItemStyle::done);
    // The fixture's own reference has to go before the tap, or the list would stay alive however
    // it is closed.
    list.reset();

    ASSERT_TRUE(kit::test::tap(kit::test::findView("Done")));
    // The badge is refreshed during the tap; the dismissal is given time to finish afterwards.
    EXPECT_EQ(toolbar->events, std::vector<std::string>{"updateDownloadsBadge"});
    kit::test::wait(1);
    EXPECT_FALSE(root->presentedViewController());
    // Leaving the delegates is part of being freed: the queue must not go on calling a dismissed
    // list.
    EXPECT_EQ(manager->delegates(),
              std::vector<std::shared_ptr<DownloadManagerDelegate>>{recorder});
    EXPECT_TRUE(weak.expired());
}

TEST_F(DownloadsViewControllerTest, ThePadsListHearsTheQueueOnlyWhileItsPopoverIsUp) {
    // The pad's toolbar keeps one list and shows it in a new popover each time.
    writeRecords({record(kURL, "file.bin", 0, 0)});
    list = std::make_shared<DownloadsViewController>(manager);
    list->setReturnViewiPad(toolbar);
    auto nav = std::make_shared<kit::NavigationController>(list);
    // Counts entries instead of testing for presence, so that a double registration is seen.
    auto listening = [&] {
        return std::count(manager->delegates().begin(), manager->delegates().end(),
                          std::static_pointer_cast<DownloadManagerDelegate>(list));
    };
    // The second pass shows the same list again: it must register anew after leaving, and still be
    // there once and not twice.
    for (int shown = 0; shown < 2; ++shown) {
        SCOPED_TRACE(shown);
        auto popover = std::make_shared<kit::PopoverController>(nav);
        popover->setPopoverContentSize({320, 480});
        popover->presentPopoverFromRect({600, 0, 36, 36}, root->view(), kit::PopoverArrowDirection::any, false);
        kit::test::settle();
        EXPECT_EQ(listening(), 1);
        // In a popover the list has no Done button, so the test closes it by calling close itself.
        EXPECT_FALSE(list->doneButton());
        EXPECT_EQ(table()->numberOfRowsInSection(0), 1);

        list->close();
        // Closing only tells the toolbar. Taking the popover down is left to the toolbar, as the
        // next step does in its place.
        EXPECT_EQ(toolbar->events, std::vector<std::string>{"destroyPopovers"});
        toolbar->events.clear();
        // (what the toolbar's destroyPopovers does)
        popover->dismissPopoverAnimated(false);
        kit::test::settle();
        EXPECT_EQ(listening(), 0);
    }
}

TEST_F(DownloadsViewControllerTest, ARowOutsideAListOnlyStopsItsDownload) {
    // A row in a table whose data source is not a downloads list.
    auto shared = DownloadManager::sharedDownloadManager();
    auto d = Download::downloadWithTitle(kit::Sandbox::documentsDirectory() + "/file.bin",
                                         "file.bin", *kit::URL::URLWithString(kURL));
    d->setIsExecuting(true);
    shared->setArrDownloads({d});
    writeRecords({record(kURL, "file.bin", 0, 0)});
    const kit::Value before = DownloadRecords::all();
    DownloadsViewController::registerNibs();
    auto cell = std::dynamic_pointer_cast<DownloadTableViewCell>(
        kit::NibRegistry::loadNibNamed(DownloadsViewController::kCellNibName).front());
    auto other = std::make_shared<kit::TableViewController>();
    // The cell sits in a real table, so a search up its superviews does find one, but the
    // controller behind it is not a downloads list.
    other->tableView()->addSubview(cell);
    cell->setDownload(d);

    cell->startStopDownload();
    // Start/stop needs a list to write the pause record, so here it leaves the download in the
    // queue.
    EXPECT_EQ(shared->arrDownloads().size(), 1u);
    // Delete still stops the download, but the stored records stay equal to the copy taken before.
    cell->deleteDownload();
    EXPECT_TRUE(shared->arrDownloads().empty());
    EXPECT_EQ(DownloadRecords::all(), before);
    // The shared manager outlives the test, so its queue is left empty for the next one.
    shared->setArrDownloads({});
}

TEST_F(DownloadsViewControllerTest, AResumeOfANameOutsideDocumentsQueuesAndWritesNothing) {
    // None of these is a plain file name directly in Documents: "../x" and ".." lead to the
    // parent, the empty name is the directory itself, and "a/b" reaches into a subdirectory.
    for (const char* name : {"../x", "", "a/b", ".."}) {
        SCOPED_TRACE(name);
        writeRecords({record(kURL, name, 10, 100, std::nullopt)});
        const kit::Value before = DownloadRecords::all();
        showList();
        // Started after the list is on screen, so the captured message comes from the tap and not
        // from presentation.
        kit::test::LogCapture log;
        ASSERT_TRUE(kit::test::tap(row(0)->startStopButton()));
        kit::test::settle();
        EXPECT_TRUE(manager->arrDownloads().empty());
        EXPECT_TRUE(calls.empty());
        // A refused resume leaves the record unchanged, so the row remains and can still be
        // deleted.
        EXPECT_EQ(DownloadRecords::all(), before);
        EXPECT_TRUE(log.contains("not resuming"));
        EXPECT_FALSE(std::filesystem::exists(kit::Sandbox::documentsDirectory() + "/../x"));
        root->dismissViewController(false);
        kit::test::settle();
    }
}

TEST_F(DownloadsViewControllerTest, TheRecordsSurviveAReloadOfTheUserDefaults) {
    writeRecords({record(kURL, "a.bin", 5242880, 10485760, std::nullopt),
                  record("http://origin.test/b", "b.bin", 1048576, -1, "In progress")});
    // Drops the shared defaults object, so the list has to read the records back from what was
    // synchronized to disk.
    kit::UserDefaults::resetStandardUserDefaults();
    showList();
    // The -1 of the second record comes back as a negative number and prints as "-0.00 MB", so the
    // sign survives storage.
    EXPECT_EQ(rows(), (std::vector<std::string>{
                          "a.bin | " + kURL + " | 5.00 MB | 10.00 MB | download_reload_button.png | bar progress=0.00",
                          "b.bin | http://origin.test/b | 1.00 MB | -0.00 MB | download_reload_button.png | bar progress=0.00"}));
}

TEST_F(DownloadsViewControllerTest, TheQueuesCallsReachTheRowsOnScreen) {
    writeRecords({record(kURL, "file.bin", 0, 0)});
    showList();
    // The download joins the queue after the rows were made, so the row is unbound until the list
    // is told.
    auto d = live("file.bin");
    d->setIsExecuting(true);
    // A queueing reloads: the row binds.
    list->didQueueDownload(d);
    EXPECT_EQ(rows(), std::vector<std::string>{"file.bin | " + kURL + " | In Queue |  | download_pause_button.png | bar progress=0.00"});
    d->setSize(2097152);
    // Half of 2097152 bytes is 1048576, shown as 1.00 MB of 2.00 MB once the update reaches the
    // row.
    d->setProgress(0.5f);
    list->didUpdateDownload(d);
    EXPECT_EQ(rows(), std::vector<std::string>{"file.bin | " + kURL + " | 1.00 MB | 2.00 MB | download_pause_button.png | bar progress=0.50"});
    // The toolbar removed the record before the list hears of the finish.
    writeRecords({});
    manager->setArrDownloads({});
    // The list is told of a download that no longer has a record or a row. It must reload to an
    // empty table, and the lookup must give no index path instead of a stale one.
    list->didFinishDownload(d);
    EXPECT_EQ(table()->numberOfRowsInSection(0), 0);
    EXPECT_EQ(list->indexPathOfCellWithRequest(*d), std::nullopt);
}

}  // namespace
}  // namespace tavrin
