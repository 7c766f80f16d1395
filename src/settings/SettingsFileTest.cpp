// The settings file: what a read fills in and writes, what it keeps of an unreadable file, what
// readers on other threads see, and when the current snapshot is read again.
#include "settings/SettingsFile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "kit/foundation/FileManager.h"
#include "kit/foundation/FileTestSupport.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/PropertyList.h"
#include "kit/foundation/Sandbox.h"
#include "kit/foundation/TemporarySandbox.h"
#include "kit/foundation/UserDefaults.h"
#include "settings/BrowserSettings.h"

namespace tavrin {
namespace {

using kit::Value;

const Value kDefaults = Value::dictionary({{"homepage", "tavrinbrowser:home"},
                                           {"cookies", 1},
                                           {"uaspoof", 0},
                                           {"pipelining", 1},
                                           {"dnt", 0},
                                           {"javascript", 1}});

using kit::test::readText;
using kit::test::writeText;

class SettingsFileTest : public ::testing::Test {
  protected:
    void SetUp() override { kit::UserDefaults::resetStandardUserDefaults(); }
    void TearDown() override {
        SettingsFile::setAppInBackgroundQuery({});
        kit::UserDefaults::resetStandardUserDefaults();
    }

    std::string caches() const { return sandbox_.path() + "/Library/Caches"; }
    Value fileContents() const { return *kit::PropertyList::read(SettingsFile::path()); }

