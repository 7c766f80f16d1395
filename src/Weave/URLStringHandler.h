#pragma once

// What the synced pages need of the browser container: something that turns a picked address
// into a page, and where the current container is found.
//
// The sync screens sit below the browser's chrome and may not include it; the container
// implements this interface, and the app installs once at launch a provider that answers the
// current container (the application delegate's). Main thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tavrin {

class URLStringHandler {
  public:
    virtual ~URLStringHandler() = default;

    // Typed or picked text to a page, with its title (both optional, as the container takes
    // them).
    virtual void handleURLString(const std::optional<std::string>& text,
                                 const std::optional<std::string>& title) = 0;

    // The current browser container; empty when no provider is installed or it has none.
    static std::shared_ptr<URLStringHandler> current();
    // Installs the provider (an empty function removes it).
    static void setCurrentProvider(std::function<std::shared_ptr<URLStringHandler>()> provider);
};

}  // namespace tavrin
