#include "tor/Torrc.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kit/foundation/FileManager.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/Sandbox.h"
#include "kit/foundation/TemporarySandbox.h"

namespace tavrin {
namespace {

const std::string kBundleText = "CookieAuthentication 1\n";

std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

class TorrcTest : public ::testing::Test {
  protected:
    TorrcTest()
        : bundlePath(sandbox.path() + "/bundle-torrc"),
          torrc(kit::Sandbox::cachesDirectory() + "/torrc", bundlePath) {
        writeFile(bundlePath, kBundleText);
    }

    bool exists(const std::string& path) const {
        return kit::FileManager::defaultManager()->fileExistsAtPath(path);
    }
    std::optional<std::string> protection() const {
        return kit::FileManager::defaultManager()->protectionOfItemAtPath(torrc.path());
    }

    kit::test::TemporarySandbox sandbox;
    std::string bundlePath;
    Torrc torrc;
};

TEST_F(TorrcTest, InitInstallsTheBundleCopyOnlyWhenNoneExists) {
    EXPECT_EQ(torrc.initTorrc(), std::nullopt);
    EXPECT_EQ(read(torrc.path()), kBundleText);
    EXPECT_EQ(protection(), kit::NSFileProtectionCompleteUnlessOpen);

    // A torrc in place (a hand edit) is left alone, its protection included.
    writeFile(torrc.path(), "edited by hand\n");
    kit::FileManager::defaultManager()->setProtection(kit::NSFileProtectionNone, torrc.path());
    EXPECT_EQ(torrc.initTorrc(), std::nullopt);
    EXPECT_EQ(read(torrc.path()), "edited by hand\n");
    EXPECT_EQ(protection(), kit::NSFileProtectionNone);
}

TEST_F(TorrcTest, InitWithoutBundleResourceReportsAndLogsBothLines) {
    Torrc orphan(torrc.path(), sandbox.path() + "/no-such-torrc");
    kit::test::LogCapture log;
    auto error = orphan.initTorrc();
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(log.contains("Unresolved error "));
    EXPECT_TRUE(log.contains("(Source torrc " + sandbox.path() + "/no-such-torrc doesnt exist)"));
    EXPECT_FALSE(exists(torrc.path()));
}

TEST_F(TorrcTest, SpeedupAppendsItsBlockEachTimeToAnExistingTorrcOnly) {
    EXPECT_EQ(torrc.updateTorSpeedup(), std::nullopt);
    EXPECT_FALSE(exists(torrc.path())) << "no torrc, nothing to append to";

    writeFile(torrc.path(), "CookieAuthentication 1");  // no final line feed
    EXPECT_EQ(torrc.updateTorSpeedup(), std::nullopt);
    EXPECT_EQ(torrc.updateTorSpeedup(), std::nullopt);
    EXPECT_EQ(read(torrc.path()),
              "CookieAuthentication 1\nCircuitBuildTimeout 10\nNumEntryGuards 8\n"
              "\nCircuitBuildTimeout 10\nNumEntryGuards 8\n");
    EXPECT_EQ(protection(), kit::NSFileProtectionCompleteUnlessOpen);
}

TEST(TorrcBridgeTest, AcceptsOneBridgeLineAndNothingMore) {
    const std::string fingerprint = "4C331FA9B3D1D6D8FB0D8FBBF0C259C360D97E6A";
    struct Case {
        std::string conf;
        std::optional<std::string> line;
    };
    const std::vector<Case> cases = {
        {"10.0.0.1:443", "10.0.0.1:443"},
        {"  \t10.0.0.1:443 \t ", "10.0.0.1:443"},
        {"10.0.0.1:1", "10.0.0.1:1"},
        {"10.0.0.1:65535", "10.0.0.1:65535"},
        {"192.0.2.7:9001 " + fingerprint, "192.0.2.7:9001 " + fingerprint},
        {"10.0.0.1", std::nullopt},
        {"10.0.0.1:443:1", std::nullopt},
        {"10.0.0.1:0", std::nullopt},
        {"10.0.0.1:65536", std::nullopt},
        {"10.0.0.1:-1", std::nullopt},
        {"10.0.0.1:+443", std::nullopt},
        {"10.0.0.1:", std::nullopt},
        {"[2001:db8::1]:443", std::nullopt},
        {"2001:db8::1", std::nullopt},
        {"bridge.example:443", std::nullopt},
        {"10.0.0.256:443", std::nullopt},
        {"10.0.0.1:443 " + fingerprint.substr(1), std::nullopt},
        {"10.0.0.1:443 " + fingerprint + " extra", std::nullopt},
        {"10.0.0.1:443\nSocksPort 0.0.0.0:9050", std::nullopt},
        {"10.0.0.1:443\rExitRelay 1", std::nullopt},
        {"10.0.0.1:443\n", std::nullopt},
        {"10.0.0.1\t:443", std::nullopt},
        {"Tap Here To Edit", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Torrc::acceptableBridge(c.conf), c.line) << "conf: \"" << c.conf << "\"";
    }
}

TEST(TorrcBridgeTest, IpAddressesByTheStandardConversion) {
    for (const char* good : {"10.0.0.1", "0.0.0.0", "::1", "2001:db8::1", "::ffff:10.0.0.1"}) {
        EXPECT_TRUE(isValidIPAddress(good)) << good;
    }
    for (const char* bad : {"", "10.0.0", "10.0.0.1 ", "10.0.0.1x", "host", "1.2.3.4.5", ":::"}) {
        EXPECT_FALSE(isValidIPAddress(bad)) << bad;
    }
}

TEST_F(TorrcTest, RebuildWritesAcceptedBridgesInOrderAndCountsThem) {
    writeFile(torrc.path(),
              kBundleText + "\nCircuitBuildTimeout 10\nNumEntryGuards 8\nhand edit\n");
    auto update = torrc.updateTorrc(
        {" 10.0.0.1:443 ", "Tap Here To Edit", "10.0.0.2", "192.0.2.9:9001", "[::1]:443", ""});
    EXPECT_EQ(update.error, std::nullopt);
    EXPECT_EQ(update.bridgeLinesWritten, 2u);
    EXPECT_EQ(read(torrc.path()),
              kBundleText + "\nUseBridges 1\nbridge 10.0.0.1:443\nbridge 192.0.2.9:9001\n")
        << "the speed-up block and hand edits are gone";
    EXPECT_EQ(update.confs,
              (std::vector<std::string>{"10.0.0.1:443", "Tap Here To Edit", "10.0.0.2",
                                        "192.0.2.9:9001", "[::1]:443", ""}))
        << "accepted texts come back trimmed, the others as they were";
    EXPECT_EQ(protection(), kit::NSFileProtectionCompleteUnlessOpen);
}

TEST_F(TorrcTest, RebuildWithoutAcceptedBridgesTurnsBridgesOff) {
    writeFile(torrc.path(), kBundleText + "\nUseBridges 1\nbridge 10.0.0.1:443\n");
    auto update = torrc.updateTorrc({"10.0.0.1:443\nUseBridges 0"});
    EXPECT_EQ(update.bridgeLinesWritten, 0u);
    EXPECT_EQ(read(torrc.path()), kBundleText);
}

TEST_F(TorrcTest, RebuildWithNoTorrcInstallsTheBundleCopyFirst) {
    auto update = torrc.updateTorrc({"10.0.0.1:443"});
    EXPECT_EQ(update.bridgeLinesWritten, 1u);
    EXPECT_EQ(read(torrc.path()), kBundleText + "\nUseBridges 1\nbridge 10.0.0.1:443\n");
}

TEST_F(TorrcTest, RebuildWithoutBundleResourceKeepsTheTorrc) {
    writeFile(torrc.path(), kBundleText + "\nUseBridges 1\nbridge 10.0.0.1:443\n");
    Torrc orphan(torrc.path(), std::nullopt);
    auto update = orphan.updateTorrc({"10.0.0.2:443"});
    EXPECT_TRUE(update.error.has_value());
    EXPECT_EQ(update.bridgeLinesWritten, 0u);
    EXPECT_EQ(read(torrc.path()), kBundleText + "\nUseBridges 1\nbridge 10.0.0.1:443\n");
}

TEST_F(TorrcTest, UnwritableCachesDirectoryIsAClearErrorForEveryWriter) {
    // A file where the directory should be fails for every user, root included.
    auto files = kit::FileManager::defaultManager();
    ASSERT_TRUE(files->removeItemAtPath(kit::Sandbox::cachesDirectory()));
    writeFile(kit::Sandbox::cachesDirectory(), "not a directory");

    auto installed = torrc.initTorrc();
    ASSERT_TRUE(installed.has_value());
    EXPECT_FALSE(installed->localizedDescription().empty());

    auto update = torrc.updateTorrc({"10.0.0.1:443"});
    ASSERT_TRUE(update.error.has_value());
    EXPECT_EQ(update.bridgeLinesWritten, 0u);
    EXPECT_EQ(read(kit::Sandbox::cachesDirectory()), "not a directory");
}

}  // namespace
}  // namespace tavrin
