// The platform parts a file list needs: a controller's toolbar items shown by its navigation
// controller, action sheets from a toolbar and a bar button item, the dark keyboard of an
// alert's focused field, and the document-interaction stand-in.
#include <gtest/gtest.h>

#include "kit/device/Device.h"
#include "kit/foundation/TestDrain.h"
#include "kit/ui/ActionSheet.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/BarButtonItem.h"
#include "kit/ui/DocumentInteractionController.h"
#include "kit/ui/KeyWindowTestSupport.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/TestDriver.h"
#include "kit/ui/TestDriverControls.h"
#include "kit/ui/TextField.h"
#include "kit/ui/Toolbar.h"

namespace kit {
namespace {

// Restores the device defaults after each test, so that an idiom set by one, such as the pad left
// by the sheet test, does not carry over to the next.
class FileScreenPartsTest : public test::KeyWindowTest {
  protected:
    void TearDown() override {
        test::KeyWindowTest::TearDown();
        Device::resetToDefaults();
    }
};

// Follows the toolbar through a push and a pop. The first controller has one item and the second
// has two, so the count alone tells whose items are shown.
TEST_F(FileScreenPartsTest, TheTopControllersToolbarItemsAreShown) {
    auto first = std::make_shared<ViewController>();
    auto second = std::make_shared<ViewController>();
    auto navigation = NavigationController::withRootViewController(first);
    root->presentViewController(navigation, false);
    int added = 0;
    first->setToolbarItems({BarButtonItem::makeSystem(BarButtonSystemItem::add,
                                                      [&](BarButtonItem&) { ++added; })},
                           true);
    navigation->setToolbarHidden(false, true);
    // Asserted rather than expected, because the next line indexes the first item.
    ASSERT_EQ(navigation->toolbar()->items().size(), 1u);
    navigation->toolbar()->items()[0]->sendAction();
    EXPECT_EQ(added, 1);
    // Setting items on a controller that has not been pushed must leave the visible toolbar at one
    // item.
    second->setToolbarItems({BarButtonItem::makeFixedSpace(50), BarButtonItem::makeFixedSpace(50)});
    EXPECT_EQ(navigation->toolbar()->items().size(), 1u) << "not on top yet";
    navigation->pushViewController(second, false);
    EXPECT_EQ(navigation->toolbar()->items().size(), 2u);
    // The pop has to bring back the first controller's single item without it being set again.
    navigation->popViewController(false);
    EXPECT_EQ(navigation->toolbar()->items().size(), 1u);
}

// Runs the same steps under both idioms, with a new toolbar, item and delegate on each pass.
TEST_F(FileScreenPartsTest, SheetsFromAToolbarAndABarButtonItem) {
    for (auto idiom : {UserInterfaceIdiom::phone, UserInterfaceIdiom::pad}) {
        Device::setUserInterfaceIdiom(idiom);
        auto toolbar = std::make_shared<Toolbar>(Rect{0, 400, 320, 44});
        auto item = BarButtonItem::makeTitled("Close", BarButtonItemStyle::done);
        toolbar->setItems({item});
        root->view()->addSubview(toolbar);
        // Starts at a value other than the expected 0, so the check fails if the delegate is never
        // called.
        int chosen = -2;
        ActionSheet::Delegate delegate;
        delegate.didDismissWithButtonIndex = [&](ActionSheet&, int index) { chosen = index; };
        auto fromBar = std::make_shared<ActionSheet>("Edit \"Documents\"", delegate, "Cancel",
                                                     std::nullopt,
                                                     std::vector<std::string>{"New Directory"});
        fromBar->showFromToolbar(toolbar);
        ASSERT_EQ(test::topActionSheet(), fromBar);
        EXPECT_EQ(test::topActionSheet()->title(), "Edit \"Documents\"");
        // Taps by title. The test stops here if no such button is found, since the index check
        // below depends on the tap.
        ASSERT_TRUE(test::tapSheetButton("New Directory"));
        test::wait(0.5);
        // The only other title has index 0, although the sheet was given a cancel title as well.
        EXPECT_EQ(chosen, 0);

        auto fromItem = std::make_shared<ActionSheet>("From an item", delegate, "Cancel");
        fromItem->showFromBarButtonItem(item, true);
        EXPECT_EQ(test::topActionSheet(), fromItem);
        // Dismissed from code with the sheet's own cancel index instead of a tap, so this half
        // checks only that the sheet came up from the item.
        fromItem->dismissWithClickedButtonIndex(fromItem->cancelButtonIndex(), false);
        test::wait(0.5);
        // Takes this pass's toolbar out of the root view before the next pass adds its own.
        toolbar->removeFromSuperview();
    }
}

// Checks that an alert's text field can take the focus and keeps the keyboard appearance chosen
// before the alert was shown.
TEST_F(FileScreenPartsTest, AnAlertsFieldTakesTheFocusWithTheDarkKeyboard) {
    auto alert = std::make_shared<AlertView>("New Directory", "", AlertView::Delegate{}, "Cancel",
                                             std::vector<std::string>{"OK"});
    alert->setAlertViewStyle(AlertViewStyle::plainTextInput);
    auto field = alert->textFieldAtIndex(0);
    field->setKeyboardAppearance(KeyboardAppearance::dark);
    alert->show();
    EXPECT_TRUE(field->becomeFirstResponder());
    // The field must be the very one being edited, since typeText is not told which field to type
    // into.
    EXPECT_EQ(test::editingField(), field);
    EXPECT_EQ(field->keyboardAppearance(), KeyboardAppearance::dark);
    EXPECT_TRUE(test::typeText("Old"));
    EXPECT_EQ(field->text(), "Old");
}

// Answers with a parent the test can set and logs each callback as a word or two, so one
// comparison checks both which callbacks came and their order. With parent left null it refuses
// previews.
class RecordingPreviewDelegate : public DocumentInteractionControllerDelegate {
  public:
    std::shared_ptr<ViewController> documentInteractionControllerViewControllerForPreview(
        DocumentInteractionController&) override {
        return parent;
    }
    void documentInteractionControllerDidEndPreview(DocumentInteractionController&) override {
        events.push_back("end preview");
    }
    void documentInteractionControllerDidDismissOptionsMenu(DocumentInteractionController&) override {
        events.push_back("options gone");
    }
    void documentInteractionControllerDidDismissOpenInMenu(DocumentInteractionController&) override {
        events.push_back("open-in gone");
    }
    std::shared_ptr<ViewController> parent;
    std::vector<std::string> events;
};

// Walks one controller through a refused preview, an accepted one and both menus, then compares
// the delegate's log with the controller's records.
TEST_F(FileScreenPartsTest, TheDocumentInteractionStandInRecordsWhatWasAsked) {
    auto delegate = std::make_shared<RecordingPreviewDelegate>();
    auto controller =
        DocumentInteractionController::interactionControllerWithURL(URL::fileURLWithPath("/d/a.pdf"));
    // The controller holds its delegate weakly, so the local shared_ptr must live until the end of
    // the test.
    controller->setDelegate(delegate);
    EXPECT_FALSE(controller->presentPreviewAnimated(true)) << "no parent named";
    // From here the delegate names a parent, and the same call that was just refused succeeds.
    delegate->parent = root;
    EXPECT_TRUE(controller->presentPreviewAnimated(true));
    EXPECT_EQ(controller->previewParent(), root);
    controller->dismissPreviewAnimated(true);
    // Pointing the controller at another file must not alter the earlier record, which holds its
    // own copy of the URL string.
    controller->setURL(URL::fileURLWithPath("/d/b.bin"));
    auto item = BarButtonItem::makeTitled("Close", BarButtonItemStyle::done);
    EXPECT_TRUE(controller->presentOpenInMenuFromBarButtonItem(item, true));
    controller->dismissMenuAnimated(true);
    EXPECT_TRUE(controller->presentOptionsMenuFromBarButtonItem(item, true));
    controller->dismissMenuAnimated(true);
    // Nothing is shown any more, so this extra call must add no event: the log below has three
    // entries, not four.
    controller->dismissMenuAnimated(true);
    EXPECT_EQ(delegate->events,
              (std::vector<std::string>{"end preview", "open-in gone", "options gone"}));
    // Four presentations were accepted or refused in all, and the refused preview left no record,
    // which makes three. Asserted because the lines below index them.
    ASSERT_EQ(controller->records().size(), 3u);
    EXPECT_EQ(controller->records()[0].kind, DocumentInteractionController::Presentation::preview);
    EXPECT_EQ(controller->records()[0].url, URL::fileURLWithPath("/d/a.pdf").absoluteString());
    EXPECT_EQ(controller->records()[1].kind, DocumentInteractionController::Presentation::openInMenu);
    // Both menus came after setURL, so their requests belong to the second file while record 0
    // still names the first.
    EXPECT_EQ(controller->records()[1].url, URL::fileURLWithPath("/d/b.bin").absoluteString());
    EXPECT_EQ(controller->records()[2].kind, DocumentInteractionController::Presentation::optionsMenu);
}

}  // namespace
}  // namespace kit
