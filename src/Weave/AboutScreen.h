#pragma once

// The sync service's terms of service and privacy policy: a pick opens the page in the current
// browser container and closes the sync screens, or, offline, reports "Cannot Load Page".
// Its layout is the interface "AboutScreen". Main thread.

#include <string>

#include "kit/ui/ViewController.h"

namespace tavrin {

class AboutScreen : public kit::ViewController {
  public:
    static constexpr const char* kNibName = "AboutScreen";

    AboutScreen();
    std::string className() const override { return "AboutScreen"; }
    // Registers the layout once.
    static void registerNibs();

    void viewDidLoad() override;

    void termsOfService();
    void privacyPolicy();

    kit::InterfaceOrientation preferredInterfaceOrientationForPresentation() const override;
    bool shouldAutorotateToInterfaceOrientation(kit::InterfaceOrientation o) const override;

  private:
    void open(const char* pathKey, const std::string& title);
};

}  // namespace tavrin
