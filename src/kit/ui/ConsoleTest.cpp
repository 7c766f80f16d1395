/*
 * Feeds scripts of console commands to a small screen in the key window, then checks both the
 * printed answers and what happened to the views. A script goes through `run`, which makes a fresh
 * Console, splits its output into lines and keeps the failure count. The screen, its window and
 * the field being edited live outside the Console, so they carry over from one `run` to the next
 * within a test. The device, the shared Application and the screen registry outlive a test, so
 * whatever changes them has to put them back.
 */
#include "kit/ui/Console.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "kit/device/Application.h"
#include "kit/device/Device.h"
#include "kit/foundation/TemporarySandbox.h"
#include "kit/foundation/TestDrain.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/Button.h"
#include "kit/ui/Image.h"
#include "kit/ui/KeyWindowTestSupport.h"
#include "kit/ui/Label.h"
#include "kit/ui/ModalCaseTestSupport.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/PanGestureRecognizer.h"
#include "kit/ui/PopoverController.h"
#include "kit/ui/ProgressAlert.h"
#include "kit/ui/ScrollView.h"
#include "kit/ui/TestDriver.h"
#include "kit/ui/TextField.h"
#include "kit/ui/ViewController.h"
#include "kit/ui/Window.h"

namespace kit {
namespace {

// A small screen: a button that writes into a label and asks with an alert,
// and a field that takes what is typed.
class SmallScreen : public ViewController {
  public:
    std::shared_ptr<Label> status;
    std::shared_ptr<TextField> field;
    // Set only when the return key reaches the field's delegate, so an empty string after a
    // `return` command shows that the key was refused.
    std::string returned;
    void viewDidLoad() override {
        view()->setBackgroundColor(Color::whiteColor());
        status = std::make_shared<Label>(Rect{20, 20, 300, 30});
        status->setText("Ready");
        view()->addSubview(status);
        auto go = std::make_shared<Button>(Rect{20, 80, 100, 44});
        go->setTitle("Go");
        go->setBackgroundColor(Color::redColor());
        go->addTarget(
            [this](Control&) {
                // The status changes before the alert is shown, so "Going" alone proves that the
                // tap arrived. Answering the alert then overwrites it: Home is button 1, after
                // Cancel at 0, and gives "Chose Home".
                status->setText("Going");
                AlertView::Delegate d;
                d.clickedButtonAtIndex = [this](AlertView& a, int i) {
                    status->setText("Chose " + a.buttonTitleAtIndex(i));
                };
                // The temporary pointer ends with this statement, yet the tests answer the alert
                // later, so a shown alert has to be kept alive by something other than this
                // screen. Its delegate holds a bare `this` and must not be called once the screen
                // is gone.
                std::make_shared<AlertView>("Go where?", "", d, "Cancel",
                                            std::vector<std::string>{"Home"})
                    ->show();
            },
            ControlEvent::touchUpInside);
        view()->addSubview(go);
        field = std::make_shared<TextField>(Rect{20, 150, 300, 31});
        // The tag is how scripts find the field, as `tap #42`, since it has no text of its own to
        // be found by.
        field->setTag(42);
        TextField::Delegate fd;
        fd.shouldReturn = [this](TextField& f) {
            returned = f.text();
            return true;
        };
        field->setDelegate(fd);
        view()->addSubview(field);
    }
};

class ConsoleTest : public ::testing::Test {
  protected:
    // The defaults come back before the window is made, so the screen is laid out on the same
    // device whichever test ran before.
    void SetUp() override {
        Device::resetToDefaults();
        screen = std::make_shared<SmallScreen>();
        window = test::showInKeyWindow(screen);
    }
    // Overlays are cleared while the screen and the window still exist, because the fixture's
    // members are destroyed only after TearDown. The device is reset again for the test that
    // changes its idiom.
    void TearDown() override {
        test::clearOverlays();
        Device::resetToDefaults();
    }
    // Runs the script and gives the console's answers, one per line.
    std::vector<std::string> run(const std::string& script) {
        std::istringstream in(script);
        std::ostringstream out;
        Console console(out);
        // Each call overwrites the count, so `failures` speaks for the latest script only, not for
        // the whole test.
        failures = console.run(in);
        std::vector<std::string> lines;
        std::istringstream result(out.str());
        for (std::string l; std::getline(result, l);) lines.push_back(l);
        return lines;
    }
    // The sandbox and the clock are declared before the screen and the window, so they are
    // destroyed after them.
    test::TemporarySandbox sandbox;
    test::ManualClockScope clock;
    std::shared_ptr<SmallScreen> screen;
    std::shared_ptr<Window> window;
    int failures = 0;
};

TEST_F(ConsoleTest, AScriptTapsTypesAnswersAnAlertAndTakesAShot) {
    std::string png = sandbox.path() + "/screen.png";
    // The comment line gives no answer and `quit` gives the seventh, so the answers are tap 0,
    // alert 1, tap 2, type 3, return 4, shot 5 and quit 6. Had the last `tap Go` run, there would
    // be an eighth and the status would be "Going" again.
    auto out =
        run("// a session\n"
            "tap Go\n"
            "alert Home\n"
            "tap #42\n"
            "type hello world\n"
            "return\n"
            "shot " +
            png +
            "\n"
            "quit\n"
            "tap Go\n");
    EXPECT_EQ(failures, 0);
    ASSERT_EQ(out.size(), 7u) << "nothing runs after quit";
    EXPECT_EQ(out[0].rfind("ok tap", 0), 0u);
    EXPECT_EQ(screen->status->text(), "Chose Home");
    EXPECT_EQ(screen->field->text(), "hello world");
    EXPECT_EQ(screen->returned, "hello world");
    EXPECT_EQ(out[3], "ok \"hello world\"");
    EXPECT_EQ(out[5], "ok " + png);

    auto image = Image::fromFile(png);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), 768);
    // The point (30,90) lies in the button's frame, which spans x 20 to 120 and y 80 to 124, near
    // its left edge and away from the centred title. The point (700,900) lies outside all three
    // views and shows the plain background.
    EXPECT_EQ(image->pixel(30, 90), Color::redColor()) << "the button's background";
    EXPECT_EQ(image->pixel(700, 900), Color::whiteColor());
}

