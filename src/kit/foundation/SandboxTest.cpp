/*
 * Checks the directory tree, file modes and lookups against real directories, with each test in a
 * `TemporarySandbox` of its own. While that object lives, the static `Sandbox` calls answer from
 * its path. Home and umask belong to the whole process, so these tests cannot run side by side on
 * several threads.
 */
#include "kit/foundation/Sandbox.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "kit/foundation/TemporarySandbox.h"

namespace kit {
namespace {

namespace fs = std::filesystem;

unsigned modeOf(const std::string& path) {
    struct stat st {};
    // Not fatal, because ASSERT cannot be used in a function that returns a value. After a failure
    // the zeroed struct gives mode 0, which fails the caller's comparison too.
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Sets the umask for one test and restores it.
class UmaskScope {
  public:
    // `umask` sets the new mask and returns the old one in a single call, which is what the
    // destructor puts back.
    explicit UmaskScope(mode_t mask) : previous_(::umask(mask)) {}
    ~UmaskScope() { ::umask(previous_); }

  private:
    mode_t previous_;
};

TEST(SandboxTest, MakesEveryDirectoryWithAPrivateTmp) {
    UmaskScope umask(0);  // a permissive umask must not open up tmp/
    // Must come after the umask scope, so that the directories are made under mask 0.
    test::TemporarySandbox sandbox;
    const std::string home = sandbox.path();
    EXPECT_EQ(Sandbox::home(), home);
    for (const auto& dir :
         {Sandbox::documentsDirectory(), Sandbox::libraryDirectory(), Sandbox::cachesDirectory(),
          Sandbox::preferencesDirectory(), Sandbox::preferencePanesDirectory()}) {
        EXPECT_TRUE(fs::is_directory(dir)) << dir;
    }
    EXPECT_EQ(Sandbox::cachesDirectory(), home + "/Library/Caches");
    EXPECT_EQ(Sandbox::temporaryDirectory(), home + "/tmp/");
    EXPECT_EQ(modeOf(home + "/tmp"), 0700u);
}

TEST(SandboxTest, ExistingTmpIsMadePrivateAgain) {
    test::TemporarySandbox sandbox;
    ASSERT_EQ(::chmod((sandbox.path() + "/tmp").c_str(), 0777), 0);
    // Choosing the same home again runs the whole set-up over directories that already exist.
    ASSERT_TRUE(Sandbox::setHome(sandbox.path()));
    EXPECT_EQ(modeOf(sandbox.path() + "/tmp"), 0700u);
}

TEST(SandboxTest, FileInTheWayIsAClearErrorAndKeepsTheHome) {
    test::TemporarySandbox sandbox;
    std::string other = sandbox.path() + "/other";
    fs::create_directories(other);
    // The temporary stream closes at the end of the statement, so the text is on disk before
    // `setHome` meets the file.
    std::ofstream(other + "/Library") << "not a directory";
    std::string error;
    EXPECT_FALSE(Sandbox::setHome(other, &error));
    EXPECT_NE(error.find(other + "/Library"), std::string::npos) << error;
    EXPECT_EQ(Sandbox::home(), sandbox.path());
    std::ifstream in(other + "/Library");
    std::string content;
    std::getline(in, content);
    EXPECT_EQ(content, "not a directory");
}

TEST(SandboxTest, SearchPathsAnswerOneUserDirectory) {
    test::TemporarySandbox sandbox;
    struct Case {
        SearchPathDirectory directory;
        std::string relative;
    };
    for (const Case& c : {Case{SearchPathDirectory::document, "/Documents"},
                          Case{SearchPathDirectory::library, "/Library"},
                          Case{SearchPathDirectory::caches, "/Library/Caches"},
                          Case{SearchPathDirectory::preferences, "/Library/Preferences"},
                          Case{SearchPathDirectory::preferencePanes, "/Library/PreferencePanes"}}) {
        // Comparing whole vectors also checks that there is exactly one path.
        EXPECT_EQ(Sandbox::searchPathForDirectories(c.directory),
                  std::vector<std::string>{sandbox.path() + c.relative});
    }
}

TEST(SandboxTest, LibraryFilesAreCreatedPrivate) {
    test::TemporarySandbox sandbox;
    const std::string home = sandbox.path();
    struct Case {
        std::string path;
        unsigned mode;
    };
    // The files need not exist, as the path alone decides. "/Library/../Documents" leaves Library
    // once normalised, "/LibraryOther" only shares its prefix, and Library itself is not inside
    // itself. A file in tmp/ gets 0666 because its privacy comes from the directory's 0700.
    for (const Case& c :
         {Case{home + "/Library/latestURLs.plist", 0600},
          Case{home + "/Library/Caches/torrc", 0600},
          Case{home + "/Library/Preferences/x/y.plist", 0600},
          Case{home + "/Library/../Documents/a.mp4", 0666}, Case{home + "/LibraryOther/a", 0666},
          Case{home + "/Library", 0666}, Case{home + "/Documents/a.mp4", 0666},
          Case{home + "/tmp/cookie", 0666}}) {
        EXPECT_EQ(Sandbox::fileCreationMode(c.path), c.mode) << c.path;
    }
}

TEST(SandboxTest, TemporarySandboxRestoresThePreviousHomeAndRemovesItself) {
    test::TemporarySandbox outer;
    std::string inner;
    {
        test::TemporarySandbox nested;
        // Copied out so that the path can still be checked after the nested sandbox has gone.
        inner = nested.path();
        // Leaves a file behind, so the removal has to cope with a directory that is not empty.
        std::ofstream(Sandbox::documentsDirectory() + "/file") << "x";
        EXPECT_EQ(Sandbox::home(), inner);
    }
    EXPECT_EQ(Sandbox::home(), outer.path());
    EXPECT_FALSE(fs::exists(inner));
}

}  // namespace
}  // namespace kit