    kit::test::TemporarySandbox sandbox_;
};

TEST_F(SettingsFileTest, AFreshInstallationGetsTheSixDefaultsWrittenProtected) {
    EXPECT_EQ(SettingsFile::path(), caches() + "/Settings.plist");
    EXPECT_EQ(SettingsFile::read(), kDefaults);
    EXPECT_EQ(fileContents(), kDefaults);
    EXPECT_EQ(kit::FileManager::defaultManager()->protectionOfItemAtPath(SettingsFile::path()),
              std::string(kit::NSFileProtectionCompleteUnlessOpen));
    EXPECT_TRUE(fileContents()["cookies"].isInteger()) << "numbers are stored as integers";
    EXPECT_EQ(BrowserSettings::defaultSettings(), kDefaults);
}

TEST_F(SettingsFileTest, MissingKeysAreFilledAndOtherTypesReturnedAsStored) {
    SettingsFile::save(Value::dictionary(
        {{"homepage", "http://start.example/"}, {"cookies", "two"}, {"extra", true}}));
    Value settings = SettingsFile::read();
    EXPECT_EQ(settings["homepage"], Value("http://start.example/"));
    EXPECT_EQ(settings["cookies"], Value("two"));
    EXPECT_EQ(settings["extra"], Value(true));
    EXPECT_EQ(settings["javascript"], Value(1));
    EXPECT_EQ(fileContents(), settings);
}

TEST_F(SettingsFileTest, InTheBackgroundTheFileIsReturnedAsReadAndNotWritten) {
    SettingsFile::setAppInBackgroundQuery([] { return true; });
    EXPECT_EQ(SettingsFile::read(), Value::dictionary());
    EXPECT_FALSE(kit::FileManager::defaultManager()->fileExistsAtPath(SettingsFile::path()));
    EXPECT_EQ(*SettingsFile::current(), Value::dictionary());

    const Value partial = Value::dictionary({{"dnt", 1}});
    SettingsFile::save(partial);
    const std::string before = readText(SettingsFile::path());
    EXPECT_EQ(SettingsFile::read(), partial);
    EXPECT_EQ(readText(SettingsFile::path()), before);

    SettingsFile::setAppInBackgroundQuery([] { return false; });
    EXPECT_EQ(SettingsFile::read()["dnt"], Value(1));
    EXPECT_EQ(fileContents()["homepage"], Value("tavrinbrowser:home"));
}

TEST_F(SettingsFileTest, AnUnreadableFileIsKeptAsideThenRewrittenWithTheDefaults) {
    kit::UserDefaults::standard()->setObject(Value("kept"), "someDefault");
    kit::UserDefaults::standard()->synchronize();
    const std::pair<const char*, std::string> corruptions[] = {
        {"garbage bytes", std::string("\x00\x9f<plist>garbage", 17)},
        {"an empty file", ""},
        {"a truncated file", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>dnt</key>"},
        {"an array instead of a dictionary",
         "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><integer>1</integer></array>"
         "</plist>"},
    };
    int round = 0;
    for (const auto& [name, bytes] : corruptions) {
        SCOPED_TRACE(name);
        ++round;
        writeText(SettingsFile::path(), bytes);
        kit::test::LogCapture log;
        EXPECT_EQ(SettingsFile::read(), kDefaults);
        EXPECT_TRUE(log.contains("starting again from the defaults"));
        EXPECT_EQ(fileContents(), kDefaults);
        // The bad file is kept as it was, beside the new one, and the log says where.
        const std::string aside = SettingsFile::path() + ".corrupt" +
                                  (round == 1 ? std::string() : "." + std::to_string(round));
        EXPECT_EQ(readText(aside), bytes);
        EXPECT_TRUE(log.contains(aside));
    }
    kit::UserDefaults::resetStandardUserDefaults();
    EXPECT_EQ(kit::UserDefaults::standard()->stringForKey("someDefault"), "kept");
}

TEST_F(SettingsFileTest, ConcurrentReadersNeverSeeAHalfWrittenFile) {
    SettingsFile::read();
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i) {
        readers.emplace_back([&, i] {
            while (!stop) {
                Value settings = i == 0 ? *SettingsFile::current() : SettingsFile::read();
                if (settings.size() != 6 || !settings["homepage"].isString()) ++bad;
            }
        });
    }
    for (int i = 0; i < 25; ++i) {
        Value settings = SettingsFile::read();
        settings.set("homepage", "http://page" + std::to_string(i) + ".example/");
        SettingsFile::save(settings);
    }
    stop = true;
    for (auto& reader : readers) reader.join();
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(SettingsFile::read()["homepage"], Value("http://page24.example/"));
    EXPECT_EQ((*SettingsFile::current())["homepage"], Value("http://page24.example/"));
}

TEST_F(SettingsFileTest, TheCurrentSnapshotIsWhatWasLastSavedUntilTheFileChanges) {
    // Read from the file the first time, as a read does.
    auto first = SettingsFile::current();
    EXPECT_EQ(*first, kDefaults);
    EXPECT_EQ(fileContents(), kDefaults);
    EXPECT_EQ(SettingsFile::current(), first) << "the same snapshot while nothing changed";

    // A save is the next snapshot; the one handed out before stays as it was.
    Value changed = kDefaults;
    changed.set("javascript", 0);
    ASSERT_TRUE(SettingsFile::save(changed));
    EXPECT_EQ(*SettingsFile::current(), changed);
    EXPECT_EQ(*first, kDefaults);

    // A file replaced or removed by other means is read again.
    Value replaced = kDefaults;
    replaced.set("dnt", 2);
    ASSERT_TRUE(BrowserSettings::save(replaced, SettingsFile::path()));
    EXPECT_EQ(*SettingsFile::current(), replaced);
    std::filesystem::remove(SettingsFile::path());
    EXPECT_EQ(*SettingsFile::current(), kDefaults);
    EXPECT_EQ(fileContents(), kDefaults) << "filled and written, as a read does";

    // Another home has its own file.
    ASSERT_TRUE(kit::Sandbox::setHome(sandbox_.path() + "/tmp/other"));
    EXPECT_EQ(*SettingsFile::current(), kDefaults);
    ASSERT_TRUE(SettingsFile::save(changed));
    EXPECT_EQ(*SettingsFile::current(), changed);
    ASSERT_TRUE(kit::Sandbox::setHome(sandbox_.path()));
    EXPECT_EQ(*SettingsFile::current(), kDefaults);
}

}  // namespace
}  // namespace tavrin
