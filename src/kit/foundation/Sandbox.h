#pragma once

// The app's sandbox: the one directory that holds everything the app keeps.
//
// The home is chosen once at start-up (`--home`, default `$XDG_DATA_HOME/tavrin`) and holds
// Documents/ (the user's files), Library/ (the app's own files, with Caches/, Preferences/ and
// PreferencePanes/ inside) and tmp/, the private temporary directory (mode 0700, because tor keeps
// its data directory and control cookie there). `setHome` makes the directories that are missing.
// The directory lookups answer from the current home; tests switch homes with
// `kit::test::TemporarySandbox`. Every call may come from any thread.

#include <optional>
#include <string>
#include <vector>

namespace kit {

// The directories the search-path lookup knows, in the user domain.
enum class SearchPathDirectory { document, library, caches, preferences, preferencePanes };

class Sandbox {
  public:
    // Makes `path` the home and creates its directories; false with `error` set when it cannot.
    static bool setHome(const std::string& path, std::string* error = nullptr);
    // The current home (the default home, set up on first use, when none was chosen).
    static std::string home();
    // The home used when none is given: $XDG_DATA_HOME/tavrin, else ~/.local/share/tavrin.
    static std::string defaultHome();
    // True when a home has been chosen or set up.
    static bool hasHome();
    // Forgets the chosen home, so that the next lookup sets up the default (for tests).
    static void forgetHome();

    // Documents/ of the home.
    static std::string documentsDirectory();
    // Library/ of the home.
    static std::string libraryDirectory();
    // Library/Caches/ of the home.
    static std::string cachesDirectory();
    // Library/Preferences/ of the home.
    static std::string preferencesDirectory();
    // Library/PreferencePanes/ of the home.
    static std::string preferencePanesDirectory();
    // tmp/ of the home, with a trailing slash as the platform gives it.
    static std::string temporaryDirectory();
    // The platform's directory search for the user domain: one path, without a trailing slash.
    static std::vector<std::string> searchPathForDirectories(SearchPathDirectory directory);

    // True when `path` lies inside Library/ (where files the kit creates get mode 0600).
    static bool isInLibrary(const std::string& path);
    // The mode for a new file at `path`: 0600 inside Library/, else 0666 (less the umask).
    static unsigned fileCreationMode(const std::string& path);
};

}  // namespace kit
