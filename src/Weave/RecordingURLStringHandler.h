#pragma once

// A browser container for the tests of the synced pages: what it was asked to open, in order,
// as "text \"title\"" ("<nil>" for a missing part). Tests only; main thread.

#include <optional>
#include <string>
#include <vector>

#include "Weave/URLStringHandler.h"

namespace tavrin::test {

class RecordingURLStringHandler : public URLStringHandler {
  public:
    void handleURLString(const std::optional<std::string>& text,
                         const std::optional<std::string>& title) override {
        opened.push_back(text.value_or("<nil>") + " \"" + title.value_or("<nil>") + "\"");
    }
    std::vector<std::string> opened;
};

}  // namespace tavrin::test
