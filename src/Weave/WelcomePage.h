#pragma once

// The sync welcome screen: where the user signs in to sync or pairs a device.
//
// The application delegate's `login` shows it inside a portrait-only navigation controller as a
// form sheet. Its content (the sign-in and pairing choices) has not been built yet: until it is,
// it is a screen with its title and the "Cancel" bar button, which closes the presentation so
// that the user is never left behind a screen with no way out. Main thread.

#include <memory>
#include <string>

#include "kit/foundation/Localization.h"
#include "kit/ui/BarButtonItem.h"
#include "kit/ui/NavigationItem.h"
#include "kit/ui/ViewController.h"

namespace tavrin {

class WelcomePage : public kit::ViewController {
  public:
    std::string className() const override { return "WelcomePage"; }

    void viewDidLoad() override {
        kit::ViewController::viewDidLoad();
        setTitle(kit::localized("TavrinBrowser"));
        std::weak_ptr<kit::ViewController> weak = shared();
        navigationItem()->setLeftBarButtonItem(kit::BarButtonItem::makeTitled(
            kit::localized("Cancel"), kit::BarButtonItemStyle::bordered,
            [weak](kit::BarButtonItem&) {
                if (auto self = weak.lock()) self->dismissViewController(true);
            }));
    }
};

}  // namespace tavrin
