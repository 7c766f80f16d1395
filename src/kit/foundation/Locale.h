#pragma once

// The user's language and regional settings as the platform's locale reports them, read from the
// process's locale environment: LANGUAGE (a ":"-separated list of languages), then LC_ALL,
// LC_MESSAGES and LANG. The first of these variables that is set and not empty decides alone, as
// it does for the system's own lookups; an entry "C" or "POSIX" names no language, so a variable
// holding only such entries still hides the ones after it. Any thread (it reads the environment,
// which the process does not change while it runs, but in tests).

#include <string>
#include <vector>

namespace kit {

class Locale {
  public:
    // The preferred languages, most wanted first, as language tags ("de-CH", "en"): each entry
    // of the deciding variable without its encoding or modifier (".UTF-8", "@euro"), "_" written
    // "-". Empty when no variable names a language.
    static std::vector<std::string> preferredLanguages();
    // The current locale's identifier ("de_CH"): the first entry, without its encoding or
    // modifier, of the deciding one of LC_ALL, LC_MESSAGES and LANG (LANGUAGE names languages,
    // not regional settings); "en_US_POSIX" (the C locale's) when it names none.
    static std::string currentLocaleIdentifier();
};

// The name of the running program, as the system started it ("tavrin").
std::string processName();

}  // namespace kit
