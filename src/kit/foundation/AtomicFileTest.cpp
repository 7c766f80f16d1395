#include "kit/foundation/AtomicFile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "kit/foundation/FileTestSupport.h"
#include "kit/foundation/UniqueFd.h"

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
    ASSERT_EQ(AtomicFile::write(path, Data("new contents"), 0600), std::nullopt);
    EXPECT_EQ(contents(path), "new contents");
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(AtomicFile::write(path, std::string_view()), std::nullopt);
    EXPECT_EQ(contents(path), "");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory_),
                            std::filesystem::directory_iterator()),
              1);
}

TEST_F(AtomicFileTest, FailuresAreReportedAndLeaveNothingBehind) {
    auto missing = AtomicFile::write((directory_ / "no" / "file").string(), std::string_view("x"));
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->domain(), kCocoaErrorDomain);
    EXPECT_NE(missing->localizedDescription().find("no/file"), std::string::npos);

    // The target is a directory: the rename fails and the temporary file is removed.
    std::filesystem::create_directory(directory_ / "dir");
    std::ofstream(directory_ / "dir" / "inside") << "x";
    auto onDirectory = AtomicFile::write((directory_ / "dir").string(), std::string_view("x"));
    ASSERT_TRUE(onDirectory);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory_),
                            std::filesystem::directory_iterator()),
              1);
    EXPECT_TRUE(AtomicFile::write("", std::string_view("x")));
}

TEST_F(AtomicFileTest, AKilledWriterLeavesTheOldFileOrTheNew) {
    std::string path = (directory_ / "state").string();
    const std::string first(1 << 16, 'a');
    const std::string second(1 << 16, 'b');
    ASSERT_EQ(AtomicFile::write(path, first), std::nullopt);
    for (int round = 0; round < 10; ++round) {
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        UniqueFd readEnd(ends[0]);
        UniqueFd writeEnd(ends[1]);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Writes the two versions in turn until killed, at whatever step that happens.
            readEnd.reset();
            for (long i = 0;; ++i) {
                AtomicFile::write(path, i % 2 ? first : second);
                if (i == round % 3) {
                    char byte = 1;
                    if (::write(writeEnd.get(), &byte, 1) != 1) _exit(1);
                }
            }
        }
        writeEnd.reset();
        char byte = 0;
        ASSERT_EQ(read(readEnd.get(), &byte, 1), 1);
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        readEnd.reset();
        std::string now = contents(path);
        ASSERT_TRUE(now == first || now == second) << "round " << round << ": " << now.size();
    }
}

}  // namespace
}  // namespace kit
