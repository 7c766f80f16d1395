#pragma once

// The User-Agent strings the browser can claim, by the settings key "uaspoof".
//
// Row 0 is the device's own browser string (the tablet string on the pad idiom, the phone string
// otherwise); rows 1 to 5 pretend to be other browsers; every other row is the empty string. Only
// the low 8 bits of the setting count, so 256 acts as 0 and 261 as 5. The URL protocol, the
// page's own probe requests and the movie player take their User-Agent from here. Pure lookups;
// any thread.

#include <cstdint>
#include <string>

namespace tavrin {

class UserAgentTable {
  public:
    // The device row on the pad idiom.
    static constexpr const char* kPadUserAgent =
        "Mozilla/5.0 (iPad; CPU OS 7_1_2 like Mac OS X) AppleWebKit/537.51.2 (KHTML, like Gecko) "
        "Version/7.0 Mobile/11D257 Safari/9537.53";
    // The device row on any other idiom.
    static constexpr const char* kPhoneUserAgent =
        "Mozilla/5.0 (iPhone; CPU iPhone OS 7_1_2 like Mac OS X) AppleWebKit/537.51.2 (KHTML, "
        "like Gecko) Version/7.0 Mobile/11D257 Safari/9537.53";

    // The value for a "uaspoof" setting (its low 8 bits).
    static std::string userAgentForSetting(std::int64_t uaspoof);
    // The device's own row (row 0).
    static std::string deviceUserAgent();
};

}  // namespace tavrin
