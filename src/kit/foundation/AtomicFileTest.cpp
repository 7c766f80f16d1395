/*
 * Exercises AtomicFile::write on real files in the fixture's temporary directory, checking the
 * contents, the permission bits and the number of entries left behind. Counting entries shows
 * whether a temporary file outlived its write, on success as well as on failure.
 */
#include "kit/foundation/AtomicFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "kit/foundation/FileTestSupport.h"

namespace kit {
namespace {

class AtomicFileTest : public test::TemporaryDirectoryTest {
  protected:
    AtomicFileTest() : TemporaryDirectoryTest("atomic") {}

    std::string contents(const std::string& path) { return test::readText(path); }
};

TEST_F(AtomicFileTest, ReplacesContentsWithTheGivenMode) {
    std::string path = (directory_ / "file").string();
    ASSERT_EQ(AtomicFile::write(path, std::string_view("old")), std::nullopt);
    // The mode comes from the new temporary file that is renamed into place, so the 0644 of the
    // first write does not carry over.
    ASSERT_EQ(AtomicFile::write(path, Data("new contents"), 0600), std::nullopt);
    EXPECT_EQ(contents(path), "new contents");
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // With no bytes the write loop is skipped, yet the empty temporary file still replaces the
    // target.
    ASSERT_EQ(AtomicFile::write(path, std::string_view()), std::nullopt);
    EXPECT_EQ(contents(path), "");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory_),
                            std::filesystem::directory_iterator()),
              1);
}

TEST_F(AtomicFileTest, FailuresAreReportedAndLeaveNothingBehind) {
    // The parent "no" does not exist, so opening the temporary file already fails.
    auto missing = AtomicFile::write((directory_ / "no" / "file").string(), std::string_view("x"));
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->domain(), kCocoaErrorDomain);
    EXPECT_NE(missing->localizedDescription().find("no/file"), std::string::npos);

    // The target is a directory: the rename fails and the temporary file is removed.
    std::filesystem::create_directory(directory_ / "dir");
    std::ofstream(directory_ / "dir" / "inside") << "x";
    auto onDirectory = AtomicFile::write((directory_ / "dir").string(), std::string_view("x"));
    ASSERT_TRUE(onDirectory);
    // The iterator does not descend, so the one entry is "dir" itself and "inside" is not counted.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory_),
                            std::filesystem::directory_iterator()),
              1);
    EXPECT_TRUE(AtomicFile::write("", std::string_view("x")));
}

}  // namespace
}  // namespace kit