// A secure field's secret is in neither the answer to `type` nor the screen's description.
TEST_F(ConsoleTest, ASecureFieldAnswersItsBulletsOnly) {
    screen->field->setSecureTextEntry(true);
    auto out = run("tap #42\ntype s3cret\nscreen\n");
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(screen->field->text(), "s3cret");
    ASSERT_GE(out.size(), 2u);
    // The answer is compared with what the field itself displays, so the test does not depend on
    // how a bullet is drawn or counted. The next line searches the whole output, the screen's
    // description included.
    EXPECT_EQ(out[1], "ok \"" + screen->field->displayedText() + "\"");
    for (const auto& line : out) EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
}

TEST_F(ConsoleTest, ScreenDescribesTheChainTheAlertAndTheTree) {
    auto out = run("tap Go\nscreen\n");
    auto has = [&](const std::string& text) {
        return std::any_of(out.begin(), out.end(),
                           [&](auto& l) { return l.find(text) != std::string::npos; });
    };
    EXPECT_TRUE(has("root: ViewController"));
    // The empty pair of quotes is the alert's message, which is printed even when there is none.
    // The indexes in brackets are those the delegate receives.
    EXPECT_TRUE(has("alert \"Go where?\" \"\" buttons: [0] Cancel [1] Home"));
    EXPECT_TRUE(has("Label (20,20,300,30) noTouch text=\"Going\""));
    EXPECT_TRUE(has("AlertButton"));
}

