/*
 * Exercises a table through a small two-section controller, ItemList, which is its data source and
 * delegate. The fixture builds the list, takes its table and gives it a fixed size; the tests then
 * drive the table directly or through the test helpers and check what it shows, which cells it
 * keeps and which calls the list logged. The list's vectors are the model, so a test that changes
 * them by hand reloads the table or the rows concerned afterwards. Offsets and touch points rest
 * on rows 44 points high.
 */
#include "kit/ui/TableView.h"

#include <gtest/gtest.h>

#include <set>

#include "kit/foundation/Error.h"
#include "kit/foundation/TestDrain.h"
#include "kit/ui/TableViewController.h"
#include "kit/ui/TestDriver.h"
#include "kit/ui/TestDriverControls.h"
#include "kit/ui/Window.h"

namespace kit {
namespace {

// A list of editable items in section 0 and fixed links in section 1, as
// the bookmarks list has: items can be deleted and moved, links cannot,
// and a dragged item never lands among the links.
class ItemList : public TableViewController {
  public:
    ItemList() : TableViewController(TableViewStyle::plain) {}

    int numberOfSectionsInTableView(TableView&) override { return 2; }
    int numberOfRowsInSection(TableView&, int section) override {
        return section == 0 ? static_cast<int>(items.size()) : static_cast<int>(links.size());
    }
    std::optional<std::string> titleForHeaderInSection(TableView&, int section) override {
        if (section == 1) return "Links";
        return std::nullopt;
    }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& table, IndexPath ip) override {
        ++cellRequests;
        auto cell = table.dequeueReusableCellWithIdentifier("Cell");
        if (cell) {
            ++reused;
        } else {
            // The new cell carries the identifier asked for above; without it the queue could not
            // hand the cell out again.
            cell = std::make_shared<TableViewCell>(TableViewCellStyle::subtitle, "Cell");
            // The pointers are only counted, never followed, so cells that are gone do no harm
            // here.
            made.insert(cell.get());
        }
        const auto& text = ip.section == 0 ? items.at(ip.row) : links.at(ip.row);
        // Text, accessory and interaction are written for reused cells too, since a dequeued cell
        // may still hold another row's values.
        cell->textLabel()->setText(text);
        cell->detailTextLabel()->setText("http://" + text);
        cell->setEditingAccessoryType(TableViewCellAccessoryType::disclosureIndicator);
        // The text "locked" is how a test asks for a row that takes no touches.
        cell->setUserInteractionEnabled(text != "locked");
        return cell;
    }
    bool canEditRowAtIndexPath(TableView&, IndexPath ip) override { return ip.section == 0; }
    bool canMoveRowAtIndexPath(TableView&, IndexPath ip) override { return ip.section == 0; }
    bool answersCommitEditingStyle() const override { return true; }
    bool answersMoveRow() const override { return true; }
    void commitEditingStyle(TableView& table, TableViewCellEditingStyle style,
                            IndexPath ip) override {
        calls.push_back("commit " + ip.description());
        if (style != TableViewCellEditingStyle::deleteStyle) return;
        // Reports the row as deleted while items still counts it, to provoke the table's
        // consistency check.
        if (forgetToRemove) {
            table.deleteRowsAtIndexPaths({ip}, TableViewRowAnimation::right);
            return;
        }
        // The item goes before the table is told, because the table compares the new row count
        // with the data source: deleting one of 3 rows must leave 2.
        items.erase(items.begin() + ip.row);
        table.deleteRowsAtIndexPaths({ip}, TableViewRowAnimation::right);
    }
    void moveRowAtIndexPath(TableView&, IndexPath from, IndexPath to) override {
        calls.push_back("move " + from.description() + " " + to.description());
        // The item is copied before the erase, and to.row counts places in the list without it.
        // Moving 0.0 to 0.2 in one, two, three first leaves two, three, then inserts at min(2, 2)
        // and gives two, three, one.
        auto item = items.at(from.row);
        items.erase(items.begin() + from.row);
        items.insert(items.begin() + std::min<std::size_t>(to.row, items.size()), item);
    }
    IndexPath targetIndexPathForMove(TableView&, IndexPath source, IndexPath proposed) override {
        calls.push_back("target " + source.description() + " " + proposed.description());
        // A drop among the links is sent to the last item's place, 0.2 with three items.
        if (proposed.section != 0) return {0, static_cast<int>(items.size()) - 1};
        return proposed;
    }
    std::optional<IndexPath> willSelectRowAtIndexPath(TableView&, IndexPath ip) override {
        calls.push_back("willSelect " + ip.description());
        return ip;
    }
    void didSelectRowAtIndexPath(TableView&, IndexPath ip) override {
        calls.push_back("didSelect " + ip.description());
    }
    void didDeselectRowAtIndexPath(TableView&, IndexPath ip) override {
        calls.push_back("didDeselect " + ip.description());
    }

