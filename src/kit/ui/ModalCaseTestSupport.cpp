/*
 * Supplies a table of modal situations, so that one test body can run against each of them. An
 * entry pairs the expected name and tap behaviour with a show function that puts the modal up and
 * returns the closure that takes it down. Callers run show first and keep its closure for the
 * teardown. Building the table shows nothing by itself, and each call makes a new one.
 */
#include "kit/ui/ModalCaseTestSupport.h"

#include <memory>

#include "kit/ui/ActionSheet.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/ProgressAlert.h"
#include "kit/ui/ViewController.h"

namespace kit::test {

std::vector<ModalCase> modalCases() {
    return {
        {"alert", UserInterfaceIdiom::pad, "the alert \"Quit\"", true,
         [](ViewController&) -> std::function<void()> {
             // The title has to match the quoted part of the expected name above; the message
             // plays no part in it.
             auto a = std::make_shared<AlertView>("Quit", "Really?", AlertView::Delegate{},
                                                  "Cancel", std::vector<std::string>{"Yes"});
             a->show();
             // The closure owns the alert, so the alert lives at least as long as the caller keeps
             // the closure.
             return [a] { a->dismissWithClickedButtonIndex(0, false); };
         }},
        {"progressAlert", UserInterfaceIdiom::pad, "the alert \"Connecting...\"", true,
         [](ViewController&) -> std::function<void()> {
             auto a = std::make_shared<ProgressAlert>("Connecting...", "This may take a while",
                                                      "Close", std::vector<std::string>{},
                                                      ProgressAlert::Handler{});
             a->setMode(ProgressAlertMode::progress);
             a->show();
             return [a] { a->dismiss(false); };
         }},
        {"phoneSheet", UserInterfaceIdiom::phone, "the action sheet \"Tile\"", false,
         [](ViewController& root) -> std::function<void()> {
             auto sheet =
                 std::make_shared<ActionSheet>("Tile", ActionSheet::Delegate{}, std::nullopt,
                                               "Remove", std::vector<std::string>{"Open"});
             sheet->showInView(root.view());
             // No button has a negative index, so -1 takes the sheet down without naming one of
             // its buttons.
             return [sheet] { sheet->dismissWithClickedButtonIndex(-1, false); };
         }},
        {"fullScreenPresentation", UserInterfaceIdiom::phone,
         "the presented ViewController \"Settings\"", false,
         [](ViewController& root) -> std::function<void()> {
             auto presented = std::make_shared<ViewController>();
             presented->setTitle("Settings");
             root.presentViewController(presented, false);
             // The teardown doesn't keep the root alive. If the root has already gone, running it
             // does nothing.
             std::weak_ptr<ViewController> weak = root.shared();
             return [weak] {
                 if (auto r = weak.lock()) r->dismissViewController(false);
             };
         }},
        {"formSheet", UserInterfaceIdiom::pad, "the presented ViewController \"Settings\"", true,
         [](ViewController& root) -> std::function<void()> {
             auto presented = std::make_shared<ViewController>();
             presented->setTitle("Settings");
             // The style is what sets this case apart from the full-screen one. The expected name
             // stays the same, but a sheet leaves room beside it, hence the different tap
             // expectation.
             presented->setModalPresentationStyle(ModalPresentationStyle::formSheet);
             root.presentViewController(presented, false);
             std::weak_ptr<ViewController> weak = root.shared();
             return [weak] {
                 if (auto r = weak.lock()) r->dismissViewController(false);
             };
         }},
    };
}

}  // namespace kit::test
