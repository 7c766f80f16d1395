#pragma once

// The errors a web view reports for a frame load: a domain, a code, a description and the
// failing address (when there is one).

#include <optional>
#include <string>

#include "kit/foundation/Error.h"
#include "kit/foundation/URL.h"

namespace kit {

Error webLoadError(const std::string& domain, long code, const std::string& description,
                   const std::optional<URL>& failingURL);

}  // namespace kit