    std::vector<std::string> items{"one", "two", "three"};
    std::vector<std::string> links{"check", "stream"};
    // Log of commits, moves and selection calls in the order they came; tests clear it before a
    // step whose calls they check alone.
    std::vector<std::string> calls;
    std::set<TableViewCell*> made;
    int cellRequests = 0;
    int reused = 0;
    bool forgetToRemove = false;
};

class TableViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        list = std::make_shared<ItemList>();
        table = list->tableView();
        // High enough to show all five starting rows and the header, so the tests can fetch any of
        // their cells without scrolling.
        table->setFrame({0, 0, 320, 480});
    }
    void TearDown() override { test::drain(); }
    // The row texts of all sections in table order, without headers or detail texts.
    std::vector<std::string> texts() {
        std::vector<std::string> out;
        for (const auto& s : test::snapshotTable(*table).sections) {
            for (const auto& r : s.rows) out.push_back(r.text);
        }
        return out;
    }

    std::shared_ptr<ItemList> list;
    std::shared_ptr<TableView> table;
};

TEST_F(TableViewTest, LoadsSectionsHeadersAndCells) {
    EXPECT_EQ(table->numberOfSections(), 2);
    EXPECT_EQ(table->numberOfRowsInSection(0), 3);
    EXPECT_EQ(table->headerTitle(1), "Links");
    EXPECT_FALSE(table->headerTitle(0));
    ASSERT_TRUE(table->cellForRowAtIndexPath({1, 1}));
    EXPECT_EQ(table->cellForRowAtIndexPath({1, 1})->textLabel()->text(), "stream");
    // Row 3 is one past the last item; asking for its cell gives null and does not throw.
    EXPECT_FALSE(table->cellForRowAtIndexPath({0, 3}));
    EXPECT_EQ(test::snapshotTable(*table).lines(),
              (std::vector<std::string>{"  one | http://one", "  two | http://two",
                                        "  three | http://three", "[Links]",
                                        "  check | http://check", "  stream | http://stream"}));
    // The header sits above its rows.
    EXPECT_LT(table->headerViewForSection(1)->frame().y(),
              table->rectForRowAtIndexPath({1, 0}).y());
}

TEST_F(TableViewTest, CellsOutsideTheBoundsAreQueuedAndHandedOutAgain) {
    for (int i = 0; i < 40; ++i) list->items.push_back("item " + std::to_string(i));
    // With a height of 100 the third row, from 88 to 132, is cut off by the lower edge but still
    // counts as visible.
    table->setFrame({0, 0, 320, 100});
    table->reloadData();
    const auto visible = table->indexPathsForVisibleRows();
    EXPECT_EQ(visible, (std::vector<IndexPath>{{0, 0}, {0, 1}, {0, 2}}));  // 0-44-88-132
    EXPECT_FALSE(table->cellForRowAtIndexPath({0, 5}));

    // An offset of 880 puts row 20 at the top, with rows 20 to 22 in view. The three starting
    // items come first, so row 20 holds "item 17". Three cells are enough for either position,
    // which leaves the limit of 5 below some slack.
    test::scroll(*table, {0, 44 * 20});
    EXPECT_EQ(table->indexPathsForVisibleRows().front(), (IndexPath{0, 20}));
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 20})->textLabel()->text(), "item 17");
    // Far more rows were shown than cells were ever made.
    EXPECT_LE(list->made.size(), 5u);
    EXPECT_GT(list->reused, 0);
    // A queued cell is only handed out for its own identifier.
    EXPECT_FALSE(table->dequeueReusableCellWithIdentifier("Other"));
}

