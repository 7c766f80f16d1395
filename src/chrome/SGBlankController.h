#pragma once

// The new-tab page: what a tab shows before an address is opened in it.
//
// The container treats it as an empty tab: it is never saved, it gives way to a page when an
// address opens in its tab, and the only tab is never closable while it holds one. This form has
// a plain white view; the most-visited tiles and the synced-tabs page come with the favourites.
// Main thread only.

#include <string>

#include "kit/ui/ViewController.h"

namespace tavrin {

class SGBlankController : public kit::ViewController {
  public:
    // Titled with the localized "Untitled" from the start, so that its tab shows it at once.
    SGBlankController();
    std::string className() const override { return "SGBlankController"; }

    void viewDidLoad() override;
};

}  // namespace tavrin
