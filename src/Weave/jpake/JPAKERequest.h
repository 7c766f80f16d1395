#pragma once

// The HTTP request every pairing exchange and report is made of: `path` (absolute) resolved
// against the pairing service's base URL, replacing its path; re-sent up to three times when it
// times out. Main thread.

#include <memory>
#include <string>
#include <string_view>

#include "kit/foundation/URL.h"
#include "kit/net/HTTPRequest.h"

namespace tavrin {

// A request for `method` on `path`; null when the two do not make a URL.
std::shared_ptr<kit::HTTPRequest> jpakeRequest(const kit::URL& server, std::string_view path,
                                               std::string method);

}  // namespace tavrin
