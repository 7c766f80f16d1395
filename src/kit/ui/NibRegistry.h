#pragma once
// The stand-in for interface layout files: a registry that maps a layout's
// name ("SettingsViewController", "DownloadsViewController", ...) to code
// that builds the view for the controller loading it and connects its
// outlets. A controller made with that name calls the builder from loadView.
// A layout may instead hold objects of its own (a table row's cell): loading
// it by name builds them anew each time, in order, and the caller takes the
// ones it wants (usually the first). Main thread only.

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kit {

class View;
class ViewController;

class NibRegistry {
  public:
    // Builds the view for `owner` (and sets its outlets); returns the root view.
    using Builder = std::function<std::shared_ptr<View>(ViewController& owner)>;

    // Builds the top-level objects of a layout, with their outlets connected.
    using ObjectsBuilder = std::function<std::vector<std::shared_ptr<View>>()>;

    // Registers (or replaces) the builder of `name`.
    static void registerNib(const std::string& name, Builder builder);
    // Registers (or replaces) the objects builder of `name`.
    static void registerObjects(const std::string& name, ObjectsBuilder builder);
    // Forgets both builders of `name`.
    static void unregisterNib(const std::string& name);
    // Whether either kind of builder is registered for `name`.
    static bool hasNib(const std::string& name);
    // Runs the builder of `name` for `owner`; empty when none is registered.
    static std::shared_ptr<View> instantiate(const std::string& name, ViewController& owner);
    // New objects of the layout `name`, in order; empty when it has no objects builder.
    static std::vector<std::shared_ptr<View>> loadNibNamed(const std::string& name);
};

}  // namespace kit
