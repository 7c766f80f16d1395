#include "kit/ui/Console.h"

#include <cstdlib>
#include <istream>
#include <ostream>
#include <sstream>

#include "kit/device/Application.h"
#include "kit/foundation/URL.h"
#include "kit/ui/Animation.h"
#include "kit/ui/TableView.h"
#include "kit/ui/TestDriver.h"
#include "kit/ui/TestDriverControls.h"
#include "kit/ui/TextField.h"
#include "kit/ui/UIThread.h"
#include "kit/ui/View.h"
#include "kit/ui/Window.h"

namespace kit {

namespace {

std::string trim(const std::string& s) {
    auto b = s.find_first_not_of(" \t\r\n");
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
    if (s.empty()) return std::nullopt;
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    if (end != s.c_str() + s.size()) return std::nullopt;
    return v;
}

std::optional<int> parseInt(const std::string& s) {
    if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos || s.size() > 9)
        return std::nullopt;
    return std::atoi(s.c_str());
}

// LABEL, #TAG or X,Y to a window point.
std::optional<Point> locate(const std::string& target, std::string& error) {
    if (target.empty()) {
        error = "what to touch? give a label, #tag or x,y";
        return std::nullopt;
    }
    auto comma = target.find(',');
    if (comma != std::string::npos) {
        auto x = parseNumber(trim(target.substr(0, comma))),
             y = parseNumber(trim(target.substr(comma + 1)));
        if (x && y) return Point{*x, *y};
    }
    std::shared_ptr<View> view;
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
    return view->convertPointToView(view->bounds().center(), nullptr);
}

// Lets the animations that the command started finish, and the layout run.
void settleAfterCommand() {
    test::settle();
    for (int i = 0; i < 40 && Animation::pendingCompletions() > 0; ++i) test::wait(0.05);
    test::settle();
}

}  // namespace

Console::Console(std::ostream& out) : out_(out) {}

std::string Console::grammar() {
    return "commands (one per line; a LABEL may be quoted):\n"
           "  screen                    the presented chain, alerts, sheets, popovers and the view "
           "tree\n"
           "  tap LABEL|#TAG|X,Y        tap a view by its text, its tag, or a window point\n"
           "  longpress LABEL|#TAG|X,Y  press and hold\n"
           "  type TEXT                 type into the field being edited\n"
           "  return                    the return key of that field\n"
           "  clear                     the clear button of that field\n"
           "  select ROW                pick a row of the frontmost table: its text, N or "
           "SECTION.N\n"
           "  alert BUTTON              press a button of the top alert (title or index)\n"
           "  sheet BUTTON              press a button of the top action sheet (title or index)\n"
           "  outside                   tap outside the top sheet or popover\n"
           "  rotate                    turn the device between portrait and landscape\n"
           "  background                send the app to the background\n"
           "  foreground                bring the app back\n"
           "  open-link URL             another app hands a link in\n"
           "  wait SECONDS              let time pass\n"
           "  shot FILE.png             write the screen as a PNG\n"
           "  help                      this text\n"
           "  quit                      end the session\n";
}

bool Console::fail(const std::string& message) {
    ++failures_;
    out_ << "error: " << message << "\n";
    out_.flush();
    return true;
}

bool Console::ok(const std::string& message) {
    out_ << "ok" << (message.empty() ? "" : " " + message) << "\n";
    out_.flush();
    return true;
}

