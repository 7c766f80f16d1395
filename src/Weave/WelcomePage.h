#pragma once

// The sync welcome screen: where the user signs in to sync or pairs a device.
//
// The application delegate's `login` shows it inside a portrait-only navigation controller as a
// form sheet. Its content (the sign-in and pairing choices) has not been built yet: until it is,
// it is a plain, empty screen. Main thread.

#include <string>

#include "kit/ui/ViewController.h"

namespace tavrin {

class WelcomePage : public kit::ViewController {
  public:
    std::string className() const override { return "WelcomePage"; }
};

}  // namespace tavrin
