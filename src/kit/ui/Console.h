#pragma once
// kit::Console: how a person (or an end-to-end test) uses the app from a
// terminal or a script: one command per line, acted out through the test
// driver exactly as fingers would, each answered on the output.
//
// The grammar (also printed by `help`):
//   screen                 the presented chain, alerts/sheets/popovers, the visible view tree
//   tap LABEL|#TAG|X,Y     tap a view by its text, its tag, or a window point
//   longpress LABEL|#TAG|X,Y
//   type TEXT              type into the field being edited (tap the field first)
//   return | clear         the return key / the clear button of that field
//   select ROW             pick a row of the frontmost table: its text, N or SECTION.N
//   alert BUTTON           press a button of the top alert (title, or index)
//   sheet BUTTON           press a button of the top action sheet (title, or index)
//   outside                tap outside the top sheet or popover
//   rotate                 turn the device (portrait <-> landscape)
//   background | foreground   send the app away / bring it back
//   open-link URL          another app hands a link in
//   wait SECONDS           let time pass
//   shot FILE.png          write the screen as a PNG
//   help | quit
// Blank lines and lines starting with "//" or ";" are skipped. A LABEL may be
// quoted ("tap \"New Tab\""). Every command answers "ok …" or "error: …";
// a failed command never ends the session.
//
// Main thread only.

#include <iosfwd>
#include <string>

namespace kit {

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

  private:
    bool fail(const std::string& message);
    bool ok(const std::string& message = {});
    std::ostream& out_;
    bool quit_ = false;
    int failures_ = 0;
};

}  // namespace kit
