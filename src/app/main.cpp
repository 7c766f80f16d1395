// The entry point of the browser app.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

extern "C" {
#include <tor_api.h>
}

#include "app/LaunchOptions.h"
#include "kit/device/Application.h"
#include "kit/device/Device.h"
#include "kit/foundation/Sandbox.h"
#include "kit/foundation/Thread.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/Button.h"
#include "kit/ui/Console.h"
#include "kit/ui/Label.h"
#include "kit/ui/ViewController.h"
#include "kit/ui/Window.h"

namespace {
// tor runs inside this process; keep the link to its static library honest
// until the app starts it.
[[maybe_unused]] volatile auto torEntry = &tor_main;

// The screen the console shows until the browser's own screens exist: the
// app's name and one button, so that every console command has something
// to act on.
class PlaceholderViewController : public kit::ViewController {
  public:
    std::string className() const override { return "PlaceholderViewController"; }
    void viewDidLoad() override {
        auto root = view();
        root->setBackgroundColor(kit::Color::whiteColor());
        kit::Rect b = root->bounds();
        auto name = std::make_shared<kit::Label>(kit::Rect{0, b.height() / 2 - 60, b.width(), 30});
        name->setText("Tavrin Browser");
        name->setFont(kit::Font::boldSystemFont(20));
        name->setTextAlignment(kit::TextAlignment::center);
        name->setAutoresizingMask(kit::Autoresizing::flexibleWidth |
                                  kit::Autoresizing::flexibleTopMargin |
                                  kit::Autoresizing::flexibleBottomMargin);
        root->addSubview(name);
        auto about = std::make_shared<kit::Button>(
            kit::Rect{b.width() / 2 - 60, b.height() / 2, 120, 44}, kit::ButtonType::system);
        about->setTitle("About");
        about->setAutoresizingMask(
            kit::Autoresizing::flexibleLeftMargin | kit::Autoresizing::flexibleRightMargin |
            kit::Autoresizing::flexibleTopMargin | kit::Autoresizing::flexibleBottomMargin);
        about->addTarget(
            [](kit::Control&) {
                std::make_shared<kit::AlertView>("Tavrin Browser",
                                                 "The browser's screens are not built yet.",
                                                 kit::AlertView::Delegate{}, "OK")
                    ->show();
            },
            kit::ControlEvent::touchUpInside);
        root->addSubview(about);
    }
};

// Runs the console on `in` over the placeholder screen; returns the exit status.
int runConsole(std::istream& in, const std::string& prompt) {
    auto window = std::make_shared<kit::Window>();
    window->setRootViewController(std::make_shared<PlaceholderViewController>());
    window->makeKeyAndVisible();
    kit::Application::shared().finishLaunching();
    kit::Application::shared().becomeActive();
    kit::Console console(std::cout);
    int failures = console.run(in, prompt);
    return failures == 0 ? 0 : 1;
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

    bool interactive = options->console || (options->script.empty() && isatty(STDIN_FILENO));
    if (options->script.empty() && !interactive) return 0;

    kit::setMainThread();
    kit::Device::setUserInterfaceIdiom(options->device == tavrin::DeviceIdiom::phone
                                           ? kit::UserInterfaceIdiom::phone
                                           : kit::UserInterfaceIdiom::pad);
    if (!kit::Sandbox::setHome(options->home, &error)) {
        std::fprintf(stderr, "tavrin: cannot use %s as the app's home: %s\n", options->home.c_str(),
                     error.c_str());
        return 1;
    }
    if (!options->script.empty()) {
        std::ifstream script(options->script);
        if (!script) {
            std::fprintf(stderr, "tavrin: cannot read the script %s\n", options->script.c_str());
            return 2;
        }
        return runConsole(script, "");
    }
    return runConsole(std::cin, isatty(STDIN_FILENO) ? "tavrin> " : "");
}
