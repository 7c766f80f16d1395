/*
 * Checks bundle lookup against the app assembled by the build and against a small bundle written
 * afresh for each test. Tests that go through Bundle::main() first point it at the small bundle,
 * and since that setting is process-wide, the fixture undoes it after each test.
 */
#include "kit/foundation/Bundle.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "kit/foundation/FileTestSupport.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/TemporarySandbox.h"

namespace kit {
namespace {

namespace fs = std::filesystem;

using test::writeText;

class BundleTest : public ::testing::Test {
  protected:
    // Lays out one resource for each way of being found: without an extension, with one, as a
    // directory, inside a subdirectory and in a localization folder. Some files are empty because
    // lookup tests only for existence.
    void SetUp() override {
        root_ = sandbox_.path() + "/Test.app";
        writeText(root_ + "/Info.plist",
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                  "<plist version=\"1.0\"><dict>"
                  "<key>CFBundleIdentifier</key><string>org.example.test</string>"
                  "<key>CFBundleVersion</key><string>9</string>"
                  "</dict></plist>\n");
        writeText(root_ + "/torrc", "SocksPort auto\n");
        writeText(root_ + "/home.html", "<html/>");
        writeText(root_ + "/Settings.bundle/Root.plist", "");
        writeText(root_ + "/scripts/find.js", "");
        writeText(root_ + "/en.lproj/Localizable.strings", "");
    }
    // Without this a later test would still get a main bundle whose directory belonged to an
    // earlier one.
    void TearDown() override { Bundle::resetMainBundle(); }

    test::TemporarySandbox sandbox_;
    std::string root_;
};

TEST_F(BundleTest, MainBundleIsTheAssembledApp) {
    auto bundle = Bundle::main();
    // Holds when the default path falls back to the build's directory, that is, with no app bundle
    // beside the test executable.
    EXPECT_EQ(bundle->bundlePath(), TAVRIN_BUNDLE_DIR);
    EXPECT_EQ(bundle->resourcePath(), bundle->bundlePath());
    EXPECT_EQ(bundle->bundleIdentifier(), "com.vornakt.TavrinBrowser");
    EXPECT_EQ(bundle->pathForResource("Info", "plist"),
              std::string(TAVRIN_BUNDLE_DIR) + "/Info.plist");
    Value schemes = bundle->objectForInfoDictionaryKey("CFBundleURLTypes")[0]["CFBundleURLSchemes"];
    EXPECT_EQ(schemes, Value::array({"tavrinbrowser", "tavrinbrowsers"}));
}

TEST_F(BundleTest, FindsResourcesByNameTypeAndSubdirectory) {
    Bundle::setMainBundlePath(root_);
    auto bundle = Bundle::main();
    EXPECT_EQ(bundle->bundleIdentifier(), "org.example.test");
    EXPECT_EQ(bundle->objectForInfoDictionaryKey("CFBundleVersion"), Value("9"));
    EXPECT_TRUE(bundle->objectForInfoDictionaryKey("Missing").isNull());
    struct Case {
        std::string name, type, subdirectory;
        std::optional<std::string> found;
    };
    // "home" with "html" and "home.html" with no type name the same file. "find.js" is missing
    // without its subdirectory because the search does not descend, and "htm" fails because names
    // must match whole.
    for (const Case& c :
         {Case{"torrc", "", "", root_ + "/torrc"}, Case{"home", "html", "", root_ + "/home.html"},
          Case{"home.html", "", "", root_ + "/home.html"},
          Case{"Settings", "bundle", "", root_ + "/Settings.bundle"},
          Case{"Root", "plist", "Settings.bundle", root_ + "/Settings.bundle/Root.plist"},
          Case{"find", "js", "scripts", root_ + "/scripts/find.js"},
          Case{"find", "js", "", std::nullopt},
          Case{"Localizable", "strings", "", root_ + "/en.lproj/Localizable.strings"},
          Case{"home", "htm", "", std::nullopt}, Case{"", "", "", std::nullopt}}) {
        EXPECT_EQ(bundle->pathForResource(c.name, c.type, c.subdirectory), c.found)
            << c.name << "." << c.type << " in '" << c.subdirectory << "'";
    }
}

TEST_F(BundleTest, OverridesReplaceSingleResources) {
    Bundle::setMainBundlePath(root_);
    auto bundle = Bundle::main();
    // This file is never created: an override is answered without looking at the disk.
    const std::string replacement = sandbox_.path() + "/test-torrc";
    bundle->overrideResource("torrc", "", replacement);
    // The subdirectory is part of the override's key, so the lookup below has to name "scripts" as
    // well.
    bundle->overrideResource("find", "js", replacement, "scripts");
    EXPECT_EQ(bundle->pathForResource("torrc", ""), replacement);
    EXPECT_EQ(bundle->pathForResource("find", "js", "scripts"), replacement);
    EXPECT_EQ(bundle->pathForResource("home", "html"), root_ + "/home.html");
    bundle->removeResourceOverrides();
    // With the overrides gone, the same bundle object finds its own file again.
    EXPECT_EQ(bundle->pathForResource("torrc", ""), root_ + "/torrc");
}

TEST_F(BundleTest, UnreadableInfoPlistGivesAnEmptyDictionaryAndALogLine) {
    // Replaces the fixture's valid plist before the bundle is made, since the constructor is what
    // reads it; the log capture has to be in place by then for the same reason.
    writeText(root_ + "/Info.plist", "<plist><dict><key>broken");
    test::LogCapture log;
    auto bundle = Bundle::bundleWithPath(root_);
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->infoDictionary(), Value::dictionary());
    EXPECT_EQ(bundle->bundleIdentifier(), std::nullopt);
    EXPECT_TRUE(log.contains(root_ + "/Info.plist"));
    // A broken Info.plist costs only the info dictionary; resources are still found.
    EXPECT_EQ(bundle->pathForResource("torrc", ""), root_ + "/torrc");
    // An existing path is not enough: "torrc" is a regular file, and a bundle has to be a
    // directory.
    EXPECT_FALSE(Bundle::bundleWithPath(root_ + "/torrc"));
    EXPECT_FALSE(Bundle::bundleWithPath(root_ + "/missing"));
}

}  // namespace
}  // namespace kit
