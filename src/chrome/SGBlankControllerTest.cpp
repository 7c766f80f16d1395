// The new-tab page on a real favourites manager over a real history store in a temporary
// sandbox: the grid, the tiles, the tile menu and its removal, opening a tile in its tab or a new
// one, the content size, the refreshes and the bottom bar (manual clock).
#include "chrome/SGBlankController.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "Weave/NetworkAndStorage/WeaveService.h"
#include "Weave/TabBrowserController.h"
#include "browser/SGPageTab.h"
#include "chrome/ContainerTestSupport.h"
#include "chrome/FavouritesTestSupport.h"
#include "chrome/SGFavouritesManager.h"
#include "chrome/SGPreviewPanel.h"
#include "chrome/SGPreviewTile.h"
#include "chrome/SGTabView.h"
#include "chrome/SGTabsView.h"
#include "chrome/SGTabsViewController.h"
#include "kit/device/Device.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/ui/ActionSheet.h"
#include "kit/ui/Animation.h"
#include "kit/ui/Font.h"
#include "kit/ui/Image.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"
#include "kit/ui/OverlayStack.h"
#include "kit/ui/ScrollView.h"
#include "kit/ui/TableViewController.h"
#include "kit/ui/TestDriver.h"
#include "kit/ui/TestDriverControls.h"
#include "settings/SGBottomView.h"
#include "settings/UserDefaultKeys.h"

namespace tavrin {
namespace {

using test::addresses;
using test::pages;
using test::Strings;

// The addresses of `tiles`, in order.
Strings tileAddresses(const std::vector<std::shared_ptr<SGPreviewTile>>& tiles) {
    Strings out;
    // A tile without an address yields an empty string, so the result keeps one entry for each
    // tile and positions still match.
    for (const auto& tile : tiles) out.push_back(tile->url() ? tile->url()->absoluteString() : "");
    return out;
}

// Those of `tiles` that are shown in `panel`.
Strings tilesInPanel(const SGPreviewPanel& panel) {
    // Walks the real subviews instead of the panel's own list, so a tile that left the list but
    // stayed on screen still shows up. Each tile found must have an address.
    Strings out;
    for (const auto& view : panel.subviews()) {
        if (auto tile = std::dynamic_pointer_cast<SGPreviewTile>(view)) {
            out.push_back(tile->url()->absoluteString());
        }
    }
    return out;
}

// Compares within a tiny tolerance, because sizes such as 0.23 of 1024 are not exact in binary
// floating point.
void expectNear(const kit::Rect& actual, const kit::Rect& expected) {
    EXPECT_NEAR(actual.x(), expected.x(), 1e-9);
    EXPECT_NEAR(actual.y(), expected.y(), 1e-9);
    EXPECT_NEAR(actual.width(), expected.width(), 1e-9);
    EXPECT_NEAR(actual.height(), expected.height(), 1e-9);
}

// A recording stand-in for the page that holds a panel.
class RecordingPanelDelegate : public SGPanelDelegate {
  public:
    void open(SGPreviewTile& tile) override { calls.push_back("open " + tile.label()->text()); }
    void openNewTab(SGPreviewTile& tile) override {
        calls.push_back("openNewTab " + tile.label()->text());
    }
    Strings calls;
};

// Offers two set-ups: the new-tab page inside a real container, for what happens to tabs, and a
// bare panel with a recording delegate, for what the panel itself does. Tests that need particular
// tiles write the history before calling either.
class BlankPageTest : public test::ContainerTestFixture {
  protected:
    void SetUp() override {
        // Device, overlays and recorded animations are shared by the whole process, so the traces
        // of an earlier test are cleared here. The reset comes before the idiom is set, or it
        // would undo it; tests start on the pad and switch to the phone themselves.
        kit::Device::resetToDefaults();
        kit::Device::setUserInterfaceIdiom(kit::UserInterfaceIdiom::pad);
        kit::OverlayStack::clear();
        kit::Animation::clearRecorded();
        manager = std::make_shared<SGFavouritesManager>();
    }

