/*
 * Runs a line-based command session that drives the app's interface through the test driver. run
 * reads lines, execute splits each into a name and an argument and finds the handler in the
 * commands() table, and the handler answers through ok or fail. A handler's result says whether
 * the session goes on, not whether the command worked; failures are counted in failures_ instead.
 * Handlers that act on the interface let it settle before they answer, so the next command meets a
 * screen at rest. Screens for present sit in one registry shared by all consoles.
 */
#include "kit/ui/Console.h"

#include <algorithm>
#include <cstdlib>
#include <istream>
#include <map>
#include <ostream>
#include <sstream>

#include "kit/device/Application.h"
#include "kit/device/RemoteControlEvents.h"
#include "kit/foundation/URL.h"
#include "kit/ui/ActionSheet.h"
#include "kit/ui/Animation.h"
#include "kit/ui/KeyInput.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/TableView.h"
#include "kit/ui/TestDriver.h"
#include "kit/ui/TestDriverControls.h"
#include "kit/ui/TextField.h"
#include "kit/ui/UIThread.h"
#include "kit/ui/View.h"
#include "kit/ui/ViewController.h"
#include "kit/ui/Window.h"

namespace kit {

namespace {

std::string trim(const std::string& s) {
    auto b = s.find_first_not_of(" \t\r\n");
    // Text of nothing but blanks has no first character to keep, and substr with npos as its start
    // would throw.
    if (b == std::string::npos) return {};
    auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// A quoted argument loses its quotes; anything else is taken as written.
std::string unquote(const std::string& s) {
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
    return s;
}

std::optional<double> parseNumber(const std::string& s) {
    // Needed because strtod reads nothing from an empty string, leaving end at its very end, which
    // the test below would accept as 0.
    if (s.empty()) return std::nullopt;
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    // The whole text must be the number: "12pt" stops at the p and is refused.
    if (end != s.c_str() + s.size()) return std::nullopt;
    return v;
}

std::optional<int> parseInt(const std::string& s) {
    // Digits only, so signs and blanks are refused. Nine digits at most keep the value within an
    // int: 999999999 fits, while ten digits might not.
    if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos || s.size() > 9)
        return std::nullopt;
    return std::atoi(s.c_str());
}

// The answer to a touch that a modal view keeps from reaching its target.
std::string coveredError() {
    return test::modalCover() + " covers the screen";
}

// LABEL, #TAG or X,Y to a window point; a view found by its label or tag must be one a
// finger can reach.
std::optional<Point> locate(const std::string& target, std::string& error) {
    if (target.empty()) {
        error = "what to touch? give a label, #tag or x,y";
        return std::nullopt;
    }
    // A comma alone does not make a point. A label such as "Hello, world" fails to parse as two
    // numbers and goes on to the search by text.
    auto comma = target.find(',');
    if (comma != std::string::npos) {
        auto x = parseNumber(trim(target.substr(0, comma))),
             y = parseNumber(trim(target.substr(comma + 1)));
        if (x && y) return Point{*x, *y};
    }
    std::shared_ptr<View> view;
    // A lone "#" is looked up as a label, since there is no tag after it.
    if (target.size() > 1 && target[0] == '#') {
        auto tag = parseInt(target.substr(1));
        if (!tag) {
            error = "bad tag '" + target + "'";
            return std::nullopt;
        }
        view = test::findViewWithTag(*tag);
    } else {
        view = test::findView(unquote(target));
    }
    if (!view) {
        error = "nothing on screen reads '" + unquote(target) + "'";
        return std::nullopt;
    }
    // Only views found by tag or label are checked here. A bare point is returned untested, so
    // touch() looks for a cover itself when the touch fails.
    if (test::isCovered(*view)) {
        error = coveredError();
        return std::nullopt;
    }
    // Converting to a null view gives window coordinates, which is what the driver's touches take.
    return view->convertPointToView(view->bounds().center(), nullptr);
}

// Lets the animations that the command started finish, and the layout run.
void settleAfterCommand() {
    test::settle();
    // At most 40 waits of 0.05 seconds, about 2 seconds in all, so an animation that keeps going
    // cannot hang the session. The settle after it picks up layout that the completions asked for.
    for (int i = 0; i < 40 && Animation::pendingCompletions() > 0; ++i) test::wait(0.05);
    test::settle();
}

}  // namespace

Console::Console(std::ostream& out) : out_(out) {}

namespace {

// A screen `present` shows: a factory's controller in the given style, or an action that
// presents the screen itself.
struct RegisteredScreen {
    // One of factory and action is filled, depending on which register call made the entry;
    // present looks at action first.
    Console::ScreenFactory factory;
    ModalPresentationStyle style = ModalPresentationStyle::fullScreen;
    std::function<void()> action;
};

std::map<std::string, RegisteredScreen>& screens() {
    // Built on the first call, so registering works however early it happens. The map is sorted,
    // which also puts the names in present's error message in order.
    static std::map<std::string, RegisteredScreen> registry;
    return registry;
}

}  // namespace

void Console::registerScreenAction(const std::string& name, std::function<void()> action) {
    KIT_UI_ASSERT_MAIN_THREAD();
    // Registering a name again replaces its entry, even one made by registerScreen, and an empty
    // action removes it.
    if (action) {
        screens()[name] = {{}, ModalPresentationStyle::fullScreen, std::move(action)};
    } else {
        screens().erase(name);
    }
}

void Console::registerScreen(const std::string& name, ScreenFactory factory,
                             ModalPresentationStyle style) {
    KIT_UI_ASSERT_MAIN_THREAD();
    // Same rule as for actions: a factory replaces whatever the name held, and an empty one
    // removes it.
    if (factory) {
        screens()[name] = {std::move(factory), style, {}};
    } else {
        screens().erase(name);
    }
}

bool Console::present(const std::string& arg) {
    const std::string name = unquote(arg);
    auto found = screens().find(name);
    if (found == screens().end()) {
        // The answer lists the registered names, so a mistyped one can be put right without
        // looking elsewhere.
        std::string known;
        for (const auto& [screen, entry] : screens()) known += (known.empty() ? "" : ", ") + screen;
        return fail("no screen '" + name + "' to present (known: " +
                    (known.empty() ? "none" : known) + ")");
    }
    auto window = Window::keyWindow();
    auto root = window ? window->rootViewController() : nullptr;
    if (!root) return fail("no window to present on");
    // Presenting starts from the root, so a screen already shown on it has to go first. This is
    // tested before the modal cover so that the answer can name the covering controller.
    if (auto covering = root->presentedViewController())
        return fail("the presented " + covering->className() + " covers the screen");
    if (!test::modalCover().empty()) return fail(coveredError());
    if (found->second.action) {
        found->second.action();
        settleAfterCommand();
        // An action returns nothing, so success is judged by whether the root presents something
        // once the animations are over.
        if (!root->presentedViewController()) return fail("the screen '" + name + "' did not open");
        return ok("presented " + name);
    }
    auto first = found->second.factory();
    if (!first) return fail("the screen '" + name + "' could not be made");
    // A factory's controller is wrapped in a navigation controller; an action's screen is shown
    // just as the action presents it.
    auto navigation = NavigationController::withRootViewController(first);
    navigation->setModalTransitionStyle(ModalTransitionStyle::coverVertical);
    navigation->setModalPresentationStyle(found->second.style);
    root->presentViewController(navigation, true);
    settleAfterCommand();
    return ok("presented " + name);
}

bool Console::remote(const std::string& arg) {
    constexpr int first = static_cast<int>(EventSubtype::remoteControlPlay);
    constexpr int last = static_cast<int>(EventSubtype::remoteControlEndSeekingForward);
    auto number = parseNumber(trim(arg));
    // Compares the number with its whole part, so 100.5 is refused, as 100 differs from it. The
    // bounds come from the enum's first and last remote-control values.
    if (!number || *number != static_cast<int>(*number) || *number < first || *number > last)
        return fail("remote SUBTYPE: SUBTYPE is a whole number from 100 to 109, not '" + arg + "'");
    // Kept apart from the next failure, so the answer tells an app that is not receiving from one
    // where no responder takes the event.
    if (!RemoteControlEvents::isReceiving())
        return fail("the app does not receive remote-control events now");
    if (!test::remoteControl(static_cast<EventSubtype>(static_cast<int>(*number))))
        return fail("no first responder takes remote-control events");
    settleAfterCommand();
    return ok("remote " + std::to_string(static_cast<int>(*number)));
}

// Every command: its names, its line of the grammar and what runs it. Help and dispatch both
// read this table, so a command cannot be in one and not the other.
const std::vector<Console::Command>& Console::commands() {
    // clang-format off
    static const std::vector<Command> table = {
        {{"screen"},         "screen",                    &Console::screen,
         "the presented chain, alerts, sheets, popovers, the view tree, notifications, badge"},
        {{"tap"},            "tap LABEL|#TAG|X,Y",        &Console::tap,
         "tap a view by its text, its tag, or a window point"},
        {{"longpress"},      "longpress LABEL|#TAG|X,Y",  &Console::longPress,
         "press and hold"},
        {{"drag"},           "drag X,Y X,Y",              &Console::drag,
         "drag a finger from one window point to another"},
        {{"scroll"},         "scroll DY",                 &Console::scroll,
         "drag the frontmost scroll view's content up DY points (down when negative)"},
        {{"type"},           "type TEXT",                 &Console::type,
         "type into the field being edited"},
        {{"return"},         "return",                    &Console::returnKey,
         "the return key of that field"},
        {{"clear"},          "clear",                     &Console::clear,
         "the clear button of that field"},
        {{"select"},         "select ROW",                &Console::select,
         "pick a row of the frontmost table: its text, N or SECTION.N"},
        {{"alert"},          "alert BUTTON",              &Console::alert,
         "press a button of the top alert (title or index)"},
        {{"sheet"},          "sheet BUTTON",              &Console::sheet,
         "press a button of the top action sheet (title or index)"},
        {{"outside"},        "outside",                   &Console::outside,
         "tap outside the top sheet or popover"},
        {{"rotate"},         "rotate",                    &Console::rotate,
         "turn the device between portrait and landscape"},
        {{"background"},     "background",                &Console::background,
         "send the app to the background"},
        {{"foreground"},     "foreground",                &Console::foreground,
         "bring the app back"},
        {{"open-link"},      "open-link URL",             &Console::openLink,
         "another app hands a link in"},
        {{"wait"},           "wait SECONDS",              &Console::wait,
         "let time pass"},
        {{"shot"},           "shot FILE.png",             &Console::shot,
         "write the screen as a PNG"},
        {{"help"},           "help",                      &Console::help,
         "this text"},
        {{"present"},        "present NAME",              &Console::present,
         "show a screen the app registered under NAME"},
        {{"remote"},         "remote SUBTYPE",            &Console::remote,
         "a remote-control event (100 play ... 109 end seeking forward) to the first responder"},
        {{"quit", "exit"},   "quit",                      &Console::quit,
         "end the session"},
    };
    // clang-format on
    return table;
}

std::string Console::grammar() {
    const std::size_t column = 26;
    std::string text = "commands (one per line; a LABEL may be quoted):\n";
    for (const auto& c : commands()) {
        std::string usage = c.usage;
        // Pads to a column so that the summaries line up. The longest usage, of longpress, has 24
        // characters and still gets two blanks. The test matters because resize would cut off a
        // usage longer than the column.
        if (usage.size() + 2 <= column) usage.resize(column, ' ');
        text += "  " + usage + c.summary + "\n";
    }
    return text;
}

// Returns true because a failed command does not end the session; handlers can therefore write
// "return fail(...)" directly. Flushing gets the answer out before the next line is read.
bool Console::fail(const std::string& message) {
    ++failures_;
    out_ << "error: " << message << "\n";
    out_.flush();
    return true;
}

// Also returns true, for the same use as a handler's last statement. An empty message gives a bare
// "ok" without a trailing blank.
bool Console::ok(const std::string& message) {
    out_ << "ok" << (message.empty() ? "" : " " + message) << "\n";
    out_.flush();
    return true;
}

bool Console::execute(const std::string& rawLine) {
    KIT_UI_ASSERT_MAIN_THREAD();
    std::string line = trim(rawLine);
    // Blank lines and lines starting with // or ; are skipped without an answer, so a script can
    // hold remarks.
    if (line.empty() || line.rfind("//", 0) == 0 || line[0] == ';') return true;
    // Splits at the first blank: tap "New Tab" gives the name tap and the argument with its quotes
    // still on, which the handler removes. Without a blank, substr up to npos takes the whole line
    // as the name.
    auto space = line.find_first_of(" \t");
    std::string name = line.substr(0, space);
    std::string arg = space == std::string::npos ? "" : trim(line.substr(space + 1));
    for (const auto& c : commands()) {
        if (std::find(c.names.begin(), c.names.end(), name) != c.names.end())
            return (this->*c.run)(arg);
    }
    return fail("unknown command '" + name + "' (try help)");
}

// ---- the commands (each answers whether the session goes on)

bool Console::quit(const std::string&) {
    // The flag outlasts this command: run tests it before each read, so calling run again on the
    // same console reads nothing.
    quit_ = true;
    ok("bye");
    return false;
}

bool Console::help(const std::string&) {
    out_ << grammar();
    return ok();
}

bool Console::screen(const std::string&) {
    // Settles first, so the dump does not catch a transition halfway.
    settleAfterCommand();
    auto chain = test::presentedChain();
    if (chain.empty()) out_ << "presented: (no window)\n";
    // The chain starts at the root controller, and each later entry is one presented above it.
    for (std::size_t i = 0; i < chain.size(); ++i)
        out_ << (i == 0 ? "root: " : "presented: ") << chain[i] << "\n";
    for (auto& o : test::overlayLines()) out_ << o << "\n";
    for (auto& l : test::dumpViewTree()) out_ << l << "\n";
    // What the app told the user outside its window: its local notifications and badge.
    const auto& app = Application::shared();
    auto notification = [&](const char* state, const LocalNotification& n) {
        out_ << "notification " << state << ": \"" << n.alertBody << "\" sound \"" << n.soundName
             << "\"\n";
    };
    for (const auto& n : app.deliveredLocalNotifications()) notification("delivered", n);
    for (const auto& n : app.scheduledLocalNotifications()) notification("scheduled", n);
    out_ << "badge: " << app.applicationIconBadgeNumber() << "\n";
    return ok();
}

bool Console::touch(const std::string& command, const std::string& arg) {
    std::string error;
    auto p = locate(arg, error);
    if (!p) return fail(error);
    // Anything other than "tap" is a long press, held for 1 second.
    bool done = command == "tap" ? test::tapAt(*p) : test::longPressAt(*p, 1.0);
    // Reached with a cover mostly for X,Y targets, which locate does not check. Naming the cover
    // explains the failure better than saying that nothing is there.
    if (!done && !test::modalCover().empty()) return fail(coveredError());
    if (!done) return fail("nothing takes a touch at " + toString(*p));
    settleAfterCommand();
    return ok(command + " at " + toString(*p));
}

bool Console::tap(const std::string& arg) {
    return touch("tap", arg);
}

bool Console::longPress(const std::string& arg) {
    return touch("longpress", arg);
}

bool Console::drag(const std::string& arg) {
    auto point = [](const std::string& text) -> std::optional<Point> {
        auto comma = text.find(',');
        if (comma == std::string::npos) return std::nullopt;
        auto x = parseNumber(trim(text.substr(0, comma)));
        auto y = parseNumber(trim(text.substr(comma + 1)));
        if (!x || !y) return std::nullopt;
        return Point{*x, *y};
    };
    const std::string line = trim(arg);
    // The first blank separates the points, so "10,20 30,40" works but "10, 20 30,40" does not:
    // its first part is "10," with no y. The second point may have a blank after its comma.
    const auto space = line.find(' ');
    auto from = space == std::string::npos ? std::nullopt : point(line.substr(0, space));
    auto to = space == std::string::npos ? std::nullopt : point(trim(line.substr(space + 1)));
    if (!from || !to) return fail("drag from where to where? give X,Y X,Y");
    // The cover is looked up only after the drag fails, so a drag on the covering view itself
    // still works.
    if (!test::pan(*from, *to)) {
        if (!test::modalCover().empty()) return fail(coveredError());
        return fail("nothing takes a touch at " + toString(*from));
    }
    settleAfterCommand();
    return ok("drag from " + toString(*from) + " to " + toString(*to));
}

bool Console::scroll(const std::string& arg) {
    auto dy = parseNumber(trim(arg));
    if (!dy) return fail("scroll by how much? give DY in points");
    auto scrollView = test::frontmostScrollView();
    if (!scrollView) return fail("no scroll view on screen");
    if (test::isCovered(*scrollView)) return fail(coveredError());
    // A finger from the middle of the view, moving against the content; it rests before it
    // lifts, so the content stays where the drag leaves it (no fling).
    const Point from = scrollView->convertPointToView(scrollView->bounds().center(), nullptr);
    // The finger moves opposite to the scroll: with DY 100 and a centre at y = 284 it goes up to
    // 184, and the content follows it up.
    const Point to{from.x, from.y - *dy};
    if (!test::pan(from, to)) return fail("nothing takes a touch at " + toString(from));
    settleAfterCommand();
    // Read back after settling, so the answer gives where the content really came to rest, which
    // need not be DY further on.
    const Point offset = scrollView->contentOffset();
    return ok("scrolled to " + toString(Point{offset.x + 0.0, offset.y + 0.0}));  // no "-0"
}

// The field or text view being edited, when a finger can reach it; else the answer is given.
std::shared_ptr<KeyInput> Console::reachableField(const std::string& missing) {
    // A null result means that the error has already been printed and counted. Callers then return
    // true and must not call fail again, or one command would give two answers.
    auto field = test::editingInput();
    if (!field) {
        fail(missing);
    } else if (test::isCovered(field->inputView())) {
        fail(coveredError());
        field.reset();
    }
    return field;
}

bool Console::type(const std::string& arg) {
    auto field = reachableField("no text field is being edited (tap one first)");
    if (!field) return true;
    if (!test::typeText(*field, unquote(arg))) return fail("the field does not take text");
    settleAfterCommand();
    // A text view's lines stay on the answer's one line; a secure field answers what it shows
    // (as `screen` does), never the secret typed into it.
    auto secure = std::dynamic_pointer_cast<TextField>(field);
    std::string text = secure && secure->isSecureTextEntry() ? secure->displayedText() : field->text();
    // The search resumes two characters on, past the backslash and the n just written in place of
    // the line break.
    for (auto at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2))
        text.replace(at, 1, "\\n");
    return ok("\"" + text + "\"");
}

