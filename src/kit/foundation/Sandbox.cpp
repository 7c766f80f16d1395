/*
 * Keeps one home path for the whole process, builds the directory tree below it and answers
 * lookups by appending fixed names. A home arrives through `setHome`, which stores it after
 * `setUp` has succeeded, or through the first lookup, when `currentHome` sets up the default. One
 * mutex guards the path and lookups return copies, so a later switch leaves strings already handed
 * out unchanged.
 */
#include "kit/foundation/Sandbox.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace kit {
namespace {

namespace fs = std::filesystem;

struct HomeState {
    std::mutex mutex;
    std::string home;  // empty until chosen
};

// A function-local static is made on first use, with thread-safe initialisation, so it is ready
// even for calls made during static start-up.
HomeState& state() {
    static HomeState instance;
    return instance;
}

// Creates `path` as a directory with `mode` unless it is one already.
bool makeDirectory(const std::string& path, mode_t mode, std::string* error) {
    if (::mkdir(path.c_str(), mode) == 0) return true;
    // Saved at once, because the `stat` below may overwrite errno before the message is built.
    int err = errno;
    struct stat st {};
    // `stat` follows links, so a symbolic link to a directory is accepted as well.
    if (err == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
    if (error) {
        *error = "cannot create the sandbox directory " + path + ": " +
                 (err == EEXIST ? std::string("a file of that name is in the way")
                                : std::string(std::strerror(err)));
    }
    return false;
}

bool setUp(const std::string& home, std::string* error) {
    std::error_code ec;
    fs::create_directories(home, ec);
    if (ec && !fs::is_directory(home)) {
        if (error) *error = "cannot create the sandbox " + home + ": " + ec.message();
        return false;
    }
    // Parents come before children, since `mkdir` makes one level: Library must exist before
    // Library/Caches.
    for (const char* sub : {"Documents", "Library", "Library/Caches", "Library/Preferences",
                            "Library/PreferencePanes"}) {
        if (!makeDirectory(home + "/" + sub, 0755, error)) return false;
    }
    // tmp/ is private whatever the umask or an older installation left: tor refuses a data
    // directory that others can read.
    std::string tmp = home + "/tmp";
    if (!makeDirectory(tmp, 0700, error)) return false;
    if (::chmod(tmp.c_str(), 0700) != 0) {
        if (error) *error = "cannot make " + tmp + " private: " + std::strerror(errno);
        return false;
    }
    return true;
}

std::string currentHome() {
    auto& s = state();
    // Held through the set-up, so two first callers cannot both do it. Nothing called below may
    // take this mutex again, as it is not recursive.
    std::lock_guard lock(s.mutex);
    if (s.home.empty()) {
        std::string home = Sandbox::defaultHome();
        std::string error;
        // The default home is the platform's given; a failure here shows in every later
        // file operation, so it is only reported.
        if (!setUp(home, &error)) std::fprintf(stderr, "Sandbox: %s\n", error.c_str());
        // Stored even after a failed set-up, so the attempt and its message are not repeated on
        // every lookup.
        s.home = home;
    }
    return s.home;
}

std::string normalised(const std::string& path) {
    std::error_code ec;
    // Resolves links in the part of the path that exists and tidies the rest as text, so a file
    // not yet created can be judged too.
    fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
    if (ec) p = fs::absolute(path).lexically_normal();
    std::string out = p.string();
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

}  // namespace

bool Sandbox::setHome(const std::string& path, std::string* error) {
    if (path.empty()) {
        if (error) *error = "the sandbox needs a directory";
        return false;
    }
    // Links are kept as given; only the text is tidied. From /w, "a/../b/" becomes "/w/b/" and
    // then "/w/b", while "/" stays as it is.
    std::string home = fs::absolute(path).lexically_normal().string();
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    // Runs before the home is replaced, so a failure leaves the earlier home in force. Directories
    // made before the failure stay on disk.
    if (!setUp(home, error)) return false;
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.home = home;
    return true;
}

std::string Sandbox::home() {
    return currentHome();
}

std::string Sandbox::defaultHome() {
    // A variable that is set but empty counts as unset, here and for HOME below. With neither, the
    // result is "./.local/share/tavrin", relative to the working directory.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
        return std::string(xdg) + "/tavrin";
    }
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.local/share/tavrin";
}

bool Sandbox::hasHome() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return !s.home.empty();
}

void Sandbox::forgetHome() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    // Only the stored path goes; the directories stay on disk.
    s.home.clear();
}

std::string Sandbox::documentsDirectory() {
    return currentHome() + "/Documents";
}
std::string Sandbox::libraryDirectory() {
    return currentHome() + "/Library";
}
std::string Sandbox::cachesDirectory() {
    return currentHome() + "/Library/Caches";
}
std::string Sandbox::preferencesDirectory() {
    return currentHome() + "/Library/Preferences";
}
std::string Sandbox::preferencePanesDirectory() {
    return currentHome() + "/Library/PreferencePanes";
}
std::string Sandbox::temporaryDirectory() {
    return currentHome() + "/tmp/";
}

std::vector<std::string> Sandbox::searchPathForDirectories(SearchPathDirectory directory) {
    switch (directory) {
        case SearchPathDirectory::document:
            return {documentsDirectory()};
        case SearchPathDirectory::library:
            return {libraryDirectory()};
        case SearchPathDirectory::caches:
            return {cachesDirectory()};
        case SearchPathDirectory::preferences:
            return {preferencesDirectory()};
        case SearchPathDirectory::preferencePanes:
            return {preferencePanesDirectory()};
    }
    // Reached only for a value outside the enumeration.
    return {};
}

bool Sandbox::isInLibrary(const std::string& path) {
    std::string library = normalised(libraryDirectory());
    std::string target = normalised(path);
    // The slash check keeps out names that merely share the prefix: for "/h/Library",
    // "/h/LibraryOther/a" has 'O' at that position. "/h/Library" itself fails the size test, which
    // also keeps the index in range.
    return target.size() > library.size() && target.compare(0, library.size(), library) == 0 &&
           target[library.size()] == '/';
}

unsigned Sandbox::fileCreationMode(const std::string& path) {
    return isInLibrary(path) ? 0600 : 0666;
}

}  // namespace kit
