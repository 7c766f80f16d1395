#include "app/LaunchOptions.h"

#include <sys/stat.h>

#include <cstdlib>

#include "kit/device/Device.h"

namespace tavrin {

std::optional<LaunchOptions> LaunchOptions::parse(const std::vector<std::string>& args,
                                                  std::string& error) {
    LaunchOptions options;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        auto value = [&](const std::string& name) -> std::optional<std::string> {
            // both "--name VALUE" and "--name=VALUE"
            if (arg.rfind(name + "=", 0) == 0) return arg.substr(name.size() + 1);
            if (i + 1 < args.size()) return args[++i];
            error = "missing value for " + name;
            return std::nullopt;
        };
        // The value of an option that names a file or directory (`what`): never empty.
        auto path = [&](const std::string& name,
                        const std::string& what) -> std::optional<std::string> {
            auto v = value(name);
            if (v && v->empty()) {
                error = name + " needs a " + what;
                return std::nullopt;
            }
            return v;
        };
        auto is = [&](const std::string& name) {
            return arg == name || arg.rfind(name + "=", 0) == 0;
        };
        if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (is("--home")) {
            auto v = path("--home", "directory");
            if (!v) return std::nullopt;
            options.home = *v;
        } else if (is("--device")) {
            auto v = value("--device");
            if (!v) return std::nullopt;
            if (*v == "ipad") {
                options.device = DeviceIdiom::pad;
            } else if (*v == "iphone") {
                options.device = DeviceIdiom::phone;
            } else if (*v == "iphone-375" || *v == "iphone-414") {
                options.device = DeviceIdiom::phone;
                bool wide = *v == "iphone-414";
                options.phoneWidth = wide ? 414 : 375;
                options.phoneHeight = wide ? 736 : 667;
            } else {
                error = "unknown device '" + *v +
                        "' (expected ipad, iphone, iphone-375 or iphone-414)";
                return std::nullopt;
            }
        } else if (arg == "--console") {
            options.console = true;
        } else if (is("--script")) {
            auto v = path("--script", "file");
            if (!v) return std::nullopt;
            options.script = *v;
        } else if (is("--bundle")) {
            auto v = path("--bundle", "directory");
            if (!v) return std::nullopt;
            options.bundle = *v;
        } else {
            error = "unknown argument '" + arg + "'";
            return std::nullopt;
        }
    }
    if (options.home.empty()) options.home = defaultHome();
    if (!options.bundle.empty()) {
        struct stat info {};
        if (::stat(options.bundle.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            error = "--bundle " + options.bundle + " is not a directory";
            return std::nullopt;
        }
    }
    return options;
}

std::string LaunchOptions::defaultHome() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
        return std::string(xdg) + "/tavrin";
    }
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.local/share/tavrin";
}

void LaunchOptions::applyDevice() const {
    bool phone = device == DeviceIdiom::phone;
    kit::Device::setUserInterfaceIdiom(phone ? kit::UserInterfaceIdiom::phone
                                             : kit::UserInterfaceIdiom::pad);
    if (phone) kit::Device::setPhoneScreenBounds({phoneWidth, phoneHeight});
}

std::string LaunchOptions::usage() {
    return "usage: tavrin [--home DIR] [--device ipad|iphone|iphone-375|iphone-414] [--console] [--script FILE] "
           "[--bundle DIR] [--help]\n"
           "\n"
           "  --home DIR       the app's sandbox (Documents, Library, tmp);\n"
           "                   default $XDG_DATA_HOME/tavrin\n"
           "  --device IDIOM   ipad (768x1024, the default), iphone (320x568), or the\n"
           "                   larger phones iphone-375 (375x667) and iphone-414 (414x736)\n"
           "  --console        read console commands from standard input (the default\n"
           "                   when standard input is a terminal)\n"
           "  --script FILE    run the console commands in FILE, then end; the exit\n"
           "                   status is 1 when a command failed\n"
           "  --bundle DIR     use the app bundle DIR (every resource, the torrc among\n"
           "                   them) instead of the build's\n"
           "  --help           print this text\n"
           "\n"
           "Without --console or --script, and with standard input not a terminal, the app\n"
           "runs with no one at its screens until it is stopped.\n"
           "\n"
           "The console's `present sync-signin` opens the sync sign-in as the app's login\n"
           "does (no screen of the browser opens it).\n";
}

}  // namespace tavrin