bool Console::returnKey(const std::string&) {
    auto field = reachableField("no text field is being edited");
    if (!field) return true;
    bool accepted = test::pressReturn(*field);
    settleAfterCommand();
    // A field that declines the return key is a normal outcome, so it answers ok and does not
    // count as a failure.
    return ok(accepted ? "returned" : "the field kept the return key");
}

bool Console::clear(const std::string&) {
    auto input = reachableField("no text field is being edited");
    if (!input) return true;
    auto field = std::dynamic_pointer_cast<TextField>(input);
    // An input that is not a TextField fails here too, before the driver is asked to tap a clear
    // button.
    if (!field || !test::tapClearButton(*field)) return fail("the field refused to clear");
    settleAfterCommand();
    return ok();
}

bool Console::select(const std::string& arg) {
    auto table = test::frontmostTable();
    if (!table) return fail("no table on screen");
    if (test::isCovered(*table)) return fail(coveredError());
    std::string row = unquote(arg);
    bool done = false;
    auto dot = row.find('.');
    // "3" means row 3 of section 0, and "1.2" row 2 of section 1. Both halves must be plain
    // digits, so a row reading "v1.2" is left to the text search.
    auto whole = parseInt(row);
    if (whole) {
        done = test::selectRow(*table, IndexPath::forRow(*whole, 0));
    } else if (dot != std::string::npos && parseInt(row.substr(0, dot)) &&
               parseInt(row.substr(dot + 1))) {
        done = test::selectRow(*table, IndexPath::forRow(*parseInt(row.substr(dot + 1)),
                                                         *parseInt(row.substr(0, dot))));
    }
    // Also reached when a number matched no row, so a row that reads "2024" can be picked by its
    // text.
    if (!done) done = test::selectRowWithText(*table, row);
    if (!done) return fail("no row '" + row + "' to select");
    settleAfterCommand();
    return ok();
}