TEST_F(ConsoleTest, ScreenListsTheLocalNotificationsAndTheBadge) {
    Application::resetShared();
    auto before = run("screen\n");
    EXPECT_NE(std::find(before.begin(), before.end(), "badge: 0"), before.end());
    auto& app = Application::shared();
    LocalNotification now;
    now.alertBody = "Download completed: a.bin";
    now.soundName = "sound_bestof.aif";
    app.presentLocalNotificationNow(now);
    LocalNotification later;
    later.alertBody = "Download failed: b.bin";
    later.soundName = "sound_marked.aif";
    later.fireDate = 5;
    app.scheduleLocalNotification(later);
    app.setApplicationIconBadgeNumber(2);
    auto out = run("screen\n");
    // A line that is not found gives `out.size()`, one past the last index. Checking that the
    // badge lies below the size, and then that delivered < scheduled < badge, therefore proves
    // that all three lines are present as well as in order.
    auto at = [&](const std::string& line) {
        return std::find(out.begin(), out.end(), line) - out.begin();
    };
    const auto delivered = at("notification delivered: \"Download completed: a.bin\" sound "
                              "\"sound_bestof.aif\"");
    const auto scheduled = at("notification scheduled: \"Download failed: b.bin\" sound "
                              "\"sound_marked.aif\"");
    const auto badge = at("badge: 2");
    ASSERT_LT(badge, std::ptrdiff_t(out.size()));
    EXPECT_LT(delivered, scheduled);
    EXPECT_LT(scheduled, badge);
    Application::resetShared();
}

TEST_F(ConsoleTest, BadCommandsAreReportedAndTheSessionGoesOn) {
    // Nine commands fail, each for its own reason: an unknown name, a label or tag that matches
    // nothing, no alert, no field being edited, a wait that is no number, a missing path, a bad
    // link and nothing to tap outside of. The tenth is good and has to work after them.
    auto out =
        run("frobnicate\n"
            "tap Nowhere\n"
            "tap #x\n"
            "alert OK\n"
            "type text\n"
            "wait soon\n"
            "shot\n"
            "open-link ::\n"
            "outside\n"
            "tap 25,85\n");
    EXPECT_EQ(failures, 9);
    ASSERT_EQ(out.size(), 10u);
    // The bound `i + 1` leaves out the last answer, the only one that should be "ok".
    for (std::size_t i = 0; i + 1 < out.size(); ++i)
        EXPECT_EQ(out[i].rfind("error: ", 0), 0u) << out[i];
    EXPECT_EQ(out.back().rfind("ok tap at (25,85)", 0), 0u);
    EXPECT_EQ(screen->status->text(), "Going");
}

TEST_F(ConsoleTest, DragMovesAFingerFromOnePointToAnother) {
    Point moved;
    bool ended = false;
    auto pan = std::make_shared<PanGestureRecognizer>([&](GestureRecognizer& r) {
        // The translation is taken at each callback, so `moved` ends with the last one: from
        // (400,600) to (500,650) is (100,50). `ended` is kept apart because a finger that moved
        // but never lifted could give the same translation.
        auto& p = static_cast<PanGestureRecognizer&>(r);
        if (r.state() == GestureRecognizerState::ended) ended = true;
        moved = p.translationInView(nullptr);
    });
    screen->view()->addGestureRecognizer(pan);
    // One point alone and points that are not numbers get the same answer, and neither starts a
    // gesture.
    auto out = run("drag 400,600 500,650\ndrag 400,600\ndrag a,b c,d\n");
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].rfind("ok drag", 0), 0u) << out[0];
    EXPECT_TRUE(ended);
    EXPECT_EQ(moved, (Point{100, 50}));
    EXPECT_EQ(out[1], "error: drag from where to where? give X,Y X,Y");
    EXPECT_EQ(out[2], "error: drag from where to where? give X,Y X,Y");
    EXPECT_EQ(failures, 2);
}

// What a finger's drag tells a scroll view's delegate.
class RecordingScrollDelegate : public ScrollViewDelegate {
  public:
    std::vector<std::string> calls;
    void scrollViewWillBeginDragging(ScrollView&) override { calls.push_back("begin"); }
    void scrollViewDidScroll(ScrollView& s) override {
        // Repeated scroll calls in a row are recorded once, so the expected list does not depend
        // on how many steps a drag is made of.
        if (calls.empty() || calls.back() != "scroll") calls.push_back("scroll");
        last = s.contentOffset();
    }
    void scrollViewWillEndDragging(ScrollView&, Point, Point&) override {
        calls.push_back("willEnd");
    }
    void scrollViewDidEndDragging(ScrollView&, bool) override { calls.push_back("didEnd"); }
    void scrollViewDidEndDecelerating(ScrollView&) override { calls.push_back("decelerated"); }
    Point last;
};