TEST_F(TableViewTest, DeletingKeepsTheOtherCellsAndChecksTheDataSource) {
    auto threeCell = table->cellForRowAtIndexPath({0, 2});
    table->setEditing(true, false);
    EXPECT_TRUE(test::deleteRow(*table, {0, 1}));
    EXPECT_EQ(list->items, (std::vector<std::string>{"one", "three"}));
    EXPECT_EQ(table->numberOfRowsInSection(0), 2);
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 1}), threeCell);  // moved up, not remade
    EXPECT_EQ(texts(), (std::vector<std::string>{"one", "three", "check", "stream"}));
    EXPECT_TRUE(threeCell->isEditing());
    EXPECT_EQ(threeCell->currentAccessoryType(), TableViewCellAccessoryType::disclosureIndicator);

    // Fixed links are not editable.
    list->calls.clear();
    EXPECT_FALSE(test::deleteRow(*table, {1, 0}));
    // The empty log shows that the refusal came before commitEditingStyle, which would have logged
    // a commit.
    EXPECT_TRUE(list->calls.empty());

    // A data source that deletes a row it still counts is caught.
    list->forgetToRemove = true;
    // Two items are left, so the table expects one after the delete while the data source still
    // answers two.
    EXPECT_THROW(test::deleteRow(*table, {0, 0}), NamedException);
}

TEST_F(TableViewTest, MovingAsksWhereTheRowMayLand) {
    EXPECT_FALSE(test::moveRow(*table, {0, 0}, {0, 2}));  // not editing
    table->setEditing(true, false);
    auto oneCell = table->cellForRowAtIndexPath({0, 0});
    auto landed = test::moveRow(*table, {0, 0}, {1, 1});
    ASSERT_TRUE(landed);
    // The helper returns where the row really landed, which is the list's answer and not the
    // proposed 1.1.
    EXPECT_EQ(*landed, (IndexPath{0, 2}));
    EXPECT_EQ(list->calls, (std::vector<std::string>{"target 0.0 1.1", "move 0.0 0.2"}));
    EXPECT_EQ(list->items, (std::vector<std::string>{"two", "three", "one"}));
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 2}), oneCell);
    EXPECT_EQ(texts(), (std::vector<std::string>{"two", "three", "one", "check", "stream"}));
    // A proposal past the end is clamped to the section's last place.
    list->calls.clear();
    test::moveRow(*table, {0, 0}, {0, 9});
    // The target call already carries 0.2, so the table clamps the proposal before it asks the
    // delegate.
    EXPECT_EQ(list->calls, (std::vector<std::string>{"target 0.0 0.2", "move 0.0 0.2"}));
    EXPECT_FALSE(test::moveRow(*table, {1, 0}, {0, 0}));  // links do not move
}

TEST_F(TableViewTest, SelectionFollowsThePlatformOrder) {
    EXPECT_TRUE(test::selectRow(*table, {0, 1}));
    EXPECT_TRUE(test::selectRow(*table, {1, 0}));
    // The new row is asked about first, and the old one is deselected only after that, just before
    // the new selection is reported.
    EXPECT_EQ(list->calls,
              (std::vector<std::string>{"willSelect 0.1", "didSelect 0.1", "willSelect 1.0",
                                        "didDeselect 0.1", "didSelect 1.0"}));
    EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{1, 0}));
    EXPECT_TRUE(table->cellForRowAtIndexPath({1, 0})->isSelected());
    table->deselectRowAtIndexPath({1, 0}, true);
    EXPECT_FALSE(table->indexPathForSelectedRow());
    EXPECT_FALSE(table->cellForRowAtIndexPath({1, 0})->isSelected());

    // Editing blocks selection unless the table allows it.
    list->calls.clear();
    table->setEditing(true, false);
    EXPECT_FALSE(test::selectRow(*table, {0, 0}));
    table->setAllowsSelectionDuringEditing(true);
    EXPECT_TRUE(test::selectRow(*table, {0, 0}));
    // A cell that takes no touches cannot be picked.
    list->items[2] = "locked";
    // Interaction is switched off only when the list fills a cell, so the row must be reloaded
    // before the change to "locked" has an effect.
    table->reloadRowsAtIndexPaths({{0, 2}}, TableViewRowAnimation::none);
    EXPECT_FALSE(test::selectRow(*table, {0, 2}));
    EXPECT_FALSE(test::snapshotTable(*table).sections[0].rows[2].enabled);
}

