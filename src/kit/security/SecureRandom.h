#pragma once

// Random bytes from the operating system's generator, through OpenSSL.
//
// For salts, IVs and anything else that must not be guessable. Every call may come from any
// thread.

#include <cstddef>
#include <optional>

#include "kit/foundation/Data.h"

namespace kit {

class SecureRandom {
  public:
    // `count` random bytes; nil when the generator fails (the caller must then not go on).
    static std::optional<Data> bytes(std::size_t count);
};

}  // namespace kit
