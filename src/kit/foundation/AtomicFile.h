#pragma once

// Replacing a file so that a crash leaves either the old contents or the new, never a mix.
//
// `AtomicFile::write` writes the bytes to a uniquely named temporary file beside the target,
// flushes it to disk, renames it over the target and flushes the directory. The temporary file is
// removed on any failure. Any thread; concurrent writers to one target leave one writer's bytes.

#include <sys/types.h>
#include <optional>
#include <string>
#include <string_view>

#include "kit/foundation/Error.h"

namespace kit {

class AtomicFile {
  public:
    // Replaces (or creates) `path` with `bytes`, with permission bits `mode` (before the umask);
    // nullopt on success, else the error (domain kCocoaErrorDomain) saying what failed.
    static std::optional<Error> write(const std::string& path, std::string_view bytes,
                                      mode_t mode = 0644);
    static std::optional<Error> write(const std::string& path, const Data& bytes,
                                      mode_t mode = 0644);
};

}  // namespace kit
