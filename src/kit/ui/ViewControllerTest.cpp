/*
 * Pins down the order of lifecycle, containment and presentation calls by having controllers
 * append them to a shared log and comparing that log with exact sequences. A test usually builds
 * its controllers, puts a root on screen, clears the log, makes one change and then advances a
 * manual clock to reach the change's end. Checks before the advance cover what happens inside the
 * call itself, and checks after it cover what is deferred. Device settings and collected UI log
 * lines are shared between tests, so the fixture resets them around each one.
 */
#include "kit/ui/ViewController.h"

#include <gtest/gtest.h>

#include "kit/device/Device.h"
#include "kit/foundation/TestDrain.h"
#include "kit/ui/Animation.h"
#include "kit/ui/NavigationBar.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/NavigationItem.h"
#include "kit/ui/NibRegistry.h"
#include "kit/ui/UILog.h"
#include "kit/ui/View.h"
#include "kit/ui/Window.h"

namespace kit {
namespace {

using Log = std::vector<std::string>;

// A controller that writes its lifecycle calls into a shared log.
class Recorder : public ViewController {
  public:
    // Keeps a reference to the log, so the log must outlive the controller; the fixture's member
    // outlives controllers held in a test body. `name` is a label for the entries and is not
    // passed on as a nib name, so these controllers load without one.
    Recorder(Log& log, std::string name) : log_(log), name_(std::move(name)) {}
    std::string className() const override { return "Recorder"; }
    void viewDidLoad() override { log_.push_back(name_ + ".viewDidLoad"); }
    void viewWillAppear(bool) override { log_.push_back(name_ + ".viewWillAppear"); }
    void viewDidAppear(bool) override { log_.push_back(name_ + ".viewDidAppear"); }
    void viewWillDisappear(bool) override { log_.push_back(name_ + ".viewWillDisappear"); }
    void viewDidDisappear(bool) override { log_.push_back(name_ + ".viewDidDisappear"); }
    void willMoveToParentViewController(const std::shared_ptr<ViewController>& p) override {
        // Records whether there is a parent, not which one; tests that care about its identity
        // compare `parentViewController()` themselves.
        log_.push_back(name_ + ".willMoveToParent(" + (p ? "parent" : "null") + ")");
    }
    void didMoveToParentViewController(const std::shared_ptr<ViewController>& p) override {
        log_.push_back(name_ + ".didMoveToParent(" + (p ? "parent" : "null") + ")");
    }

