#pragma once

// What a page asks of the container that holds it.
//
// A page (SGPageTab) lives in the browser container as a direct child, but the container is a
// higher layer than the page: the page reaches it only through this interface, which the
// container implements. It asks for two things: that the chrome be refreshed after the page's
// loading state, title or address changed, and the address the container shows now (the
// selected page's), which decides whether a page that appears loads at all. Main thread only.

#include <memory>
#include <optional>

#include "kit/foundation/URL.h"
#include "kit/ui/ViewController.h"

namespace tavrin {

class SGPageContainer {
  public:
    virtual ~SGPageContainer() = default;

    // Refreshes the chrome after the selected page's state changed.
    virtual void updateChrome() = 0;
    // The selected page's address; nil without a page.
    virtual std::optional<kit::URL> URL() const = 0;

    // The container that holds `controller` as a direct child; nil when it is in none.
    static std::shared_ptr<SGPageContainer> of(const kit::ViewController& controller) {
        return std::dynamic_pointer_cast<SGPageContainer>(controller.parentViewController());
    }
};

}  // namespace tavrin
