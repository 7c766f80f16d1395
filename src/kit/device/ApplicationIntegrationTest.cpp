// The real end of the process: a child of the test terminates and its status and saved defaults
// are read from outside.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "kit/device/Application.h"
#include "kit/foundation/TemporarySandbox.h"
#include "kit/foundation/UserDefaults.h"

namespace kit {
namespace {

TEST(ApplicationTerminationTest, TerminationEndsTheProcessWithItsStatus) {
    test::TemporarySandbox sandbox;  // the defaults that termination saves go here
    std::fflush(nullptr);
    pid_t child = ::fork();
    if (child == 0) {
        UserDefaults::standard()->setObject(Value("NO"), "firstRun105");  // never synchronized
        terminateProcess(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    UserDefaults::resetStandardUserDefaults();
    EXPECT_EQ(UserDefaults::standard()->stringForKey("firstRun105"), "NO");
}

}  // namespace
}  // namespace kit
