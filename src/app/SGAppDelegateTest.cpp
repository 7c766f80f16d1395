#include "app/SGAppDelegate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "app/Bookmark.h"
#include "app/Bridge.h"
#include "app/BrowserSettings.h"
#include "app/UserDefaultKeys.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/FileManager.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/PropertyList.h"
#include "kit/foundation/TemporarySandbox.h"
#include "kit/foundation/UserDefaults.h"

namespace tavrin {
namespace {

using kit::Value;

const Value kDefaults = Value::dictionary({{"homepage", "tavrinbrowser:home"},
                                           {"cookies", 1},
                                           {"uaspoof", 0},
                                           {"pipelining", 1},
                                           {"dnt", 0},
                                           {"javascript", 1}});

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

class SGAppDelegateTest : public ::testing::Test {
  protected:
    void SetUp() override { kit::UserDefaults::resetStandardUserDefaults(); }
    void TearDown() override {
        kit::Bundle::main()->removeResourceOverrides();
        kit::UserDefaults::resetStandardUserDefaults();
    }

    std::string caches() const { return sandbox_.path() + "/Library/Caches"; }
    Value fileContents() const { return *kit::PropertyList::read(delegate_.settingsFile()); }

    kit::test::TemporarySandbox sandbox_;
    SGAppDelegate delegate_;
};

TEST_F(SGAppDelegateTest, DirectoriesAreTheSandboxsLibraryFolders) {
    EXPECT_EQ(delegate_.applicationDocumentsDirectory().path() + "/torrc", caches() + "/torrc");
    EXPECT_EQ(delegate_.applicationUserCachesDirectory(), caches());
    EXPECT_EQ(delegate_.applicationUserLibraryDirectory(), sandbox_.path() + "/Library");
    EXPECT_EQ(delegate_.applicationUserPrefsDirectory(),
              sandbox_.path() + "/Library/PreferencePanes");
    EXPECT_EQ(delegate_.settingsFile(), caches() + "/Settings.plist");
}

TEST_F(SGAppDelegateTest, AFreshInstallationGetsTheSixDefaultsWrittenProtected) {
    EXPECT_EQ(delegate_.getSettings(), kDefaults);
    EXPECT_EQ(fileContents(), kDefaults);
    EXPECT_EQ(kit::FileManager::defaultManager()->protectionOfItemAtPath(delegate_.settingsFile()),
              std::string(kit::NSFileProtectionCompleteUnlessOpen));
    EXPECT_EQ(delegate_.homepage(), "tavrinbrowser:home");
    EXPECT_TRUE(fileContents()["cookies"].isInteger()) << "numbers are stored as integers";
}

TEST_F(SGAppDelegateTest, MissingKeysAreFilledAndOtherTypesReturnedAsStored) {
    delegate_.saveSettings(Value::dictionary(
        {{"homepage", "http://start.example/"}, {"cookies", "two"}, {"extra", true}}));
    Value settings = delegate_.getSettings();
    EXPECT_EQ(settings["homepage"], Value("http://start.example/"));
    EXPECT_EQ(settings["cookies"], Value("two"));
    EXPECT_EQ(settings["extra"], Value(true));
    EXPECT_EQ(settings["javascript"], Value(1));
    EXPECT_EQ(fileContents(), settings);

    delegate_.saveSettings(Value::dictionary({{"homepage", 5}}));
    EXPECT_FALSE(delegate_.homepage()) << "a homepage that is not text is no homepage";
}

TEST_F(SGAppDelegateTest, InTheBackgroundTheFileIsReturnedAsReadAndNotWritten) {
    delegate_.setAppInBackgroundQuery([] { return true; });
    EXPECT_EQ(delegate_.getSettings(), Value::dictionary());
    EXPECT_FALSE(kit::FileManager::defaultManager()->fileExistsAtPath(delegate_.settingsFile()));

    const Value partial = Value::dictionary({{"dnt", 1}});
    delegate_.saveSettings(partial);
    const std::string before = readFile(delegate_.settingsFile());
    EXPECT_EQ(delegate_.getSettings(), partial);
    EXPECT_EQ(readFile(delegate_.settingsFile()), before);

    delegate_.setAppInBackgroundQuery([] { return false; });
    EXPECT_EQ(delegate_.getSettings()["dnt"], Value(1));
    EXPECT_EQ(fileContents()["homepage"], Value("tavrinbrowser:home"));
}

TEST_F(SGAppDelegateTest, AnUnreadableSettingsFileIsLoggedAndRewrittenWithTheDefaults) {
    kit::UserDefaults::standard()->setObject(Value("kept"), "someDefault");
    kit::UserDefaults::standard()->synchronize();
    const std::pair<const char*, std::string> corruptions[] = {
        {"garbage bytes", std::string("\x00\x9f<plist>garbage", 17)},
        {"an empty file", ""},
        {"an array instead of a dictionary",
         "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><integer>1</integer></array>"
         "</plist>"},
    };
    for (const auto& [name, bytes] : corruptions) {
        writeFile(delegate_.settingsFile(), bytes);
        kit::test::LogCapture log;
        EXPECT_EQ(delegate_.getSettings(), kDefaults) << name;
        EXPECT_TRUE(log.contains("starting again from the defaults")) << name;
        EXPECT_EQ(fileContents(), kDefaults) << name;
    }
    kit::UserDefaults::resetStandardUserDefaults();
    EXPECT_EQ(kit::UserDefaults::standard()->stringForKey("someDefault"), "kept");
}

TEST_F(SGAppDelegateTest, ConcurrentReadersNeverSeeAHalfWrittenFile) {
    delegate_.getSettings();
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i) {
        readers.emplace_back([&] {
            while (!stop) {
                Value settings = delegate_.getSettings();
                if (settings.size() != 6 || !settings["homepage"].isString()) ++bad;
            }
        });
    }
    for (int i = 0; i < 25; ++i) {
        Value settings = delegate_.getSettings();
        settings.set("homepage", "http://page" + std::to_string(i) + ".example/");
        delegate_.saveSettings(settings);
    }
    stop = true;
    for (auto& reader : readers) reader.join();
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(delegate_.homepage(), "http://page24.example/");
}

TEST_F(SGAppDelegateTest, SettingsBundleDefaultsAreRegisteredNotStored) {
    delegate_.evaluateDefaultSettings();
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

TEST_F(SGAppDelegateTest, OnlySpecifiersWithKeyAndDefaultValueRegister) {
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

    delegate_.evaluateDefaultSettings();
    Value registered = kit::UserDefaults::standard()->dictionaryRepresentation();
    EXPECT_EQ(registered, Value::dictionary({{"withDefault", 7}}));

    writeFile(bundle + "/Root.plist", "not a property list");
    kit::test::LogCapture log;
    delegate_.evaluateDefaultSettings();
    EXPECT_TRUE(log.contains("Root.plist cannot be read"));
}

TEST_F(SGAppDelegateTest, TheObjectStoreIsMadeOnFirstUseAndKeepsBookmarksInOrder) {
    const std::string path = caches() + "/Settings.sqlite";
    EXPECT_FALSE(kit::FileManager::defaultManager()->fileExistsAtPath(path));
    auto context = delegate_.managedObjectContext();
    ASSERT_TRUE(context);
    EXPECT_EQ(delegate_.managedObjectContext(), context);
    EXPECT_EQ(kit::FileManager::defaultManager()->protectionOfItemAtPath(path),
              std::string(kit::NSFileProtectionCompleteUnlessOpen));

    for (const auto& [title, order] : {std::pair{"second", 1}, {"first", 0}, {"third", 2}}) {
        auto bookmark = std::dynamic_pointer_cast<Bookmark>(context->insertNewObject("Bookmark"));
        ASSERT_TRUE(bookmark);
        bookmark->setTitle(title);
        bookmark->setUrl(std::string("http://") + title + ".example/");
        bookmark->setOrder(order);
    }
    auto bridge = std::dynamic_pointer_cast<Bridge>(context->insertNewObject("Bridge"));
    bridge->setConf("192.0.2.1:443");
    ASSERT_TRUE(context->save());

    SGAppDelegate relaunched;
    auto fetched =
        relaunched.managedObjectContext()->executeFetchRequest({"Bookmark", {{"order", true}}});
    ASSERT_TRUE(fetched);
    std::vector<std::string> titles;
    for (const auto& object : *fetched) {
        titles.push_back(std::dynamic_pointer_cast<Bookmark>(object)->title().value_or(""));
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"first", "second", "third"}));
    auto bridges = relaunched.managedObjectContext()->executeFetchRequest({"Bridge", {}});
    ASSERT_EQ(bridges->size(), 1u);
    EXPECT_EQ(std::dynamic_pointer_cast<Bridge>(bridges->front())->conf(), "192.0.2.1:443");
}

TEST_F(SGAppDelegateTest, AnUnusableObjectStoreIsMovedAsideAndAFreshOneStarted) {
    const std::string path = caches() + "/Settings.sqlite";
    const std::string garbage(3000, 'Q');
    writeFile(path, garbage);
    delegate_.saveSettings(kDefaults);

    kit::test::LogCapture log;
    auto context = delegate_.managedObjectContext();
    ASSERT_TRUE(context);
    EXPECT_TRUE(log.contains("Unresolved error"));
    EXPECT_TRUE(log.contains("Moved the unusable store aside as " + path + ".corrupt-"));

    std::vector<std::string> aside;
    for (const auto& entry : std::filesystem::directory_iterator(caches())) {
        if (entry.path().filename().string().rfind("Settings.sqlite.corrupt-", 0) == 0) {
            aside.push_back(entry.path().string());
        }
    }
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(readFile(aside.front()), garbage);

    context->insertNewObject("Bridge");
    EXPECT_TRUE(context->save());
    EXPECT_EQ(fileContents(), kDefaults) << "the sound settings file is left alone";
}

}  // namespace
}  // namespace tavrin