bool Console::execute(const std::string& rawLine) {
    KIT_UI_ASSERT_MAIN_THREAD();
    std::string line = trim(rawLine);
    if (line.empty() || line.rfind("//", 0) == 0 || line[0] == ';') return true;
    auto space = line.find_first_of(" \t");
    std::string command = line.substr(0, space);
    std::string arg = space == std::string::npos ? "" : trim(line.substr(space + 1));

    if (command == "quit" || command == "exit") {
        quit_ = true;
        ok("bye");
        return false;
    }
    if (command == "help") {
        out_ << grammar();
        return ok();
    }
    if (command == "screen") {
        settleAfterCommand();
        auto chain = test::presentedChain();
        if (chain.empty()) out_ << "presented: (no window)\n";
        for (std::size_t i = 0; i < chain.size(); ++i)
            out_ << (i == 0 ? "root: " : "presented: ") << chain[i] << "\n";
        for (auto& o : test::overlayLines()) out_ << o << "\n";
        for (auto& l : test::dumpViewTree()) out_ << l << "\n";
        return ok();
    }
    if (command == "tap" || command == "longpress") {
        std::string error;
        auto p = locate(arg, error);
        if (!p) return fail(error);
        bool done = command == "tap" ? test::tapAt(*p) : test::longPressAt(*p, 1.0);
        if (!done) return fail("nothing takes a touch at " + toString(*p));
        settleAfterCommand();
        return ok(command + " at " + toString(*p));
    }
    if (command == "type") {
        auto field = test::editingField();
        if (!field) return fail("no text field is being edited (tap one first)");
        if (!test::typeText(*field, unquote(arg))) return fail("the field does not take text");
        settleAfterCommand();
        return ok("\"" + field->text() + "\"");
    }
    if (command == "return") {
        auto field = test::editingField();
        if (!field) return fail("no text field is being edited");
        bool accepted = test::pressReturn(*field);
        settleAfterCommand();
        return ok(accepted ? "returned" : "the field kept the return key");
    }
    if (command == "clear") {
        auto field = test::editingField();
        if (!field) return fail("no text field is being edited");
        if (!test::tapClearButton(*field)) return fail("the field refused to clear");
        settleAfterCommand();
        return ok();
    }
    if (command == "select") {
        auto table = test::frontmostTable();
        if (!table) return fail("no table on screen");
        std::string row = unquote(arg);
        bool done = false;
        auto dot = row.find('.');
        auto whole = parseInt(row);
        if (whole) {
            done = test::selectRow(*table, IndexPath::forRow(*whole, 0));
        } else if (dot != std::string::npos && parseInt(row.substr(0, dot)) &&
                   parseInt(row.substr(dot + 1))) {
            done = test::selectRow(*table, IndexPath::forRow(*parseInt(row.substr(dot + 1)),
                                                             *parseInt(row.substr(0, dot))));
        }
        if (!done) done = test::selectRowWithText(*table, row);
        if (!done) return fail("no row '" + row + "' to select");
        settleAfterCommand();
        return ok();
    }
    if (command == "alert" || command == "sheet") {
        std::string button = unquote(arg);
        if (button.empty()) return fail("which button?");
        bool done =
            command == "alert" ? test::tapAlertButton(button) : test::tapSheetButton(button);
        if (!done) {
            if (auto index = parseInt(button))
                done = command == "alert" ? test::tapAlertButton(*index)
                                          : test::tapSheetButton(*index);
        }
        if (!done) return fail("no " + command + " with a button '" + button + "'");
        settleAfterCommand();
        return ok();
    }
    if (command == "outside") {
        if (!test::tapOutside()) return fail("no sheet or popover took the tap");
        settleAfterCommand();
        return ok();
    }
    if (command == "rotate") {
        if (!test::rotate()) return fail("the screen does not rotate now");
        settleAfterCommand();
        auto w = test::keyWindow();
        return ok(w ? toString(w->interfaceOrientation()) : "");
    }
    if (command == "background") {
        auto& app = Application::shared();
        if (!app.enterBackground()) return fail("the app is not in the foreground");
        settleAfterCommand();
        return ok();
    }
    if (command == "foreground") {
        auto& app = Application::shared();
        if (!app.enterForeground()) return fail("the app is not in the background");
        settleAfterCommand();
        return ok();
    }
    if (command == "open-link") {
        auto url = URL::URLWithString(unquote(arg));
        if (!url) return fail("not a URL: '" + arg + "'");
        bool handled = Application::shared().openURLFromApplication(*url, "console");
        settleAfterCommand();
        return ok(handled ? "handled" : "not handled");
    }
    if (command == "wait") {
        auto seconds = parseNumber(arg);
        if (!seconds || *seconds < 0 || *seconds > 3600)
            return fail("wait how long? give seconds (0 to 3600)");
        test::wait(*seconds);
        settleAfterCommand();
        return ok();
    }
    if (command == "shot") {
        std::string path = unquote(arg);
        if (path.empty()) return fail("shot needs a file name");
        settleAfterCommand();
        std::string error;
        if (!test::writeScreenshot(path, error)) return fail(error);
        return ok(path);
    }
    return fail("unknown command '" + command + "' (try help)");
}

int Console::run(std::istream& in, const std::string& prompt) {
    std::string line;
    while (!quit_ && (out_ << prompt << std::flush) && std::getline(in, line)) {
        if (!execute(line)) break;
    }
    return failures_;
}

}  // namespace kit