    // The iPad container on screen with one page tab, then a new-tab page on `manager`, shown.
    std::shared_ptr<SGBlankController> showBlankInContainer() {
        tabs = std::make_shared<SGTabsViewController>();
        showInNewWindow(tabs);
        // The "Connecting..." alert is modal: a person closes it before reaching the page.
        EXPECT_TRUE(kit::test::tapAlertButton("Close"));
        auto page = std::make_shared<SGPageTab>();
        page->setTitle("first");
        tabs->addViewController(page);
        auto blank = std::make_shared<SGBlankController>(manager);
        tabs->addViewController(blank);
        // The blank page is added second and then selected, so it sits at index 1 behind the page
        // titled "first".
        tabs->showViewController(blank);
        settle();
        return blank;
    }
    // A panel filling a new key window, on `manager`, with `delegate`.
    std::shared_ptr<SGPreviewPanel> showPanel() {
        test::answerPasscodeOfferWithCancel();
        window = std::make_shared<kit::Window>();
        window->makeKeyAndVisible();
        // Made after the window, whose bounds give the panel its size.
        auto panel = std::make_shared<SGPreviewPanel>(window->bounds(), manager);
        panel->setDelegate(delegate);
        window->addSubview(panel);
        settle();
        return panel;
    }
    // Opens the menu of `tile` with a long press.
    static std::shared_ptr<kit::ActionSheet> menuOf(const std::shared_ptr<SGPreviewTile>& tile) {
        // The ASSERT macros cannot be used in a function that returns a value, so a failed press
        // is only recorded here and the callers assert the sheet they need.
        EXPECT_TRUE(kit::test::longPress(tile));
        return kit::test::topActionSheet();
    }
    // Needs showBlankInContainer() first; `tabs` is null in tests that use a bare panel.
    std::vector<std::string> tabTitles() const { return test::tabTitles(tabs->tabs()); }

