// A file replaced atomically is the old file or the new one, whatever step of the write a crash
// interrupts. The writers run in child processes that are stopped or killed part-way.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "kit/foundation/AtomicFile.h"
#include "kit/foundation/FileManager.h"
#include "kit/foundation/FileTestSupport.h"
#include "kit/foundation/Sandbox.h"
#include "kit/foundation/TemporarySandbox.h"
#include "kit/foundation/UniqueFd.h"

namespace kit {
namespace {

namespace fs = std::filesystem;

using test::readText;
using test::writeText;

class AtomicWriteCrashTest : public ::testing::Test {
  protected:
    test::TemporarySandbox sandbox_;
};

enum class ChildRun { killed, finished, untraceable };

// Runs createFileAtPath in a child that is traced system call by system call and killed after
// `stops` stops (each system call stops on entry and on exit), unless it finished before.
ChildRun writeAndKillAfter(int stops, const std::string& path, const std::string& contents) {
    constexpr int kUntraceable = 77;
    pid_t child = ::fork();
    if (child == 0) {
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(kUntraceable);
        ::raise(SIGSTOP);
        Error error("", 0);
        bool ok = FileManager::defaultManager()->createFileAtPath(path, Data(contents), &error);
        if (!ok) std::fprintf(stderr, "write failed: %s\n", error.localizedDescription().c_str());
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);  // stopped before the write
    if (WIFEXITED(status) && WEXITSTATUS(status) == kUntraceable) return ChildRun::untraceable;
    for (int i = 0; i < stops; ++i) {
        ::ptrace(PTRACE_SYSCALL, child, nullptr, nullptr);
        ::waitpid(child, &status, 0);
        if (WIFEXITED(status)) {
            EXPECT_EQ(WEXITSTATUS(status), 0);
            return ChildRun::finished;
        }
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    return ChildRun::killed;
}

TEST_F(AtomicWriteCrashTest, AFileManagerWriteLeavesOldOrNewAfterACrashAtAnyStep) {
    const std::string path = Sandbox::libraryDirectory() + "/latestURLs.plist";
    const std::string oldContents(10000, 'o');
    const std::string newContents(20000, 'n');
    bool sawNew = false;
    int stops = 0;
    for (;; ++stops) {
        ASSERT_LT(stops, 5000) << "the write never finished";
        writeText(path, oldContents);
        ChildRun run = writeAndKillAfter(stops, path, newContents);
        // A fixture that cannot be set up fails with its reason, never skips in silence.
        ASSERT_NE(run, ChildRun::untraceable)
            << "cannot stop the writer at its system calls: ptrace is not permitted here";
        if (run == ChildRun::finished) break;
        std::string now = readText(path);
        ASSERT_TRUE(now == oldContents || now == newContents)
            << "killed after " << stops << " stops, the file has " << now.size() << " bytes";
        sawNew = sawNew || now == newContents;
        // a crash may leave only the writer's hidden temporary file behind; the next launch
        // starts from a clean directory
        for (const auto& entry : fs::directory_iterator(Sandbox::libraryDirectory())) {
            std::string name = entry.path().filename().string();
            if (name == "latestURLs.plist" || entry.is_directory()) continue;
            ASSERT_EQ(name.rfind(".latestURLs.plist.", 0), 0u) << name;
            fs::remove(entry.path());
        }
    }
    EXPECT_GT(stops, 4);  // the child really was stopped inside the write
    EXPECT_TRUE(sawNew);  // and killed after the rename at least once
    EXPECT_TRUE(readText(path) == newContents);
}

TEST_F(AtomicWriteCrashTest, AKilledWriterLeavesTheOldFileOrTheNew) {
    std::string path = sandbox_.path() + "/state";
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
        std::string now = readText(path);
        ASSERT_TRUE(now == first || now == second) << "round " << round << ": " << now.size();
    }
}

}  // namespace
}  // namespace kit
