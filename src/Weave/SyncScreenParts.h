#pragma once

// What the sync screens share: their orientation answers and the buttons of their layouts.
// Main thread.

#include <functional>
#include <memory>
#include <string>

#include "kit/ui/Button.h"
#include "kit/ui/Geometry.h"
#include "kit/ui/ViewController.h"

namespace tavrin::syncscreens {

// Portrait, and every orientation on the iPad.
bool shouldAutorotate(kit::InterfaceOrientation o);

// A rounded button titled `title` at `frame` in `parent` that runs `action` on a tap.
std::shared_ptr<kit::Button> addButton(kit::View& parent, const std::string& title,
                                       const kit::Rect& frame, std::function<void()> action);

// A plain view of the form sheet's size that follows its container.
std::shared_ptr<kit::View> screenView();

// Runs `method` on the owner of a layout, as long as it lives.
template <typename Controller>
std::function<void()> action(kit::ViewController& owner, void (Controller::*method)()) {
    std::weak_ptr<Controller> weak =
        std::dynamic_pointer_cast<Controller>(owner.shared());
    return [weak, method] {
        if (auto c = weak.lock()) ((*c).*method)();
    };
}

}  // namespace tavrin::syncscreens
