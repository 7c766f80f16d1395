#include "browser/FileTypePatterns.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <array>
#include <memory>

#include "kit/foundation/Log.h"
#include "kit/foundation/NoDestructor.h"

namespace tavrin {
namespace {

constexpr std::array<const char*, 6> kSources = {
    FileTypePatterns::kPlaylistPattern,          FileTypePatterns::kProbedFilePattern,
    FileTypePatterns::kViewableFilePattern,      FileTypePatterns::kDownloadableFilePattern,
    FileTypePatterns::kLiveStreamableFilePattern, FileTypePatterns::kStreamableFilePattern,
};

using Compiled = std::array<std::unique_ptr<icu::RegexPattern>, kSources.size()>;

// Every pattern compiled once; a compiled pattern makes matchers on any thread.
const Compiled& compiled() {
    static kit::NoDestructor<Compiled> patterns([] {
        Compiled all;
        for (std::size_t i = 0; i < kSources.size(); ++i) {
            UErrorCode status = U_ZERO_ERROR;
            UParseError parseError{};
            all[i].reset(icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(kSources[i]),
                                                       UREGEX_CASE_INSENSITIVE, parseError,
                                                       status));
            if (U_FAILURE(status)) {
                KIT_LOG("File-type pattern %zu does not compile: %s", i, u_errorName(status));
                all[i].reset();
            }
        }
        return all;
    }());
    return *patterns;
}

}  // namespace

bool FileTypePatterns::search(Pattern pattern, std::string_view text) {
    const auto& regex = compiled()[static_cast<std::size_t>(pattern)];
    if (!regex) return false;
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString subject = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    std::unique_ptr<icu::RegexMatcher> matcher(regex->matcher(subject, status));
    if (U_FAILURE(status) || !matcher) return false;
    const bool found = matcher->find(status);
    return U_SUCCESS(status) && found;
}

bool FileTypePatterns::matches(Pattern pattern, const std::optional<kit::URL>& url) {
    if (!url) return false;
    const std::string& address = url->absoluteString();
    if (search(pattern, address)) return true;
    const auto beforeQuery = beforeLastQuestionMark(address);
    return beforeQuery && search(pattern, *beforeQuery);
}

std::optional<std::string_view> FileTypePatterns::beforeLastQuestionMark(std::string_view text) {
    const auto mark = text.rfind('?');
    if (mark == std::string_view::npos) return std::nullopt;
    return text.substr(0, mark);
}

}  // namespace tavrin
