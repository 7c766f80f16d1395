#pragma once
// The command line of the `tavrin` executable.
//
// `tavrin` is the browser app hosted on a headless device. Its command line
// chooses the app's sandbox directory and the device idiom before anything of
// the app runs, and whether a person drives it through the console (commands
// on standard input) or a script of console commands does; everything else
// is configured inside the app.

#include <optional>
#include <string>
#include <vector>

namespace tavrin {

enum class DeviceIdiom { pad, phone };

struct LaunchOptions {
    std::string home;  // the sandbox directory; empty: the default
    DeviceIdiom device = DeviceIdiom::pad;
    // The phone's screen in points: the 4-inch phone unless a larger one is asked for.
    double phoneWidth = 320;
    double phoneHeight = 568;
    bool help = false;
    bool console = false;  // read console commands from standard input
    std::string script;    // run the console commands of this file, then end
    std::string bundle;    // the app bundle to use instead of the build's (a test network's)

    // Parses the arguments after the program name. On failure, returns nullopt
    // and sets `error` to a message that names the offending argument.
    static std::optional<LaunchOptions> parse(const std::vector<std::string>& args,
                                              std::string& error);

    // The default sandbox: $XDG_DATA_HOME/tavrin, else ~/.local/share/tavrin.
    static std::string defaultHome();

    // Sets the device's idiom and, on the phone, its screen size before the app starts.
    void applyDevice() const;

    // What `tavrin --help` prints about the options (the console's commands follow it).
    static std::string usage();
};

}  // namespace tavrin