TEST_F(TableViewTest, ReloadingRowsAsksOnlyForThoseRows) {
    // Settles the first load, so that the count taken below grows only through the reload.
    table->layoutIfNeeded();
    auto first = table->cellForRowAtIndexPath({0, 0});
    const int before = list->cellRequests;
    list->items[1] = "TWO";
    table->reloadRowsAtIndexPaths({{0, 1}}, TableViewRowAnimation::none);
    EXPECT_EQ(list->cellRequests, before + 1);
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 0}), first);
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 1})->textLabel()->text(), "TWO");
    EXPECT_THROW(table->reloadRowsAtIndexPaths({{0, 7}}, TableViewRowAnimation::none),
                 NamedException);
}

TEST_F(TableViewTest, CellStylesLayTheirLabelsOut) {
    // The flags are the exact results expected, so a false one is checked as well: a subtitle's
    // detail must be below the text and must not be to its right.
    struct Case {
        TableViewCellStyle style;
        bool hasDetail;
        bool detailBelow;
        bool detailRight;
    };
    for (const Case& k : {Case{TableViewCellStyle::defaultStyle, false, false, false},
                          Case{TableViewCellStyle::subtitle, true, true, false},
                          Case{TableViewCellStyle::value1, true, false, true}}) {
        TableViewCell cell(k.style, "x");
        cell.setFrame({0, 0, 320, 44});
        cell.textLabel()->setText("Passcode Lock");
        ASSERT_EQ(static_cast<bool>(cell.detailTextLabel()), k.hasDetail);
        if (k.hasDetail) cell.detailTextLabel()->setText("Off");
        cell.setAccessoryType(TableViewCellAccessoryType::disclosureIndicator);
        // The cell is in no table or window here, so layout is run by hand before the frames are
        // read.
        cell.layoutIfNeeded();
        EXPECT_LT(cell.contentView()->frame().width(), 320);  // room for the accessory
        if (!k.hasDetail) continue;
        const Rect t = cell.textLabel()->frame(), d = cell.detailTextLabel()->frame();
        EXPECT_EQ(d.y() >= t.maxY(), k.detailBelow);
        EXPECT_EQ(d.x() >= t.maxX(), k.detailRight);
    }
}

TEST_F(TableViewTest, FingersTapRowsAndDragTheTable) {
    for (int i = 0; i < 30; ++i) list->items.push_back("item " + std::to_string(i));
    auto window = std::make_shared<Window>(Rect{0, 0, 320, 480});
    window->makeKeyAndVisible();
    // Taps and pans name only a point on the screen, so the table has to be in a visible window to
    // receive them.
    window->addSubview(table);
    table->reloadData();
    // Row 1 spans 44 to 88, and 66 is its middle.
    ASSERT_TRUE(test::tapAt({100, 44 + 22}));
    EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 1}));
    list->calls.clear();
    test::pan({100, 400}, {100, 200}, 8);
    // The finger moves up by 200, from 400 to 200, and the content follows it one to one. The 35
    // rows are 1540 points high, far more than the 480 shown, so the end of the content does not
    // limit the offset.
    EXPECT_NEAR(table->contentOffset().y, 200, 1e-9);
    EXPECT_TRUE(list->calls.empty());  // the drag picked nothing
    test::drain();
}

TEST_F(TableViewTest, ControllerDrivesEditingAndClearsTheSelectionOnAppearing) {
    EXPECT_EQ(table->dataSource().get(), static_cast<TableViewDataSource*>(list.get()));
    list->setEditing(true, false);
    EXPECT_TRUE(table->isEditing());
    EXPECT_TRUE(table->cellForRowAtIndexPath({0, 0})->isEditing());
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 0})->editingStyle(),
              TableViewCellEditingStyle::deleteStyle);
    // The list allows editing only in section 0, so a link gets no control although the delegate's
    // default style is delete.
    EXPECT_EQ(table->cellForRowAtIndexPath({1, 0})->editingStyle(),
              TableViewCellEditingStyle::none);
    // Editing blocks selection, so it has to end before a row can be picked for the next check.
    list->setEditing(false, false);
    ASSERT_TRUE(test::selectRow(*table, {0, 0}));
    list->viewWillAppear(false);
    EXPECT_FALSE(table->indexPathForSelectedRow());
    // The table holds its controller weakly.
    std::weak_ptr<ItemList> weak = list;
    // Drops the last strong reference to the controller; the fixture's own pointer keeps the table
    // alive for the check that follows.
    list.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(table->numberOfRowsInSection(0), 3);  // the model it last loaded
}

}  // namespace
}  // namespace kit