TEST_F(ConsoleTest, ScrollDragsTheFrontmostScrollViewsContent) {
    auto back = std::make_shared<ScrollView>(Rect{0, 200, 400, 400});
    auto front = std::make_shared<ScrollView>(Rect{0, 200, 400, 400});
    // Both views have the same frame, and `front` is added last, so it lies on top. The content is
    // as wide as the view, which leaves only vertical scrolling, and 3000 - 400 gives a largest
    // offset of 2600.
    for (const auto& view : {back, front}) {
        view->setContentSize({400, 3000});
        screen->view()->addSubview(view);
    }
    auto delegate = std::make_shared<RecordingScrollDelegate>();
    front->setDelegate(delegate);
    auto out = run("scroll 13\nscroll -200\nscroll up\n");
    ASSERT_EQ(out.size(), 3u);
    // 13 points down from 0 gives 13. Going 200 back from there would be -187, above the top, so
    // the content settles at 0. That return is the extra "scroll" and "decelerated" after the
    // second "didEnd"; the first drag stays in range and has neither.
    EXPECT_EQ(out[0], "ok scrolled to (0,13)");
    EXPECT_EQ(out[1], "ok scrolled to (0,0)");
    EXPECT_EQ(out[2], "error: scroll by how much? give DY in points");
    EXPECT_EQ(back->contentOffset(), (Point{0, 0}));
    // the second drag pulls past the top and the content comes back to it
    EXPECT_EQ(delegate->calls,
              (std::vector<std::string>{"begin", "scroll", "willEnd", "didEnd", "begin", "scroll",
                                        "willEnd", "didEnd", "scroll", "decelerated"}));
    EXPECT_EQ(failures, 1);
}

TEST_F(ConsoleTest, WaitMovesTheClockAndTheAppGoesAwayAndComesBack) {
    Application::resetShared();
    // The app has to be launched and active first, or `background` and `foreground` would have no
    // running app to move.
    Application::shared().finishLaunching();
    Application::shared().becomeActive();
    double before = monotonicNow();
    auto out = run("wait 2.5\nbackground\nforeground\nforeground\nopen-link tavrinbrowser:home\n");
    EXPECT_EQ(failures, 1) << "a second foreground finds the app there already";
    EXPECT_EQ(out[3].rfind("error: ", 0), 0u);
    // A lower bound, because commands other than `wait` may move the clock as well.
    EXPECT_GE(monotonicNow() - before, 2.5);
    EXPECT_EQ(Application::shared().applicationState(), ApplicationState::active);
    Application::resetShared();
}

// While something modal is up, the console's touches and keys for what is behind it do
// nothing and say what covers the screen; once it is gone, the same commands work.
TEST_F(ConsoleTest, ATouchBehindAModalViewIsRefusedWithWhatCoversTheScreen) {
    for (const auto& c : test::modalCases()) {
        SCOPED_TRACE(c.name);
        Device::setUserInterfaceIdiom(c.idiom);
        // Each case gets a new screen, since the checks below expect "Ready" and an empty field,
        // which the case before has changed.
        screen = std::make_shared<SmallScreen>();
        window = test::showInKeyWindow(screen);
        // The field is being edited before the modal view comes up. Without this, `type`, `return`
        // and `clear` would fail for want of a field and show nothing about the cover.
        ASSERT_EQ(run("tap #42\n")[0].rfind("ok tap", 0), 0u);
        auto dismiss = c.show(*screen);
        clock.advance(0);

        const std::string covered = "error: " + c.expectedName + " covers the screen";
        auto out = run("tap Go\nlongpress Go\ntap #42\ntype behind\nreturn\nclear\ntap 70,102\n");
        ASSERT_EQ(out.size(), 7u);
        for (std::size_t i = 0; i + 1 < out.size(); ++i) EXPECT_EQ(out[i], covered) << i;
        // A bare point is treated apart from a label. (70,102) is the centre of Go, 20 + 50 and 80
        // + 22, and in some cases a touch beside the modal view is accepted as a tap. Even then Go
        // must not fire, so the status still has to be "Ready".
        EXPECT_EQ(out[6], c.besideReachesNothing ? covered : "ok tap at (70,102)");
        EXPECT_EQ(screen->status->text(), "Ready");
        EXPECT_EQ(screen->field->text(), "");
        EXPECT_EQ(screen->returned, "");

        dismiss();
        clock.advance(1);
        // No tap comes before `type`, so this also shows that the field kept its editing state
        // while it was covered.
        out = run("type in front\nreturn\ntap Go\n");
        ASSERT_EQ(out.size(), 3u);
        EXPECT_EQ(out[0], "ok \"in front\"");
        EXPECT_EQ(out[1], "ok returned");
        EXPECT_EQ(out[2].rfind("ok tap", 0), 0u) << out[2];
        EXPECT_EQ(screen->status->text(), "Going");
        EXPECT_EQ(screen->returned, "in front");
        // `tap Go` has opened an alert and the field is still being edited. Both are ended here so
        // that the next case starts with nothing in front.
        screen->field->resignFirstResponder();
        test::clearOverlays();
    }
}

