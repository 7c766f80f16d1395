#include "kit/foundation/CorruptFile.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>

namespace kit {

std::optional<std::string> moveCorruptFileAside(const std::string& path) {
    for (int n = 1; n < 1000; ++n) {
        // Appended piece by piece: g++ 12 at -O3 takes `"." + text` for an overlapping copy.
        std::string aside = path + ".corrupt";
        if (n > 1) aside.append(".").append(std::to_string(n));
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
            return aside;
        }
        if (errno != EEXIST) return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace kit
