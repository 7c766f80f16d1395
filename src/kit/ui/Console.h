#pragma once
// kit::Console: how a person (or an end-to-end test) uses the app from a
// terminal or a script: one command per line, acted out through the test
// driver exactly as fingers would, each answered on the output.
//
// The commands and their arguments are the grammar (`grammar()`, printed by
// `help`): look at the screen, touch a view by its text, tag or point, type
// into the field being edited, pick a table row, press an alert's or a sheet's
// button, turn the device, send the app away and back, hand it a link, let
// time pass, write the screen as a PNG, send a remote-control event.
// Blank lines and lines starting with "//" or ";" are skipped. A LABEL may be
// quoted ("tap \"New Tab\""). Every command answers "ok …" or "error: …";
// a failed command never ends the session. While an alert, a phone's action
// sheet or a presented controller is up, a touch, a keystroke or a button for
// anything behind it is refused with what covers the screen
// ("error: the alert \"Connecting...\" covers the screen").
//
// Main thread only.

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "kit/ui/ViewController.h"

namespace kit {

class KeyInput;
class ViewController;

class Console {
  public:
    explicit Console(std::ostream& out);

    // Runs one command line; false after quit.
    bool execute(const std::string& line);
    // Runs commands from `in` until quit or the end, writing `prompt` before
    // each (for a person at a terminal); returns the number of commands that failed.
    int run(std::istream& in, const std::string& prompt = {});
    // True once quit was given.
    bool didQuit() const { return quit_; }
    // The grammar, for `help` and `tavrin --help`.
    static std::string grammar();

    // Makes the first controller of a screen that `present NAME` shows.
    using ScreenFactory = std::function<std::shared_ptr<ViewController>()>;
    // Registers (or replaces) the screen `present NAME` shows: the factory's controller, as the
    // root of a navigation controller, presented modally and animated by the key window's root
    // controller (as the app's menus present their screens) in `style` (a form sheet or a page
    // sheet stays a sheet on the pad only). An empty factory removes it.
    static void registerScreen(const std::string& name, ScreenFactory factory,
                               ModalPresentationStyle style = ModalPresentationStyle::fullScreen);
    // Registers (or replaces) a `present NAME` that runs `action` instead, for a screen the app
    // presents itself in its own way; the action must present something. An empty action removes it.
    static void registerScreenAction(const std::string& name, std::function<void()> action);

  private:
    // One command: the names it answers to, its usage for the grammar, the
    // member that runs it on the rest of the line, and its one-line summary.
    // Adding a command is adding a row (Console.cpp): help and dispatch follow.
    struct Command {
        std::vector<std::string> names;
        std::string usage;
        bool (Console::*run)(const std::string& arg);
        std::string summary;
    };
    static const std::vector<Command>& commands();

    bool screen(const std::string& arg);
    bool tap(const std::string& arg);
    bool longPress(const std::string& arg);
    bool drag(const std::string& arg);
    bool scroll(const std::string& arg);
    bool type(const std::string& arg);
    bool returnKey(const std::string& arg);
    bool clear(const std::string& arg);
    bool select(const std::string& arg);
    bool alert(const std::string& arg);
    bool sheet(const std::string& arg);
    bool outside(const std::string& arg);
    bool rotate(const std::string& arg);
    bool background(const std::string& arg);
    bool foreground(const std::string& arg);
    bool openLink(const std::string& arg);
    bool wait(const std::string& arg);
    bool shot(const std::string& arg);
    bool help(const std::string& arg);
    bool quit(const std::string& arg);
    bool present(const std::string& arg);
    bool remote(const std::string& arg);
    // The tap and the long press, and the alert and sheet buttons, differ only in their verb.
    bool touch(const std::string& command, const std::string& arg);
    bool press(const std::string& command, const std::string& arg);
    std::shared_ptr<KeyInput> reachableField(const std::string& missing);

    bool fail(const std::string& message);
    bool ok(const std::string& message = {});
    std::ostream& out_;
    bool quit_ = false;
    int failures_ = 0;
};

}  // namespace kit
