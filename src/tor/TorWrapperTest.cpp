#include "tor/TorWrapper.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "kit/foundation/Sandbox.h"
#include "kit/foundation/TemporarySandbox.h"

namespace tavrin {
namespace {

TEST(TorWrapperTest, CommandLineHasItsArgumentsInTheirOrder) {
    TorWrapper::Locations where{"/home/tmp/", "/home/Library/Caches/torrc", "/app/geoip",
                                "/app/geoip6"};
    EXPECT_EQ(
        TorWrapper::commandLine(where, 49153, 65533),
        (std::vector<std::string>{"tor", "DataDirectory", "/home/tmp/", "ControlPort", "49153",
                                  "SocksPort", "65533", "GeoIPFile", "/app/geoip", "GeoIPv6File",
                                  "/app/geoip6", "__DisableSignalHandlers", "1", "-f",
                                  "/home/Library/Caches/torrc"}));
}

TEST(TorWrapperTest, StandardLocationsAreTheSandboxAndTheBundle) {
    kit::test::TemporarySandbox sandbox;
    auto where = TorWrapper::standardLocations();
    EXPECT_EQ(where.temporaryDirectory, kit::Sandbox::temporaryDirectory());
    EXPECT_EQ(where.torrcPath, kit::Sandbox::cachesDirectory() + "/torrc");
    EXPECT_EQ(where.geoipPath, std::string(TAVRIN_BUNDLE_DIR) + "/geoip");
    EXPECT_EQ(where.geoip6Path, std::string(TAVRIN_BUNDLE_DIR) + "/geoip6");
    EXPECT_EQ(TorWrapper::cookiePath(), kit::Sandbox::temporaryDirectory() + "control_auth_cookie");
}

TEST(TorWrapperTest, CookieIsReadAfreshAndNilBeforeTorWroteIt) {
    kit::test::TemporarySandbox sandbox;
    EXPECT_FALSE(TorWrapper::readTorCookie().has_value());
    std::string cookie(32, '\0');
    for (int i = 0; i < 32; ++i) cookie[i] = static_cast<char>(i * 8);
    std::ofstream(TorWrapper::cookiePath(), std::ios::binary) << cookie;
    auto read = TorWrapper::readTorCookie();
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->toString(), cookie);
    std::ofstream(TorWrapper::cookiePath(), std::ios::binary) << "other";
    EXPECT_EQ(TorWrapper::readTorCookie()->toString(), "other");
}

TEST(TorWrapperTest, EndReasonIsTorsOwnLinesElseItsStatus) {
    EXPECT_EQ(TorWrapper::endReason({"[warn] Unable to open configuration file \"/x\".",
                                     "[err] Reading config failed--see warnings above."},
                                    1),
              "[warn] Unable to open configuration file \"/x\".\n"
              "[err] Reading config failed--see warnings above.");
    EXPECT_EQ(TorWrapper::endReason({}, 0), "tor ended with status 0");
}

}  // namespace
}  // namespace tavrin
