#pragma once

// The locale environment for tests: a scope that sets the four locale variables as a case wants
// (unset the others) and puts them back, and one table of environments with what the user's
// languages and locale are under each, shared by the tests of every caller. Tests only; main
// thread.

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace kit::test {

class LocaleEnvironment {
  public:
    explicit LocaleEnvironment(const std::map<std::string, std::string>& values) {
        for (const char* name : kNames) {
            if (const char* value = std::getenv(name)) saved_[name] = value;
            ::unsetenv(name);
        }
        for (const auto& [name, value] : values) ::setenv(name.c_str(), value.c_str(), 1);
    }
    ~LocaleEnvironment() {
        for (const char* name : kNames) ::unsetenv(name);
        for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
    }
    LocaleEnvironment(const LocaleEnvironment&) = delete;
    LocaleEnvironment& operator=(const LocaleEnvironment&) = delete;

    static constexpr const char* kNames[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};

  private:
    std::map<std::string, std::string> saved_;
};

struct LocaleCase {
    const char* what;
    std::map<std::string, std::string> environment;
    std::vector<std::string> languages;
    std::string localeIdentifier;
};

inline const std::vector<LocaleCase>& localeCases() {
    static const std::vector<LocaleCase> cases = {
        {"LANGUAGE's list first", {{"LANGUAGE", "fr_CA:en"}, {"LANG", "de_DE.UTF-8"}},
         {"fr-CA", "en"}, "de_DE"},
        {"LC_ALL before LANG", {{"LC_ALL", "pt_BR.UTF-8"}, {"LANG", "de_DE.UTF-8"}}, {"pt-BR"},
         "pt_BR"},
        {"a modifier goes", {{"LC_MESSAGES", "sv_SE@euro"}}, {"sv-SE"}, "sv_SE"},
        {"the C locale names none", {{"LANG", "C.UTF-8"}}, {}, "en_US_POSIX"},
        {"a C locale hides the later variables", {{"LC_ALL", "POSIX"}, {"LANG", "nl_NL"}}, {},
         "en_US_POSIX"},
        {"an empty variable does not count", {{"LANGUAGE", ""}, {"LANG", "da_DK"}}, {"da-DK"},
         "da_DK"},
        {"nothing set", {}, {}, "en_US_POSIX"},
        {"whatever the variable holds", {{"LANG", "x&q=evil"}}, {"x&q=evil"}, "x&q=evil"},
    };
    return cases;
}

}  // namespace kit::test