    std::shared_ptr<SGFavouritesManager> manager;
    // Shared by all panels of one test. Its calls pile up until the test clears them.
    std::shared_ptr<RecordingPanelDelegate> delegate = std::make_shared<RecordingPanelDelegate>();
    std::shared_ptr<SGTabsViewController> tabs;
};

// A gap is the space left over divided by one more than the number of tiles in that direction, so
// the edges get the same gap as the spaces between tiles. The expected origins are worked out here
// from the sizes and not read back from the panel.
TEST_F(BlankPageTest, TheGridSpreadsTheTilesWithEqualGaps) {
    struct Case {
        const char* name;
        kit::UserInterfaceIdiom idiom;
        int tiles;
        kit::Size panel;
        // Tiles made directly this size (empty: as the tile makes itself).
        std::optional<kit::Size> tileSize;
        std::vector<kit::Point> origins;
    };
    // The phone's tile: 0.23 of 568 by 0.23 of 320, the gap and one line of 12-point text.
    kit::Font phoneFont = kit::Font::withName("HelveticaNeue", 12).value();
    // The picture is 73.6 high, with 5 points between it and the text. The line height comes from
    // the font, so this value is computed and not written as a number.
    const double h = 73.6 + 5 + phoneFont.lineHeight();
    const double w = 130.64;
    // The vertical gap below counts on four rows, which holds while h is above 92 and at most 115.
    // With other font metrics the expected origins would mean nothing, so the test stops.
    ASSERT_EQ(std::floor(460 / h), 4) << "four phone tiles fit above each other in 460 points";
    // Counts the four rows that fit, not the rows in use: a single tile also sits at this height
    // and is not centred vertically.
    const double gy = (460 - 4 * h) / 5;
    // One column leaves (320 - 130.64) / 2 = 94.68 on each side; two columns leave (320 - 261.28)
    // / 3, about 19.57, three times.
    const double gx1 = (320 - w) / 2, gx2 = (320 - 2 * w) / 3;
    const double gx768 = (768 - 2 * 235.52) / 3, gx1024 = (1024 - 4 * 235.52) / 5;
    // Three rows of 200 would fit in 650, but four columns need just two rows for eight tiles. The
    // gap counts those two: 250 / 3, about 83.33.
    const double gy650 = (650 - 2 * 200.0) / 3;
    // Origins are listed row by row: the second tile is to the right of the first, and with two
    // columns the third begins a new row. At 900 points high, four rows of 200 leave 100, so the
    // five gaps are 20 each and the rows start at 20, 240, 460 and 680.
    const Case cases[] = {
        {"no tile", kit::UserInterfaceIdiom::phone, 0, {320, 460}, std::nullopt, {}},
        {"one tile", kit::UserInterfaceIdiom::phone, 1, {320, 460}, std::nullopt, {{gx1, gy}}},
        {"six tiles, portrait: four rows fit, two columns",
         kit::UserInterfaceIdiom::phone,
         6,
         {320, 460},
         std::nullopt,
         {{gx2, gy},
          {gx2 + w + gx2, gy},
          {gx2, gy + h + gy},
          {gx2 + w + gx2, gy + h + gy},
          {gx2, gy + 2 * (h + gy)},
          {gx2 + w + gx2, gy + 2 * (h + gy)}}},
        {"eight tiles, 768 x 900: four rows fit, two columns",
         kit::UserInterfaceIdiom::pad,
         8,
         {768, 900},
         kit::Size{235.52, 200},
         {{gx768, 20},
          {2 * gx768 + 235.52, 20},
          {gx768, 240},
          {2 * gx768 + 235.52, 240},
          {gx768, 460},
          {2 * gx768 + 235.52, 460},
          {gx768, 680},
          {2 * gx768 + 235.52, 680}}},
        {"eight tiles, 1024 x 650: four columns fit, two rows",
         kit::UserInterfaceIdiom::pad,
         8,
         {1024, 650},
         kit::Size{235.52, 200},
         {{gx1024, gy650},
          {2 * gx1024 + 235.52, gy650},
          {3 * gx1024 + 2 * 235.52, gy650},
          {4 * gx1024 + 3 * 235.52, gy650},
          {gx1024, 2 * gy650 + 200},
          {2 * gx1024 + 235.52, 2 * gy650 + 200},
          {3 * gx1024 + 2 * 235.52, 2 * gy650 + 200},
          {4 * gx1024 + 3 * 235.52, 2 * gy650 + 200}}},
    };
    // Checks the arithmetic above against plain numbers. 296.96 / 3 does not end, hence the wider
    // tolerance; 81.92 / 5 is exactly 16.384.
    EXPECT_NEAR(gx768, 98.9866, 1e-3);
    EXPECT_NEAR(gx1024, 16.384, 1e-9);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the panel is made, because the tiles take their size from the idiom as they
        // are created.
        kit::Device::setUserInterfaceIdiom(c.idiom);
        test::replaceHistory(pages(0, c.tiles));
        // One manager serves all cases, so it has to read the new history before the next panel
        // asks it for favourites.
        manager->refresh();
        auto panel = std::make_shared<SGPreviewPanel>(kit::Rect{{0, 0}, c.panel}, manager);
        // Stops on a wrong count, since the loop below uses the tile's index to read the case's
        // origins.
        ASSERT_EQ(panel->tiles().size(), static_cast<std::size_t>(c.tiles));
        EXPECT_EQ(tileAddresses(panel->tiles()), pages(0, c.tiles)) << "in the favourites' order";
        if (c.tileSize) {
            // A fixed height of 200 makes the pad's rows independent of the font. The panel was
            // already laid out when it was made, so the new sizes count only after another layout.
            for (const auto& tile : panel->tiles()) tile->setFrame({{0, 0}, *c.tileSize});
            panel->layout();
        }
        for (std::size_t i = 0; i < panel->tiles().size(); ++i) {
            SCOPED_TRACE(i);
            const kit::Rect frame = panel->tiles()[i]->frame();
            EXPECT_NEAR(frame.x(), c.origins[i].x, 1e-9);
            EXPECT_NEAR(frame.y(), c.origins[i].y, 1e-9);
            EXPECT_NEAR(frame.width(), c.tileSize ? c.tileSize->width : w, 1e-9);
        }
    }
}

// Two pages differ only in whether a screenshot file exists for them. Frames, border and font must
// be the same for both; the image and the background behind it must not.
TEST_F(BlankPageTest, ATileShowsItsPictureAndTitleOrAGreyBoxWithoutAPicture) {
    test::replaceHistory({"http://shown.example/", "http://bare.example/"});
    std::filesystem::create_directories(SGFavouritesManager::screenshotPath());
    ASSERT_TRUE(kit::Image::filled(4, 4, kit::Color::blueColor())
                    ->writePNG(SGFavouritesManager::screenshotPath() + "/shown.example.png"));
    auto panel = std::make_shared<SGPreviewPanel>(kit::Rect{0, 0, 768, 900}, manager);
    ASSERT_EQ(panel->tiles().size(), 2u);

    const kit::Font font = kit::Font::withName("HelveticaNeue-Light", 15).value();
    struct Case {
        std::size_t index;
        std::string title;
        bool picture;
        kit::Color background;
    };
    // A tile with a picture has a white background; without one, the 0.8 grey is what fills the
    // box.
    const Case cases[] = {{0, "Title http://shown.example/", true, kit::Color::whiteColor()},
                          {1, "Title http://bare.example/", false, kit::Color::white(0.8)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        const auto& tile = panel->tiles()[c.index];
        // The picture box is 0.23 of 1024 by 0.23 of 768, which is 235.52 by 176.64. The label
        // starts 5 points below it, at 181.64, and is one line high.
        EXPECT_NEAR(tile->frame().width(), 235.52, 1e-9);
        EXPECT_NEAR(tile->frame().height(), 176.64 + 5 + font.lineHeight(), 1e-9);
        expectNear(tile->imageView()->frame(), {0, 0, 235.52, 176.64});
        EXPECT_EQ(tile->imageView()->contentMode(), kit::ContentMode::scaleAspectFit);
        EXPECT_EQ(tile->imageView()->image() != nullptr, c.picture);
        EXPECT_EQ(tile->imageView()->backgroundColor(), c.background);
        EXPECT_EQ(tile->imageView()->layer().borderWidth(), 1);
        EXPECT_EQ(tile->imageView()->layer().borderColor(), kit::Color::grayColor());
        EXPECT_EQ(tile->label()->text(), c.title);
        EXPECT_EQ(tile->label()->font().name(), "HelveticaNeue-Light");
        EXPECT_EQ(tile->label()->font().pointSize(), 15);
        expectNear(tile->label()->frame(), {0, 176.64 + 5, 235.52, font.lineHeight()});
    }
}

TEST_F(BlankPageTest, TheTileMenuHasItsEntriesOnEachIdiom) {
    // `cancel` is the index of the Cancel button, or -1 where the menu has none. The phone's is
    // the fourth entry, so 3.
    struct Case {
        kit::UserInterfaceIdiom idiom;
        Strings buttons;
        int cancel;
        bool byTheTile;
    };
    const Case cases[] = {
        {kit::UserInterfaceIdiom::pad, {"Remove", "Open", "Open in a new Tab"}, -1, true},
        {kit::UserInterfaceIdiom::phone, {"Remove", "Open", "Open in a new Tab", "Cancel"}, 3,
         false},
    };
    test::replaceHistory(pages(0, 3));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cancel);
        kit::OverlayStack::clear();
        // The idiom must be in place before the panel and its menu are made, since both depend on
        // it.
        kit::Device::setUserInterfaceIdiom(c.idiom);
        auto panel = showPanel();
        auto tile = panel->tiles()[1];
        auto sheet = menuOf(tile);
        ASSERT_TRUE(sheet);
        // The panel remembers the tile whose menu is open.
        EXPECT_EQ(panel->selected(), tile);
        EXPECT_EQ(sheet->title(), "http://p1.example/");
        Strings buttons;
        for (int i = 0; i < sheet->numberOfButtons(); ++i) {
            // Titles are gathered in index order, because the entries are told apart by index.
            buttons.push_back(sheet->buttonTitleAtIndex(i));
        }
        EXPECT_EQ(buttons, c.buttons);
        EXPECT_EQ(sheet->destructiveButtonIndex(), SGPreviewPanel::kRemoveIndex);
        EXPECT_EQ(sheet->cancelButtonIndex(), c.cancel);
        EXPECT_EQ(kit::test::modalCover().empty(), c.byTheTile)
            << "the pad's menu is by the tile, the phone's covers the window";
        ASSERT_TRUE(kit::test::tapSheetButton("Open in a new Tab"));
        // Lets the menu go before the tile is tapped, so the delegate hears the two calls in a
        // fixed order.
        settle();
        ASSERT_TRUE(kit::test::tap(tile));
        EXPECT_EQ(delegate->calls,
                  (Strings{"openNewTab Title http://p1.example/", "open Title http://p1.example/"}));
        // The delegate outlives this pass, so its calls are emptied for the next idiom.
        delegate->calls.clear();
        panel->removeFromSuperview();
    }
}