// The issue a new user met: the "Connecting..." alert is up and the address field is behind it.
TEST_F(ConsoleTest, TheConnectingAlertKeepsTheFieldBehindItUntilItIsClosed) {
    auto alert =
        std::make_shared<ProgressAlert>("Connecting...", "This may take a while", "Close",
                                        std::vector<std::string>{}, ProgressAlert::Handler{});
    alert->setMode(ProgressAlertMode::progress);
    alert->show();
    // The refused tap never starts editing, so `type` and `return` report the missing field rather
    // than the alert. Once Close is pressed, the same tap lands on the field's centre, 20 + 300/2
    // and 150 + 31/2, which is (170,165.5).
    auto out = run("tap #42\ntype example.org\nreturn\nalert Close\ntap #42\ntype example.org\n");
    EXPECT_EQ(out, (std::vector<std::string>{
                       "error: the alert \"Connecting...\" covers the screen",
                       "error: no text field is being edited (tap one first)",
                       "error: no text field is being edited",
                       "ok",
                       "ok tap at (170,165.5)",
                       "ok \"example.org\"",
                   }));
    EXPECT_EQ(failures, 3);
}

// A sheet or popover behind an alert keeps its buttons and its outside tap for later.
TEST_F(ConsoleTest, ButtonsAndOutsideTapsBehindAnAlertWaitForIt) {
    auto popover = std::make_shared<PopoverController>(std::make_shared<ViewController>());
    // The popover goes up first and the alert over it, so the first `outside` is refused. Only
    // after Cancel does the same command reach the popover and close it.
    popover->presentPopoverFromRect({300, 20, 40, 40}, screen->view(), PopoverArrowDirection::any,
                                    false);
    auto alert = std::make_shared<AlertView>("Quit", "", AlertView::Delegate{}, "Cancel",
                                             std::vector<std::string>{});
    alert->show();
    auto out = run("outside\nalert Cancel\noutside\n");
    EXPECT_EQ(
        out, (std::vector<std::string>{"error: the alert \"Quit\" covers the screen", "ok", "ok"}));
    EXPECT_FALSE(popover->isPopoverVisible());
}

// A long text typed at the console goes into the field whole and comes back in the answer.
TEST_F(ConsoleTest, TypingAMebibyteAtTheConsoleKeepsEveryCharacter) {
    // A piece is 17 bytes in UTF-8, with characters of one, two, three and four bytes, so a cut at
    // any fixed size is likely to split one. The loop stops after 61,681 pieces, at 1,048,577
    // bytes.
    const std::string piece = "tavrin \u00e9\u20ac\U0001F512 ";
    std::string text;
    while (text.size() < (1u << 20)) text += piece;
    // Each piece ends in a space, which would be trimmed from the line and make the comparisons
    // fail.
    text += "end";  // the console trims the line's ends
    auto out = run("tap #42\ntype " + text + "\nreturn\n");
    ASSERT_EQ(out.size(), 3u);
    // Comparing inside EXPECT_TRUE keeps a failure from printing both long texts, as EXPECT_EQ
    // would.
    EXPECT_TRUE(out[1] == "ok \"" + text + "\"") << "the answer holds the whole text";
    EXPECT_TRUE(screen->field->text() == text);
    EXPECT_TRUE(screen->returned == text);
    EXPECT_EQ(failures, 0);
}