bool Console::press(const std::string& command, const std::string& arg) {
    std::string button = unquote(arg);
    if (button.empty()) return fail("which button?");
    // The sheet is cast to View so that both branches of the conditional fit one pointer type.
    auto target = command == "alert" ? test::topAlertView()
                                     : std::static_pointer_cast<View>(test::topActionSheet());
    // With no alert or sheet up there is nothing to test; the press below then fails and gives the
    // answer.
    if (target && test::isCovered(*target)) return fail(coveredError());
    bool done = command == "alert" ? test::tapAlertButton(button) : test::tapSheetButton(button);
    // The title is tried before the index, so on an alert with a button titled "1", the argument 1
    // presses that one and not the second button.
    if (!done) {
        if (auto index = parseInt(button))
            done = command == "alert" ? test::tapAlertButton(*index) : test::tapSheetButton(*index);
    }
    if (!done) return fail("no " + command + " with a button '" + button + "'");
    settleAfterCommand();
    return ok();
}

bool Console::alert(const std::string& arg) {
    return press("alert", arg);
}

bool Console::sheet(const std::string& arg) {
    return press("sheet", arg);
}

bool Console::outside(const std::string&) {
    auto target = test::topSheetOrPopover();
    // Another modal view may lie above the sheet or popover and would take the tap, so that is
    // reported instead.
    if (target && test::isCovered(*target)) return fail(coveredError());
    if (!test::tapOutside()) return fail("no sheet or popover took the tap");
    settleAfterCommand();
    return ok();
}

