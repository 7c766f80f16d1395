// The entry point of the browser app.
#include <cstdio>
#include <string>
#include <vector>

extern "C" {
#include <tor_api.h>
}

#include "app/LaunchOptions.h"

namespace {
// tor runs inside this process; keep the link to its static library honest
// until the app starts it.
[[maybe_unused]] volatile auto torEntry = &tor_main;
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
        return 0;
    }
    return 0;
}