// A screen registered as a form sheet comes up as one in its navigation controller, centred over
// the root and smaller than the window; one registered without a style covers the window.
TEST_F(ConsoleTest, PresentShowsAScreenInTheStyleItWasRegisteredWith) {
    // Builds a factory that makes a new controller at each call. It captures the bare pointer,
    // which stays valid because the titles are string literals.
    auto titled = [](const char* title) {
        return [title]() -> std::shared_ptr<ViewController> {
            auto made = std::make_shared<ViewController>();
            made->setTitle(title);
            return made;
        };
    };
    Console::registerScreen("sheet", titled("Sheet"), ModalPresentationStyle::formSheet);
    Console::registerScreen("whole", titled("Whole"));
    struct Case {
        const char* name;
        ModalPresentationStyle style;
        const char* chain;
    };
    for (const Case& c :
         {Case{"sheet", ModalPresentationStyle::formSheet,
               "NavigationController (formSheet)"},
          Case{"whole", ModalPresentationStyle::fullScreen, "NavigationController (fullScreen)"}}) {
        SCOPED_TRACE(c.name);
        auto out = run(std::string("present ") + c.name + "\n");
        ASSERT_EQ(out, (std::vector<std::string>{std::string("ok presented ") + c.name}));
        // The registered controller is not presented itself but as the root of a navigation
        // controller, so the style is checked on that one.
        auto navigation = std::dynamic_pointer_cast<NavigationController>(
            screen->presentedViewController());
        ASSERT_TRUE(navigation);
        EXPECT_EQ(navigation->modalPresentationStyle(), c.style);
        EXPECT_EQ(test::presentedChain().back(), c.chain);
        const Rect frame = navigation->view()->frame();
        if (c.style == ModalPresentationStyle::formSheet) {
            EXPECT_LT(frame.size.width, window->bounds().size.width);
            EXPECT_LT(frame.size.height, window->bounds().size.height);
            // Equal margins on both sides mean that twice the left edge plus the width is the
            // window's width. A 500-point sheet in a 768-point window would start at 134, and 2 *
            // 134 + 500 = 768.
            EXPECT_EQ(frame.origin.x * 2 + frame.size.width, window->bounds().size.width);
        } else {
            EXPECT_EQ(frame, window->bounds());
        }
        // The screen has to be free before the next case, because `present` is refused while
        // something is still up.
        screen->dismissViewController(false);
        test::settle();
        ASSERT_FALSE(screen->presentedViewController());
    }
    // An empty factory takes the name out of the static registry, so later tests do not find it.
    Console::registerScreen("sheet", {});
    Console::registerScreen("whole", {});
}

// Help and dispatch read one table: every command that help lists is one the console runs,
// and help's text is the grammar.
TEST_F(ConsoleTest, EveryCommandInTheGrammarIsOneTheConsoleKnows) {
    const std::string grammar = Console::grammar();
    std::istringstream lines(grammar);
    std::string heading;
    std::getline(lines, heading);
    std::vector<std::string> names;
    for (std::string line; std::getline(lines, line);) {
        ASSERT_EQ(line.rfind("  ", 0), 0u) << line;
        // The name runs from column 2 to the next space. In a line starting "  tap LABEL" that
        // space is at 5, so 5 - 2 = 3 characters give "tap". A line with no further space is taken
        // to its end.
        names.push_back(line.substr(2, line.find(' ', 2) - 2));
    }
    EXPECT_FALSE(names.empty());
    for (const auto& name : names) {
        if (name == "quit") continue;
        // The commands run without arguments, so many may answer with an error. That is accepted
        // here, as long as the error is not about an unknown command. The last line is the one
        // checked because some commands print several.
        auto out = run(name + "\n");
        ASSERT_FALSE(out.empty()) << name;
        EXPECT_EQ(out.back().find("unknown command"), std::string::npos)
            << name << ": " << out.back();
    }
    auto out = run("help\nquit\n");
    std::string answered;
    // The last two lines are the closing "ok" of `help` and the answer to `quit`. What comes
    // before them has to be the grammar, line for line.
    for (std::size_t i = 0; i + 2 < out.size(); ++i) answered += out[i] + "\n";
    EXPECT_EQ(answered, grammar);
    EXPECT_EQ(out[out.size() - 2], "ok");
    EXPECT_EQ(out.back(), "ok bye");
}

}  // namespace
}  // namespace kit
