#include "settings/UserAgentTable.h"

#include "kit/device/Device.h"

namespace tavrin {

namespace {

// Rows 1 to 5; row 3 really says "iPad; CPU iPhone OS 6_0".
constexpr const char* kSpoofedRows[] = {
    "Mozilla/5.0 (Windows NT 6.1; rv:17.0) Gecko/20100101 Firefox/17.0",
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_8_5) AppleWebKit/537.73.11 (KHTML, like Gecko) "
    "Version/6.1.1 Safari/537.73.11",
    "Mozilla/5.0 (iPad; CPU iPhone OS 6_0 like Mac OS X) AppleWebKit/536.26 (KHTML, like Gecko) "
    "Version/6.0 Mobile/10A5376e Safari/8536.25",
    "Mozilla/5.0 (iPhone; CPU iPhone OS 6_0 like Mac OS X) AppleWebKit/536.26 (KHTML, like "
    "Gecko) Version/6.0 Mobile/10A5376e Safari/8536.25",
    "Mozilla/5.0 (Linux; Android 4.4.2; Nexus 4 Build/KOT49H) AppleWebKit/537.36 (KHTML, like "
    "Gecko) Chrome/34.0.1847.114 Mobile Safari/537.36",
};

}  // namespace

std::string UserAgentTable::userAgentForSetting(std::int64_t uaspoof) {
    auto row = static_cast<std::uint64_t>(uaspoof) & 0xFF;
    if (row == 0) return deviceUserAgent();
    if (row <= std::size(kSpoofedRows)) return kSpoofedRows[row - 1];
    return std::string();
}

std::string UserAgentTable::deviceUserAgent() {
    return kit::Device::userInterfaceIdiom() == kit::UserInterfaceIdiom::pad ? kPadUserAgent
                                                                             : kPhoneUserAgent;
}

}  // namespace tavrin
