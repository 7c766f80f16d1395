// The entry point of the browser app: reads the command line, then launches the app and either
// hands it to the console (a person at a terminal, or a script of console commands) or runs the
// main run loop until the app stops.
#include <fcntl.h>
#include <unistd.h>

#include <ext/stdio_filebuf.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "app/AppMain.h"
#include "app/LaunchOptions.h"
#include "app/ProcessSignals.h"
#include "kit/device/Application.h"
#include "kit/device/Device.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/ExitCleanups.h"
#include "kit/device/TerminationInterceptor.h"
#include "kit/foundation/Sandbox.h"
#include "kit/foundation/Thread.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/ui/Console.h"
#include "tor/TorLogRelay.h"

namespace {

// tor runs on a thread of this process and is never shut down: the process ends with it
// running, so no destructor that its thread might still reach runs. What must survive the
// process is written first.
[[noreturn]] void endProcess(int status) {
    kit::UserDefaults::standard()->synchronize();
    kit::runExitCleanups();
    std::cout.flush();
    std::fflush(stdout);
    tavrin::TorLogRelay::shared().flush();
    std::fflush(stderr);
    std::_Exit(status);
}

// The console's answers are all that standard output carries: the console writes to a copy of
// it, and the process's own standard output (where tor logs, and what the web engine inherits)
// goes to standard error from here on.
int takeStandardOutputForTheConsole() {
    int console = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    if (console < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) return -1;
    return console;
}

// Launches the app and runs the console on `in` over its screens, answering on `out`; the end of
// the commands (or a signal, which ends the input) is an orderly exit of the app. Answers the
// exit status: 1 when a command failed.
int runConsole(std::istream& in, std::ostream& out, const std::string& prompt) {
    tavrin::launchApp();
    kit::Console console(out);
    const int status = console.run(in, prompt) == 0 ? 0 : 1;
    // On its way out the app may end the process itself (sent away before Tor ever connected,
    // always with status 0): the session's own status, a failed command's 1, must still be the
    // process's.
    kit::test::TerminationInterceptor keepStatus;
    try {
        tavrin::terminateApp();
    } catch (const kit::test::ProcessTerminated&) {
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    auto options = tavrin::LaunchOptions::parse(args, error);
    if (!options) {
        std::fprintf(stderr, "tavrin: %s\n%s", error.c_str(),
                     tavrin::LaunchOptions::usage().c_str());
        return 2;
    }
    if (options->help) {
        std::fputs(tavrin::LaunchOptions::usage().c_str(), stdout);
        std::fputs("\nThe console (--console, --script):\n", stdout);
        std::fputs(kit::Console::grammar().c_str(), stdout);
        return 0;
    }

    if (!options->bundle.empty()) kit::Bundle::setMainBundlePath(options->bundle);

    tavrin::ProcessSignals::install([] {
        tavrin::terminateApp();
        endProcess(0);
    });
    const bool interactive = options->console || (options->script.empty() && isatty(STDIN_FILENO));
    if (options->script.empty() && !interactive) {
        // No one drives the screens: the app runs on its own until it stops.
        endProcess(tavrin::runApp(*options));
    }

    // A script that cannot be read ends the run before anything of the app starts.
    std::ifstream script;
    if (!options->script.empty()) {
        script.open(options->script);
        if (!script) {
            std::fprintf(stderr, "tavrin: cannot read the script %s\n", options->script.c_str());
            return 2;
        }
    }

    kit::setMainThread();
    options->applyDevice();
    if (!kit::Sandbox::setHome(options->home, &error)) {
        std::fprintf(stderr, "tavrin: cannot use %s as the app's home: %s\n", options->home.c_str(),
                     error.c_str());
        return 1;
    }
    const bool prompt = isatty(STDIN_FILENO);
    const int consoleFd = takeStandardOutputForTheConsole();
    if (consoleFd < 0) {
        std::perror("tavrin: cannot set the console's output apart");
        return 1;
    }
    __gnu_cxx::stdio_filebuf<char> consoleBuffer(consoleFd, std::ios::out);
    std::ostream consoleOut(&consoleBuffer);
    const int status = script.is_open()
                           ? runConsole(script, consoleOut, "")
                           : runConsole(std::cin, consoleOut, prompt ? "tavrin> " : "");
    consoleOut.flush();
    endProcess(status);
}