// Removal does several things at once: it blocks the address, takes it out of the history, drops
// the tile and fills the free place from the favourites. The cases differ in what the refill
// finds, with at most eight tiles shown.
TEST_F(BlankPageTest, RemovingATileForgetsItsPageAndShowsTheNextOneUnlessAlreadyShown) {
    struct Case {
        const char* name;
        Strings historyBefore;
        // The history after the panel filled itself and before the removal.
        Strings historyAtRemoval;
        Strings tilesAfter;
    };
    Strings ninth = pages(0, 9);
    // Nine addresses: the new one, then p0 to p7. Once p3 is gone, the first eight are the new
    // one, p0 to p2 and p4 to p7. The eighth is p7, which already has a tile, so seven tiles
    // remain.
    Strings shiftedByOne = {"http://new.example/"};
    for (const auto& p : pages(0, 8)) shiftedByOne.push_back(p);
    // The end of a range is not included, so this is p0 to p2 and p4 to p7, seven addresses.
    Strings withoutP3 = pages(0, 3);
    for (const auto& p : pages(4, 8)) withoutP3.push_back(p);
    // The newcomer goes to the end; the tiles behind the gap move up, and p8 does not take p3's
    // place.
    Strings withP8 = withoutP3;
    withP8.push_back("http://p8.example/");
    const Case cases[] = {
        {"nothing follows: one tile fewer", pages(0, 5), pages(0, 5),
         {"http://p0.example/", "http://p1.example/", "http://p2.example/",
          "http://p4.example/"}},
        {"the next page gets a tile", ninth, ninth, withP8},
        // A new page ranks first since the fill: the refill meets p7 again, which is shown.
        {"the next page is already shown", pages(0, 8), shiftedByOne, withoutP3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kit::OverlayStack::clear();
        // The manager is shared by the cases and the previous one blocked p3. It is reset before
        // it reads the new history, or p3 could not be the fourth tile again.
        manager->resetFavourites();
        test::replaceHistory(c.historyBefore);
        manager->refresh();
        auto panel = showPanel();
        // Nine pages in the history still give eight tiles.
        ASSERT_EQ(panel->tiles().size(), std::min<std::size_t>(c.historyBefore.size(), 8));
        // Neither the manager nor the panel is refreshed after this, so the panel still shows its
        // first fill when the tile is removed.
        test::replaceHistory(c.historyAtRemoval);
        // Holds its own reference, so the tile can still be used while its menu is open. The panel
        // was filled from the earlier history, so index 3 is p3 in every case.
        auto removed = panel->tiles()[3];
        ASSERT_EQ(removed->url()->absoluteString(), "http://p3.example/");
        ASSERT_TRUE(menuOf(removed));
        // Cleared once the menu is open, so its opening is not among the animations examined
        // below.
        kit::Animation::clearRecorded();
        ASSERT_TRUE(kit::test::tapSheetButton("Remove"));
        EXPECT_EQ(panel->tiles().size(), std::min<std::size_t>(c.historyBefore.size(), 8))
            << "nothing changes before the menu has gone";

        // Time stands still until the manual clock is moved. These 0.3 seconds let the menu finish
        // closing, and draining then runs the work that was waiting for it.
        clock.advance(0.3);
        kit::test::drain();
        // The panel's list and its subviews are checked separately: the old tile has to leave
        // both, and a new one has to enter both.
        EXPECT_EQ(tileAddresses(panel->tiles()), c.tilesAfter);
        EXPECT_EQ(tilesInPanel(*panel), c.tilesAfter);
        // Exactly one address: a block left over from an earlier case would show here.
        EXPECT_EQ(manager->blocked(), Strings{"http://p3.example/"});
        for (const auto& address : test::storedHistory()) EXPECT_NE(address, "http://p3.example/");
        // Taking the last element of an empty list is undefined, so the test stops here if nothing
        // was recorded.
        ASSERT_FALSE(kit::Animation::recorded().empty());
        const auto& transition = kit::Animation::recorded().back();
        EXPECT_EQ(transition.kind, "transition");
        EXPECT_EQ(transition.duration, 0.3);
        EXPECT_EQ(transition.options, kit::AnimationOptions::allowAnimatedContent);
        // The grid is laid out again: no tile is left outside the panel.
        for (const auto& tile : panel->tiles()) EXPECT_LT(tile->frame().maxX(), 768);
        // The panel carries out a removal itself; the delegate hears only about opening.
        EXPECT_TRUE(delegate->calls.empty());
        panel->removeFromSuperview();
        // Blocked addresses are also kept in a file, which would carry p3's block into the next
        // case.
        std::filesystem::remove(SGFavouritesManager::blacklistFilePath());
    }
}

// The pad's menu has no Cancel button, so a tap beside it is the way to leave without choosing.
// Tiles, block list, stored history and delegate must all be as before.
TEST_F(BlankPageTest, ATapBesideThePadMenuChangesNothing) {
    test::replaceHistory(pages(0, 3));
    auto panel = showPanel();
    ASSERT_TRUE(menuOf(panel->tiles()[0]));
    ASSERT_TRUE(kit::test::tapOutside());
    settle();
    EXPECT_FALSE(kit::test::topActionSheet());
    EXPECT_EQ(tileAddresses(panel->tiles()), pages(0, 3));
    EXPECT_EQ(tilesInPanel(*panel), pages(0, 3));
    EXPECT_TRUE(manager->blocked().empty());
    EXPECT_EQ(test::storedHistory(), pages(0, 3));
    EXPECT_TRUE(delegate->calls.empty());
}

// The new-tab page gives way to a page tab in the same place, so the number of tabs stays at two.
// The controller and the strip's own view are both checked, as each holds the title separately.
TEST_F(BlankPageTest, ATappedTileTurnsTheSameTabIntoItsPage) {
    test::replaceHistory(pages(0, 2));
    auto blank = showBlankInContainer();
    ASSERT_EQ(tabTitles(), (Strings{"first", "Untitled"}));
    auto tile = blank->previewPanel()->tiles()[1];
    ASSERT_TRUE(kit::test::tap(tile));
    settle();

    // The cast gives null if the selected tab is still the new-tab page.
    auto page = std::dynamic_pointer_cast<SGPageTab>(tabs->selectedViewController());
    ASSERT_TRUE(page) << "the tab holds a page now";
    EXPECT_EQ(page->location()->absoluteString(), "http://p1.example/");
    EXPECT_EQ(tabs->selectedIndex(), 1u) << "in the same place of the strip";
    EXPECT_EQ(tabTitles(), (Strings{"first", "Title http://p1.example/"}));
    auto strip = tabs->tabsView();
    EXPECT_EQ(strip->tabs()[1]->titleLabel()->text(), "Title http://p1.example/");
    EXPECT_TRUE(strip->tabs()[1]->isSelected());
}

// Both settings add a third tab at the end and leave the "Untitled" one in place. They differ only
// in the selection, which moves to index 2 in the foreground case and stays at 1 otherwise.
TEST_F(BlankPageTest, OpeningATileInANewTabFollowsTheForegroundSetting) {
    test::replaceHistory(pages(0, 2));
    for (const bool foreground : {false, true}) {
        SCOPED_TRACE(foreground);
        // Each pass builds a new container that shows its own alert, so overlays from the pass
        // before are cleared first.
        kit::OverlayStack::clear();
        kit::UserDefaults::standard()->setBool(foreground, kTabsForegroundKey);
        auto blank = showBlankInContainer();
        ASSERT_TRUE(menuOf(blank->previewPanel()->tiles()[0]));
        ASSERT_TRUE(kit::test::tapSheetButton("Open in a new Tab"));
        settle();
        EXPECT_EQ(tabTitles(), (Strings{"first", "Untitled", "Title http://p0.example/"}));
        EXPECT_EQ(tabs->selectedIndex(), foreground ? 2u : 1u);
        auto page = std::dynamic_pointer_cast<SGPageTab>(tabs->tabs()[2]);
        ASSERT_TRUE(page);
        EXPECT_EQ(page->location()->absoluteString(), "http://p0.example/");
    }
}

// Checks the sizes as first shown, then after turning there and back on two system versions, and
// last the paging on the phone.
TEST_F(BlankPageTest, TheContentIsBothPagesWideAfterAppearingAndTurning) {
    auto blank = showBlankInContainer();
    auto scroll = blank->scrollView();
    ASSERT_TRUE(scroll);
    EXPECT_EQ(scroll->superview(), blank->view());
    // The scroll view fills the whole page, including the strip under the bottom bar.
    EXPECT_EQ(scroll->frame(), blank->view()->bounds());
    EXPECT_FALSE(scroll->isPagingEnabled()) << "no paging on the pad";
    EXPECT_FALSE(scroll->bounces());
    EXPECT_FALSE(scroll->scrollsToTop());
    EXPECT_EQ(scroll->decelerationRate(), kit::ScrollView::decelerationRateFast);
    EXPECT_EQ(blank->supportedInterfaceOrientations(), kit::InterfaceOrientationMask::all);
    EXPECT_EQ(blank->title(), "Untitled");

    const kit::Size portrait = scroll->bounds().size;
    // The page gets the window's height less 99 points: 925 upright and, further down, 669 when
    // turned.
    EXPECT_EQ(portrait, (kit::Size{768, 1024 - 99}));
    // 768 + 320 = 1088 across, with the height of the view itself, so the content moves sideways
    // only.
    EXPECT_EQ(scroll->contentSize(), (kit::Size{768 + 320, 1024 - 99}));
    EXPECT_EQ(blank->previewPanel()->superview(), scroll);
    EXPECT_EQ(blank->previewPanel()->frame(), (kit::Rect{0, 0, 768, 1024 - 99}));

    auto synced = blank->tabBrowser();
    ASSERT_TRUE(synced);
    // The table has to be a child of the page's controller as well as a view in its scroll view.
    EXPECT_EQ(synced->parentViewController(), blank);
    EXPECT_EQ(synced->view()->superview(), scroll);
    EXPECT_EQ(synced->view()->frame(), (kit::Rect{768, 0, 320, 1024 - 99}));
    EXPECT_EQ(synced->className(), "TabBrowserController");
    EXPECT_EQ(synced->tableViewStyle(), kit::TableViewStyle::plain);
    EXPECT_EQ(synced->view()->autoresizingMask(),
              kit::Autoresizing::flexibleLeftMargin | kit::Autoresizing::flexibleHeight);

    // The two versions report a turn through different callbacks: 8.4 through the change of size,
    // 7.1 through the finished rotation. Both have to end in the same content size.
    for (const char* version : {"8.4", "7.1"}) {
        SCOPED_TRACE(version);
        kit::Device::setSystemVersion(version);
        ASSERT_TRUE(kit::test::rotate());
        settle();
        EXPECT_EQ(scroll->bounds().size, (kit::Size{1024, 768 - 99}));
        // Turned, the content is 1024 + 320 = 1344 wide. Leaving out the update after the turn
        // would keep the old 1088.
        EXPECT_EQ(scroll->contentSize(), (kit::Size{1024 + 320, 768 - 99}));
        EXPECT_EQ(synced->view()->frame(), (kit::Rect{1024, 0, 320, 768 - 99}))
            << "the synced tabs keep to the right of the tiles";
        // The second turn brings the device upright again, so the next version starts from the
        // same sizes.
        ASSERT_TRUE(kit::test::rotate());
        settle();
        EXPECT_EQ(scroll->contentSize(), (kit::Size{768 + 320, 1024 - 99}));
    }

    // The phone pages between the two.
    kit::Device::setUserInterfaceIdiom(kit::UserInterfaceIdiom::phone);
    auto phone = std::make_shared<SGBlankController>(manager);
    // Asking for the view is what loads it, and the scroll view is null until then, so the order
    // of the two operands matters. This page is in no container, as paging is decided on loading
    // alone.
    EXPECT_TRUE(phone->view() && phone->scrollView()->isPagingEnabled());
}

// Follows one page through visible, hidden and visible again, with one more address in the history
// each time so that a rebuild can be told from none.
TEST_F(BlankPageTest, TheTilesAreRebuiltOnASyncRefreshOnlyWhileThePageIsVisible) {
    test::replaceHistory(pages(0, 2));
    auto blank = showBlankInContainer();
    auto panel = blank->previewPanel();
    ASSERT_EQ(tileAddresses(panel->tiles()), pages(0, 2));

    test::replaceHistory(pages(0, 3));
    // There is no settling before the check: the observer runs within the post itself.
    kit::NotificationCenter::defaultCenter()->post(kWeaveDataRefreshNotification,
                                                                   nullptr);
    EXPECT_EQ(tileAddresses(panel->tiles()), pages(0, 3)) << "visible: rebuilt";

    // Hidden behind the first tab, the page does not listen.
    tabs->showIndex(0);
    settle();
    ASSERT_FALSE(blank->view()->window());
    test::replaceHistory(pages(0, 4));
    // A copy of the tile pointers. Comparing it later tells whether the very same tiles are kept,
    // where equal addresses could also come from a rebuild.
    const auto before = panel->tiles();
    kit::NotificationCenter::defaultCenter()->post(kWeaveDataRefreshNotification,
                                                                   nullptr);
    EXPECT_EQ(panel->tiles(), before) << "hidden: the same tiles";

    // Back in the window with fewer tiles than there may be, the panel refreshes itself.
    tabs->showIndex(1);
    settle();
    EXPECT_EQ(tileAddresses(panel->tiles()), pages(0, 4));
}

// A panel refreshes on entering a window only if it has room for more tiles. Both sides of that
// limit are tested, with eight tiles and with seven.
TEST_F(BlankPageTest, APanelWithAllItsTilesKeepsThemWhenItEntersAWindow) {
    test::replaceHistory(pages(0, 8));
    auto panel = std::make_shared<SGPreviewPanel>(kit::Rect{0, 0, 768, 900}, manager);
    ASSERT_EQ(panel->tiles().size(), manager->maxFavs());
    const auto before = panel->tiles();
    // None of the new addresses is among those shown, so any refresh on entering the window would
    // change the tiles.
    test::replaceHistory(pages(10, 18));
    test::answerPasscodeOfferWithCancel();
    window = std::make_shared<kit::Window>();
    window->makeKeyAndVisible();
    window->addSubview(panel);
    // Compares the tile objects, so a rebuild with the same addresses would fail as well.
    EXPECT_EQ(panel->tiles(), before);

    // With one tile fewer it does.
    panel->removeFromSuperview();
    test::replaceHistory(pages(0, 7));
    // The manager reads the shorter history first and the panel then takes its favourites from it;
    // the other way round the panel would get the old list.
    manager->refresh();
    panel->refresh();
    ASSERT_EQ(panel->tiles().size(), 7u);
    // Neither is told about the eighth page, so only entering the window can bring it in.
    test::replaceHistory(pages(0, 8));
    window->addSubview(panel);
    EXPECT_EQ(tileAddresses(panel->tiles()), pages(0, 8));
}

// Checks where the bar lies, how it reaches the scroll view through its container, and that its
// marker follows the offset.
TEST_F(BlankPageTest, TheBottomBarSitsAtThePagesBottomAndFollowsTheScrolling) {
    auto blank = showBlankInContainer();
    auto bar = blank->bottomView();
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->superview(), blank->view());
    // The controller has several base classes, so the cast picks the part of the object that the
    // bar's pointer refers to before the two addresses are compared.
    EXPECT_EQ(bar->container().get(), static_cast<SGBottomViewContainer*>(blank.get()));
    EXPECT_EQ(bar->container()->scrollView(), blank->scrollView());
    const kit::Rect page = blank->view()->bounds();
    EXPECT_EQ(bar->frame().maxY(), page.maxY());
    EXPECT_EQ(bar->frame().x(), 0);
    EXPECT_EQ(bar->frame().width(), page.width());
    ASSERT_TRUE(kit::test::findView("Most popular"));
    ASSERT_TRUE(kit::test::findView("TavrinBrowser"));

    // The marker moves by its own width for each 320 points scrolled, so its width is the unit for
    // the positions below.
    const double width = bar->marker()->frame().width();
    // 160 / 320 = 0.5, which puts the marker half its width to the right. Setting the offset
    // reports the scroll at once, so no settling is needed.
    blank->scrollView()->setContentOffset({160, 0});
    EXPECT_EQ(bar->marker()->frame().x(), width / 2);
    // Scrolling back has to return the marker to the left edge, so its place follows the offset
    // and does not add up.
    blank->scrollView()->setContentOffset({0, 0});
    EXPECT_EQ(bar->marker()->frame().x(), 0);
}

}  // namespace
}  // namespace tavrin
