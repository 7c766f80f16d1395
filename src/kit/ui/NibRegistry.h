#pragma once
// The stand-in for interface layout files: a registry that maps a layout's
// name ("SettingsViewController", "DownloadsViewController", ...) to code
// that builds the view for the controller loading it and connects its
// outlets. A controller made with that name calls the builder from loadView.
// Main thread only.

#include <functional>
#include <memory>
#include <string>

namespace kit {

class View;
class ViewController;

class NibRegistry {
  public:
    // Builds the view for `owner` (and sets its outlets); returns the root view.
    using Builder = std::function<std::shared_ptr<View>(ViewController& owner)>;

    // Registers (or replaces) the builder of `name`.
    static void registerNib(const std::string& name, Builder builder);
    static void unregisterNib(const std::string& name);
    static bool hasNib(const std::string& name);
    // Runs the builder of `name` for `owner`; empty when none is registered.
    static std::shared_ptr<View> instantiate(const std::string& name, ViewController& owner);
};

}  // namespace kit
