#include "kit/web/ChromiumProcess.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace kit {
namespace {

namespace fs = std::filesystem;

TEST(ChromiumProcessTest, ProfilesOfGoneProcessesAndEarlierVersionsAreRemovedAndNothingElse) {
    fs::path dir = fs::temp_directory_path() / ("profiles-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    long pidMax = 0;
    std::ifstream("/proc/sys/kernel/pid_max") >> pidMax;
    ASSERT_GT(pidMax, 0);
    const std::string prefix = ChromiumProcess::ProfilePrefix;
    const std::string gone = prefix + std::to_string(pidMax + 1) + "-AbCdEf";  // no such process
    const std::string own = prefix + std::to_string(::getpid()) + "-GhIjKl";
    const std::string running = prefix + "1-MnOpQr";  // init runs for as long as the machine
    for (const auto& name : {gone, own, running, std::string("chromium-Xy12Zw"),
                             std::string("chromium-notes"), std::string("other")}) {
        fs::create_directories(dir / name / "Default");
        std::ofstream(dir / name / "Default" / "History") << "visited";
    }
    std::ofstream(dir / "chromium-AbC123") << "a file, not a profile";

    ChromiumProcess::removeLeftProfiles(dir.string());

    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir)) left.push_back(entry.path().filename());
    std::sort(left.begin(), left.end());
    std::vector<std::string> expected = {"chromium-AbC123", "chromium-notes", own, running,
                                         "other"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
    fs::remove_all(dir);
}

TEST(ChromiumProcessTest, ChromiumStartsWithTheFixedFlagsAndItsCrashDumpsInItsProfile) {
    auto args = ChromiumProcess::arguments("/home/tmp/chromium-profile-1-AbCdEf", 4242);
    auto has = [&](const std::string& flag) {
        return std::find(args.begin(), args.end(), flag) != args.end();
    };
    for (const char* flag :
         {"--headless=new", "--remote-debugging-pipe", "--disable-breakpad",
          "--disable-crash-reporter", "--no-pings", "--disable-background-networking",
          "--proxy-bypass-list=<-loopback>"}) {
        EXPECT_TRUE(has(flag)) << flag;
    }
    EXPECT_TRUE(has("--user-data-dir=/home/tmp/chromium-profile-1-AbCdEf"));
    EXPECT_TRUE(has("--crash-dumps-dir=/home/tmp/chromium-profile-1-AbCdEf/crash"));
    EXPECT_TRUE(has("--proxy-server=socks5://127.0.0.1:4242"));
    EXPECT_EQ(
        std::count_if(args.begin(), args.end(),
                      [](const std::string& a) { return a.rfind("--disable-features", 0) == 0; }),
        1);
    EXPECT_EQ(has("--no-sandbox"), ::geteuid() == 0);
}

}  // namespace
}  // namespace kit
