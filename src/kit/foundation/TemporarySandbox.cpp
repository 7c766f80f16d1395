#include "kit/foundation/TemporarySandbox.h"

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "kit/foundation/Sandbox.h"
#include "kit/foundation/UserDefaults.h"

namespace kit::test {

TemporarySandbox::TemporarySandbox() {
    if (Sandbox::hasHome()) previous_ = Sandbox::home();
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tavrin-sandbox-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        throw std::runtime_error("cannot make a temporary sandbox in " + pattern);
    }
    path_ = pattern;
    // the previous defaults are saved where they belong before the home changes
    UserDefaults::resetStandardUserDefaults();
    std::string error;
    if (!Sandbox::setHome(path_, &error)) {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
        throw std::runtime_error(error);
    }
}

TemporarySandbox::~TemporarySandbox() {
    UserDefaults::resetStandardUserDefaults();
    if (previous_) {
        Sandbox::setHome(*previous_);
    } else {
        Sandbox::forgetHome();
    }
    // remove_all removes links inside the tree as links, never what they point to
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

}  // namespace kit::test
