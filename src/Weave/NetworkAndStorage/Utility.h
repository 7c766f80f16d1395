#pragma once

// The device's hardware model, as the sync client names this device: the model string the system
// reports ("hw.machine"), and a friendly name for a few early models. Stateless; any thread.

#include <string>

namespace tavrin {

class Utility {
  public:
    // The hardware model string.
    static std::string platform();
    // The friendly name of `platform()`, or the model string itself for a model not named.
    static std::string platformString();
    // The friendly name of `model`, or `model` itself.
    static std::string platformString(const std::string& model);
};

}  // namespace tavrin
