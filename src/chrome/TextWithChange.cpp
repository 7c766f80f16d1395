#include "chrome/TextWithChange.h"

#include <cstdint>

#include <unicode/unistr.h>

namespace tavrin {

std::string textWithChange(const std::string& text, kit::TextRange range,
                           const std::string& replacement) {
    icu::UnicodeString units = icu::UnicodeString::fromUTF8(text);
    units.replace(std::int32_t(range.location), std::int32_t(range.length),
                  icu::UnicodeString::fromUTF8(replacement));
    std::string out;
    units.toUTF8String(out);
    return out;
}

}  // namespace tavrin