bool Console::rotate(const std::string&) {
    if (!test::rotate()) return fail("the screen does not rotate now");
    settleAfterCommand();
    auto w = test::keyWindow();
    // Answers with the orientation the window has after settling, so a script sees the result of
    // the turn.
    return ok(w ? toString(w->interfaceOrientation()) : "");
}

bool Console::background(const std::string&) {
    auto& app = Application::shared();
    // A refusal means the app was not in the foreground, so sending "background" twice makes the
    // second one an error.
    if (!app.enterBackground()) return fail("the app is not in the foreground");
    settleAfterCommand();
    return ok();
}

bool Console::foreground(const std::string&) {
    auto& app = Application::shared();
    if (!app.enterForeground()) return fail("the app is not in the background");
    settleAfterCommand();
    return ok();
}

bool Console::openLink(const std::string& arg) {
    auto url = URL::URLWithString(unquote(arg));
    // Only text that does not parse as a URL is an error. A link the app turns down still answers
    // ok, with "not handled".
    if (!url) return fail("not a URL: '" + arg + "'");
    bool handled = Application::shared().openURLFromApplication(*url, "console");
    settleAfterCommand();
    return ok(handled ? "handled" : "not handled");
}

bool Console::wait(const std::string& arg) {
    auto seconds = parseNumber(arg);
    // The upper limit of an hour keeps a mistyped number from stalling the session.
    if (!seconds || *seconds < 0 || *seconds > 3600)
        return fail("wait how long? give seconds (0 to 3600)");
    test::wait(*seconds);
    settleAfterCommand();
    return ok();
}

bool Console::shot(const std::string& arg) {
    std::string path = unquote(arg);
    if (path.empty()) return fail("shot needs a file name");
    // Lets running animations end first, so that the picture shows the finished screen.
    settleAfterCommand();
    std::string error;
    if (!test::writeScreenshot(path, error)) return fail(error);
    return ok(path);
}

int Console::run(std::istream& in, const std::string& prompt) {
    std::string line;
    // The quit flag is tested first, so no prompt is printed after quit. The prompt is flushed
    // before the read blocks, and the end of the input ends the loop like quit does.
    while (!quit_ && (out_ << prompt << std::flush) && std::getline(in, line)) {
        if (!execute(line)) break;
    }
    // The count is not reset here, so a second run on the same console includes the failures of
    // the first.
    return failures_;
}

}  // namespace kit