  private:
    Log& log_;
    std::string name_;
};

class ViewControllerTest : public ::testing::Test {
  protected:
    // The device settings and UI log are static state. Without the clearing, tests that count log
    // lines would also count those of earlier tests.
    void SetUp() override {
        Device::resetToDefaults();
        clearUILogLines();
    }
    void TearDown() override {
        // Runs after the test body's locals are gone but before the members are destroyed, so
        // `clock` and `log` still exist during the drain.
        test::drain();
        Device::resetToDefaults();
    }
    // A key window with `root` on screen, the appearance calls of the launch settled.
    std::shared_ptr<Window> show(const std::shared_ptr<ViewController>& root) {
        auto window = std::make_shared<Window>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        // One second is longer than the 0.3 second durations used here. The log is cleared
        // afterwards, so a test's expected sequence starts with its own first action, not with the
        // launch calls.
        clock.advance(1);
        log.clear();
        return window;
    }
    // Time stands still until a test calls `advance`, so a test can stop just short of an
    // animation's end and then cross it.
    test::ManualClockScope clock;
    Log log;
};

TEST_F(ViewControllerTest, TheViewLoadsLazilyOnce) {
    auto c = std::make_shared<Recorder>(log, "c");
    EXPECT_FALSE(c->isViewLoaded());
    auto v = c->view();
    EXPECT_TRUE(c->isViewLoaded());
    // The second `view()` must return the same object, and the single log entry shows that it did
    // not load again.
    EXPECT_EQ(c->view(), v);
    EXPECT_EQ(log, Log{"c.viewDidLoad"});
    EXPECT_EQ(v->owningViewController(), c);
}

// Builds the window by hand because `show` would clear the very calls checked here. The clock is
// not advanced, so all three must arrive during the setup calls themselves.
TEST_F(ViewControllerTest, TheRootAppearsWhenTheWindowShows) {
    auto root = std::make_shared<Recorder>(log, "root");
    auto window = std::make_shared<Window>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    EXPECT_EQ(log, (Log{"root.viewDidLoad", "root.viewWillAppear", "root.viewDidAppear"}));
    EXPECT_EQ(root->view()->frame(), window->bounds());
}

// What the presenter hears around a presentation and its dismissal.
struct PresentationCase {
    // Becomes the suffix of the generated test name, so it must be unique in the list and made of
    // letters, digits or underscores.
    const char* name;
    UserInterfaceIdiom idiom;
    // The style asked for; the expected logs follow from the style actually used, which also
    // depends on `idiom`.
    ModalPresentationStyle style;
    Log presenting;  // the presenter's calls while presenting, in order with the presented one's
    Log dismissing;
};

class PresentationTest : public ViewControllerTest,
                         public ::testing::WithParamInterface<PresentationCase> {};

TEST_P(PresentationTest, AppearanceCallsFollowTheEffectiveStyle) {
    // Applied after SetUp has restored the defaults and before the window and controllers exist,
    // so the whole scenario runs on the chosen kind of device.
    Device::setUserInterfaceIdiom(GetParam().idiom);
    auto root = std::make_shared<Recorder>(log, "root");
    auto window = show(root);
    auto sheet = std::make_shared<Recorder>(log, "sheet");
    sheet->setModalPresentationStyle(GetParam().style);

    bool presented = false;
    root->presentViewController(sheet, true, [&] {
        log.push_back("presented");
        presented = true;
    });
    // The completion must wait for the animation: it has not run when the call returns, and has
    // run once 0.3 seconds have passed.
    EXPECT_FALSE(presented);
    clock.advance(0.3);
    EXPECT_TRUE(presented);
    // The completion writes to the same log, so this also proves that it follows the last
    // did-appear or did-disappear call. "sheet.viewDidLoad" comes first because nothing touched
    // the sheet's view before the presentation.
    EXPECT_EQ(log, GetParam().presenting);
    EXPECT_EQ(root->presentedViewController(), sheet);
    EXPECT_EQ(sheet->presentingViewController(), root);
    EXPECT_EQ(sheet->view()->window(), window);

    log.clear();
    // The sheet presents nothing itself, so its dismissal goes to its presenter. Asking `root` to
    // dismiss would address the same presentation.
    sheet->dismissViewController(true, [&] { log.push_back("dismissed"); });
    clock.advance(0.3);
    EXPECT_EQ(log, GetParam().dismissing);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    // The view stays loaded after dismissal; it has merely left the window.
    EXPECT_EQ(sheet->view()->window(), nullptr);
}

// The two form sheet cases differ only in idiom, which isolates its effect: on the pad the
// presenter stays silent, on the phone it gets the same calls as under a full-screen sheet. In
// those full-screen sequences the controller coming or going at the front, the sheet, is told
// before the presenter in both the will and the did phase.
INSTANTIATE_TEST_SUITE_P(
    Styles, PresentationTest,
    ::testing::Values(
        PresentationCase{"padFullScreen",
                         UserInterfaceIdiom::pad,
                         ModalPresentationStyle::fullScreen,
                         {"sheet.viewDidLoad", "sheet.viewWillAppear", "root.viewWillDisappear",
                          "sheet.viewDidAppear", "root.viewDidDisappear", "presented"},
                         {"sheet.viewWillDisappear", "root.viewWillAppear",
                          "sheet.viewDidDisappear", "root.viewDidAppear", "dismissed"}},
        PresentationCase{
            "padFormSheet",
            UserInterfaceIdiom::pad,
            ModalPresentationStyle::formSheet,
            {"sheet.viewDidLoad", "sheet.viewWillAppear", "sheet.viewDidAppear", "presented"},
            {"sheet.viewWillDisappear", "sheet.viewDidDisappear", "dismissed"}},
        // on the phone a form sheet is shown full screen, with the presenter's calls
        PresentationCase{"phoneFormSheet",
                         UserInterfaceIdiom::phone,
                         ModalPresentationStyle::formSheet,
                         {"sheet.viewDidLoad", "sheet.viewWillAppear", "root.viewWillDisappear",
                          "sheet.viewDidAppear", "root.viewDidDisappear", "presented"},
                         {"sheet.viewWillDisappear", "root.viewWillAppear",
                          "sheet.viewDidDisappear", "root.viewDidAppear", "dismissed"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ViewControllerTest, AFormSheetOnThePadIsCentredAndBlocksTheScreenBehind) {
    auto root = std::make_shared<Recorder>(log, "root");
    auto window = show(root);
    auto sheet = std::make_shared<Recorder>(log, "sheet");
    sheet->setModalPresentationStyle(ModalPresentationStyle::formSheet);
    root->presentViewController(sheet, false);
    clock.advance(0);
    // Centred in the 768 by 1024 window: (768 - 540) / 2 = 114 and (1024 - 620) / 2 = 202.
    EXPECT_EQ(sheet->view()->frame(), (Rect{114, 202, 540, 620}));
    EXPECT_FALSE(window->hitTest({10, 10}))
        << "a tap beside the sheet must reach nothing, neither the screen behind nor the dimming";
    // The sheet covers x from 114 to 654 and y from 202 to 822, so (200, 300) lies inside it while
    // (10, 10) above lies outside.
    auto onTheSheet = window->hitTest({200, 300});
    ASSERT_TRUE(onTheSheet);
    EXPECT_TRUE(onTheSheet->isDescendantOfView(sheet->view().get()));
}

TEST_F(ViewControllerTest, PresentingWhilePresentingIsRefusedWithALogLine) {
    auto root = std::make_shared<Recorder>(log, "root");
    auto window = show(root);
    auto first = std::make_shared<Recorder>(log, "first");
    auto second = std::make_shared<Recorder>(log, "second");
    root->presentViewController(first, true);
    // still animating: refused
    bool completed = false;
    // No time has passed since the first call, so its animation is still under way. The later
    // attempt comes after 0.3 seconds and meets the other refusal, hence two different log
    // messages. Both share `completed`, which must stay false.
    root->presentViewController(second, false, [&] { completed = true; });
    clock.advance(0.3);
    EXPECT_EQ(root->presentedViewController(), first);
    // presented: refused as well
    root->presentViewController(second, false, [&] { completed = true; });
    clock.advance(0.3);
    EXPECT_FALSE(completed);
    // A refusal comes before any loading, so the rejected controller's view is still unmade.
    EXPECT_FALSE(second->isViewLoaded());
    // Asserted rather than expected, because the next two lines index into the list and must not
    // run if it is shorter.
    ASSERT_EQ(uiLogLines().size(), 2u);
    EXPECT_NE(uiLogLines()[0].find("while a presentation is in progress"), std::string::npos);
    EXPECT_NE(uiLogLines()[1].find("which is already presenting"), std::string::npos);
    // the presented controller may present in its turn
    first->presentViewController(second, false);
    clock.advance(0);
    EXPECT_EQ(first->presentedViewController(), second);
}

TEST_F(ViewControllerTest, AChildPresentsThroughItsContainer) {
    auto root = std::make_shared<Recorder>(log, "root");
    auto window = show(root);
    auto child = std::make_shared<Recorder>(log, "child");
    // `addChildViewController` sends the will-move call itself; the caller adds the view and then
    // sends the did-move call, in that order.
    root->addChildViewController(child);
    root->view()->addSubview(child->view());
    child->didMoveToParentViewController(root);
    auto modal = std::make_shared<Recorder>(log, "modal");
    child->presentViewController(modal, false);
    clock.advance(0);
    // The child made the request, but the outermost container becomes the presenter, so both ends
    // of the link name `root`.
    EXPECT_EQ(root->presentedViewController(), modal);
    EXPECT_EQ(modal->presentingViewController(), root);
}

TEST_F(ViewControllerTest, ContainmentTransitionSwapsViewsAndCompletesAfterTheDuration) {
    auto root = std::make_shared<Recorder>(log, "root");
    auto window = show(root);
    auto a = std::make_shared<Recorder>(log, "a");
    auto b = std::make_shared<Recorder>(log, "b");
    root->addChildViewController(a);
    root->view()->addSubview(a->view());
    a->didMoveToParentViewController(root);
    root->addChildViewController(b);
    // Loads the view early so that "b.viewDidLoad" falls before the clear and stays out of the
    // transition's sequence.
    b->view();
    log.clear();

    // Sent by hand because removal sends just the did-move half, which arrives when the completion
    // below calls `removeFromParentViewController`.
    a->willMoveToParentViewController(nullptr);
    root->transitionFromViewController(
        a, b, 0.3, AnimationOptions::allowAnimatedContent, [&] { log.push_back("animations"); },
        [&](bool finished) {
            log.push_back(std::string("completion ") + (finished ? "finished" : ""));
            a->removeFromParentViewController();
        });
    // Everything up to and including the animation step happens inside the call, before the clock
    // moves, with the outgoing child told first.
    EXPECT_EQ(log, (Log{"a.willMoveToParent(null)", "a.viewWillDisappear", "b.viewWillAppear",
                        "animations"}));
    EXPECT_EQ(b->view()->superview(), root->view());
    EXPECT_EQ(a->view()->superview(), root->view())
        << "the from-view leaves only at the completion";
    log.clear();
    // 0.29 seconds leaves the 0.3 second transition unfinished, so nothing may be logged; the
    // further 0.01 reaches its end.
    clock.advance(0.29);
    EXPECT_TRUE(log.empty());
    clock.advance(0.01);
    // Both did calls precede the completion, so the completion may remove the old child without
    // upsetting its appearance calls.
    EXPECT_EQ(log, (Log{"a.viewDidDisappear", "b.viewDidAppear", "completion finished",
                        "a.didMoveToParent(null)"}));
    EXPECT_EQ(a->view()->superview(), nullptr);
    EXPECT_EQ(root->childViewControllers(), (std::vector<std::shared_ptr<ViewController>>{b}));
    // The options passed in reach the recorded animation unchanged; 128 is the value of
    // `allowAnimatedContent`.
    EXPECT_EQ(Animation::recorded().back().options, 128u);
}

TEST_F(ViewControllerTest, ATransitionFromAnOffScreenViewPutsNothingOnScreen) {
    auto root = std::make_shared<Recorder>(log, "root");
    auto window = show(root);
    auto shown = std::make_shared<Recorder>(log, "shown");
    auto hidden = std::make_shared<Recorder>(log, "hidden");
    auto next = std::make_shared<Recorder>(log, "next");
    for (auto& c : {shown, hidden, next}) {
        root->addChildViewController(c);
        c->view();
    }
    // All three are children with loaded views, but `shown` alone is in the view tree. `hidden`
    // therefore has no superview to hand to `next`.
    root->view()->addSubview(shown->view());
    log.clear();
    // An empty `animations` function is accepted, and the completion still runs although no view
    // moves.
    root->transitionFromViewController(hidden, next, 0, 0, {},
                                       [&](bool) { log.push_back("done"); });
    clock.advance(0);
    EXPECT_EQ(next->view()->superview(), nullptr);
    EXPECT_EQ(shown->view()->superview(), root->view());
    EXPECT_EQ(log, Log{"done"}) << "no appearance calls for views that never were on screen";
}

TEST_F(ViewControllerTest, TransitionBetweenStrangersIsRefused) {
    auto root = std::make_shared<Recorder>(log, "root");
    auto a = std::make_shared<Recorder>(log, "a");
    auto b = std::make_shared<Recorder>(log, "b");
    root->addChildViewController(a);
    bool called = false;
    root->transitionFromViewController(
        a, b, 0, 0, [&] { called = true; }, [&](bool) { called = true; });
    // `b` was not added as a child. Advancing well past the zero duration shows that the refusal
    // left neither callback scheduled for later.
    clock.advance(1);
    EXPECT_FALSE(called);
    EXPECT_EQ(uiLogLines().size(), 1u);
}

TEST_F(ViewControllerTest, TheTitleIsObservableUntilTheTokenGoes) {
    auto c = std::make_shared<ViewController>();
    Log heard;
    auto token = c->observeTitle([&](const std::string& t) { heard.push_back(t); });
    c->setTitle("Tor");
    // Setting an equal title notifies again, which is why "Tor" is heard twice.
    c->setTitle("Tor");
    {
        // This token dies with the block, ending its observation. The second observer's first
        // entry is "2:Page", so registering does not replay the current title, and it is told
        // after the earlier observer.
        auto second = c->observeTitle([&](const std::string& t) { heard.push_back("2:" + t); });
        c->setTitle("Page");
    }
    token.reset();
    c->setTitle("Gone");
    EXPECT_EQ(heard, (Log{"Tor", "Tor", "Page", "2:Page"}));
    EXPECT_EQ(c->title(), "Gone");
    // The item is first asked for here, after the last change, and must still carry the current
    // title.
    EXPECT_EQ(c->navigationItem()->title(), "Gone");
}

TEST_F(ViewControllerTest, AnObserverMayEndItsObservationWhileBeingTold) {
    auto c = std::make_shared<ViewController>();
    int calls = 0;
    // Declared before the assignment so the callback can capture it by reference and reset it.
    // Notification must therefore tolerate an observer being removed while it is running.
    ObservationToken token;
    token = c->observeTitle([&](const std::string&) {
        ++calls;
        token.reset();
    });
    c->setTitle("a");
    c->setTitle("b");
    EXPECT_EQ(calls, 1);
}

TEST_F(ViewControllerTest, TheNibRegistryBuildsTheViewAndConnectsOutlets) {
    // Inherits the constructors so that a nib name can be passed through to the base.
    struct Settings : ViewController {
        using ViewController::ViewController;
        std::shared_ptr<NavigationBar> navBar;
    };
    NibRegistry::registerNib("SettingsViewController", [](ViewController& owner) {
        auto root = std::make_shared<View>(Rect{0, 0, 540, 620});
        auto bar = std::make_shared<NavigationBar>(Rect{0, 0, 540, 44});
        root->addSubview(bar);
        // The builder receives the owner as a plain `ViewController`; casting to a reference
        // throws if this nib is used with another class, rather than leaving the outlet empty.
        dynamic_cast<Settings&>(owner).navBar = bar;
        return root;
    });
    auto s = std::make_shared<Settings>("SettingsViewController");
    EXPECT_EQ(s->view()->frame().size, (Size{540, 620}));
    ASSERT_TRUE(s->navBar);
    EXPECT_EQ(s->navBar->superview(), s->view());
    // The registry is static, so the entry would otherwise remain for later tests.
    NibRegistry::unregisterNib("SettingsViewController");

    auto missing = std::make_shared<ViewController>("NoSuchLayout");
    EXPECT_TRUE(missing->view());
    // An unknown nib name still yields a view, at the cost of one log line. The total of one also
    // shows that the registered nib loaded without logging.
    EXPECT_EQ(uiLogLines().size(), 1u);
}

TEST_F(ViewControllerTest, NavigationPushAndPopSendAppearanceAndShowTheTopItem) {
    auto rootContent = std::make_shared<Recorder>(log, "list");
    rootContent->setTitle("Bookmarks");
    auto nav = std::make_shared<NavigationController>(rootContent);
    auto window = show(nav);
    EXPECT_EQ(nav->topViewController(), rootContent);
    EXPECT_EQ(rootContent->parentViewController(), nav);
    EXPECT_EQ(rootContent->navigationController(), nav);
    EXPECT_TRUE(rootContent->isVisible());

    auto detail = std::make_shared<Recorder>(log, "detail");
    detail->setTitle("Edit");
    nav->pushViewController(detail, true);
    clock.advance(0.3);
    // The did-move call arrives ahead of both did-appearance calls. The navigation controller is
    // not a `Recorder`, so its own calls are absent.
    EXPECT_EQ(log,
              (Log{"detail.willMoveToParent(parent)", "detail.viewDidLoad", "detail.viewWillAppear",
                   "list.viewWillDisappear", "detail.didMoveToParent(parent)",
                   "list.viewDidDisappear", "detail.viewDidAppear"}));
    EXPECT_EQ(nav->navigationBar()->topItem()->title(), "Edit");
    // The content starts below the 44 point bar and fills the rest: 1024 - 44 = 980 high.
    EXPECT_EQ(detail->view()->frame(), (Rect{0, 44, 768, 1024 - 44}));

    log.clear();
    // The popped controller is returned at once, while its disappearance finishes as the clock
    // advances.
    EXPECT_EQ(nav->popViewController(true), detail);
    clock.advance(0.3);
    EXPECT_EQ(log, (Log{"detail.willMoveToParent(null)", "list.viewWillAppear",
                        "detail.viewWillDisappear", "detail.didMoveToParent(null)",
                        "detail.viewDidDisappear", "list.viewDidAppear"}));
    EXPECT_EQ(nav->navigationBar()->topItem()->title(), "Bookmarks");
    // With one controller left there is nothing to pop, so the result is null.
    EXPECT_EQ(nav->popViewController(false), nullptr) << "the root stays";
}

}  // namespace
}  // namespace kit
