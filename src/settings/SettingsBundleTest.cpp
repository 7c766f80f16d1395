// The settings bundle's defaults: registered for the process, never stored.
#include "settings/SettingsBundle.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "kit/foundation/Bundle.h"
#include "kit/foundation/FileTestSupport.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/PropertyList.h"
#include "kit/foundation/TemporarySandbox.h"
#include "kit/foundation/UserDefaults.h"
#include "settings/UserDefaultKeys.h"

namespace tavrin {
namespace {

using kit::Value;

using kit::test::writeText;

class SettingsBundleTest : public ::testing::Test {
  protected:
    void SetUp() override { kit::UserDefaults::resetStandardUserDefaults(); }
    void TearDown() override {
        kit::Bundle::main()->removeResourceOverrides();
        kit::UserDefaults::resetStandardUserDefaults();
    }

    kit::test::TemporarySandbox sandbox_;
};

TEST_F(SettingsBundleTest, SettingsBundleDefaultsAreRegisteredNotStored) {
    SettingsBundle::registerDefaults();
    auto defaults = kit::UserDefaults::standard();
    const std::pair<const char*, Value> expected[] = {
        {kAdblockKey, Value(true)},
        {kUseNativeAppsKey, Value(false)},
        {kAlwaysNeedsFullResetKey, Value(false)},
        {kTabsForegroundKey, Value(true)},
        {kLockOrientationKey, Value("NO")},
        {kConcurrentDownloadsKey, Value("3")},
        {kPasswordPromptKey, Value("0")},
        {kUseAlphaNumbericPINKey, Value(false)},
        {kBackgroundAudioPlaybackKey, Value(false)},
    };
    for (const auto& [key, value] : expected) EXPECT_EQ(defaults->objectForKey(key), value) << key;
    auto search = defaults->stringForKey(kSearchKey);
    ASSERT_TRUE(search);
    EXPECT_NE(search->find("%@"), search->rfind("%@")) << "two places: terms, then language";

    defaults->setBool(true, kAdblockKey);
    EXPECT_TRUE(defaults->boolForKey(kAdblockKey));
    kit::UserDefaults::resetStandardUserDefaults();
    // Registered values live only for the process: a new process registers them again.
    EXPECT_TRUE(kit::UserDefaults::standard()->objectForKey(kUseNativeAppsKey).isNull());
    EXPECT_TRUE(kit::UserDefaults::standard()->boolForKey(kAdblockKey));
}

TEST_F(SettingsBundleTest, OnlySpecifiersWithKeyAndDefaultValueRegister) {
    const std::string bundle = sandbox_.path() + "/tmp/Settings.bundle";
    std::filesystem::create_directories(bundle);
    kit::Bundle::main()->overrideResource("Settings", "bundle", bundle);
    auto root = Value::dictionary(
        {{"PreferenceSpecifiers",
          Value::array({Value::dictionary({{"Type", "PSGroupSpecifier"}, {"Title", "Group"}}),
                        Value::dictionary({{"Key", "withDefault"}, {"DefaultValue", 7}}),
                        Value::dictionary({{"Key", "withoutDefault"}}),
                        Value::dictionary({{"DefaultValue", "orphan"}}),
                        Value::dictionary({{"Key", 3}, {"DefaultValue", "badKey"}})})}});
    ASSERT_FALSE(kit::PropertyList::write(root, bundle + "/Root.plist"));

    SettingsBundle::registerDefaults();
    Value registered = kit::UserDefaults::standard()->dictionaryRepresentation();
    EXPECT_EQ(registered, Value::dictionary({{"withDefault", 7}}));

    writeText(bundle + "/Root.plist", "not a property list");
    kit::test::LogCapture log;
    SettingsBundle::registerDefaults();
    EXPECT_TRUE(log.contains("Root.plist cannot be read"));
}

}  // namespace
}  // namespace tavrin
