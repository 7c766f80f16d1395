/*
 * Runs the shared defaults against real files in a temporary sandbox, checking lookup order,
 * coercion, refusals, damaged files and threads. Most tests change values, save them, then call
 * `reload` to get a new instance that can know only what the file holds. The shared instance
 * outlives a single statement or scope, so a test that plants its own file must drop that instance
 * before calling `standard()`.
 */
#include "kit/foundation/UserDefaults.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "kit/foundation/FileTestSupport.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/PropertyList.h"
#include "kit/foundation/Sandbox.h"
#include "kit/foundation/TemporarySandbox.h"

namespace kit {
namespace {

namespace fs = std::filesystem;

using test::readText;

// GoogleTest builds a new fixture for each test, so `sandbox_` is constructed before the test body
// and destroyed after it.
class UserDefaultsTest : public ::testing::Test {
  protected:
    std::string preferencesFile() const {
        // Has to match the path `standard()` builds from the bundle identifier, or the file checks
        // would look at a different file.
        return Sandbox::preferencesDirectory() + "/com.vornakt.TavrinBrowser.plist";
    }
    // Drops the shared defaults, so that the next standard() reads the file again.
    std::shared_ptr<UserDefaults> reload() {
        // This also saves pending changes, so a test that wants to check `synchronize` itself
        // calls it before reloading.
        UserDefaults::resetStandardUserDefaults();
        return UserDefaults::standard();
    }

    test::TemporarySandbox sandbox_;
};

TEST_F(UserDefaultsTest, RegisteredValuesAnswerOnlyForKeysWithoutAStoredValue) {
    auto defaults = UserDefaults::standard();
    defaults->registerDefaults(Value::dictionary(
        {{"com.vornakt.adblock", true}, {"concurrentDownloads", "2"}, {"useNativeApps", false}}));
    defaults->setObject(Value("3"), "concurrentDownloads");
    defaults->setBool(true, "useNativeApps");
    EXPECT_EQ(defaults->stringForKey("concurrentDownloads"), "3");
    EXPECT_TRUE(defaults->boolForKey("useNativeApps"));
    EXPECT_TRUE(defaults->boolForKey("com.vornakt.adblock"));
    defaults->removeObject("useNativeApps");
    // `boolForKey` is false for a missing key too, so the next check compares the value itself to
    // show that the registered one answers.
    EXPECT_FALSE(defaults->boolForKey("useNativeApps"));
    EXPECT_EQ(defaults->objectForKey("useNativeApps"), Value(false));  // the registered value

    Value all = defaults->dictionaryRepresentation();
    EXPECT_EQ(all["concurrentDownloads"], Value("3"));
    EXPECT_EQ(all["com.vornakt.adblock"], Value(true));

    ASSERT_TRUE(defaults->synchronize());
    // registered values are never written, and do not come back after a reload
    auto written = PropertyList::read(preferencesFile());
    ASSERT_TRUE(written.ok());
    // One entry is left: "useNativeApps" was removed from the stored values and
    // "com.vornakt.adblock" was only ever registered.
    EXPECT_EQ(*written, Value::dictionary({{"concurrentDownloads", "3"}}));
    EXPECT_TRUE(reload()->objectForKey("com.vornakt.adblock").isNull());
}

TEST_F(UserDefaultsTest, StoredValuesSurviveAReloadInAPrivateXMLFile) {
    auto defaults = UserDefaults::standard();
    // Nests a string, an integer and a real in a dictionary inside an array, so the round trip
    // covers containers as well as plain values.
    const Value downloads = Value::array({Value::dictionary(
        {{"URL", "http://example.com/a.mp4"}, {"TotalBytes", 1024}, {"Progress", 0.5}})});
    defaults->setBool(true, "appCrashed");
    defaults->setInteger(-7, "count");
    // The fraction .25 is exact in binary, so a lost digit in the written text would show.
    defaults->setDouble(1418990000.25, "backgroundedAtTime");
    defaults->setObject(Value("NO"), "firstRun101");
    defaults->setObject(downloads, "userDownloads");
    defaults->setObject(Value(Data(std::string_view("\x01\x02"))), "blob");
    ASSERT_TRUE(defaults->synchronize());

    // `rfind` with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(readText(preferencesFile()).rfind("<?xml", 0), 0u);
    struct stat st {};
    ASSERT_EQ(::stat(preferencesFile().c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    auto again = reload();
    // `defaults` still holds the old object, so its address cannot be reused and a different
    // pointer proves a new instance.
    ASSERT_NE(again, defaults);
    EXPECT_EQ(again->objectForKey("appCrashed"), Value(true));
    EXPECT_EQ(again->integerForKey("count"), -7);
    EXPECT_DOUBLE_EQ(again->doubleForKey("backgroundedAtTime"), 1418990000.25);
    EXPECT_EQ(again->stringForKey("firstRun101"), "NO");
    EXPECT_EQ(again->arrayForKey("userDownloads"), downloads);
    EXPECT_EQ(again->objectForKey("blob").data(), Data(std::string_view("\x01\x02")));
}

TEST_F(UserDefaultsTest, TypedGettersCoerceAsThePlatformDoes) {
    auto defaults = UserDefaults::standard();
    // One stored value with the answer expected from each typed getter; the two last flags say
    // whether the array and dictionary getters return something other than null.
    struct Case {
        Value stored;
        std::optional<std::string> string;
        bool boolean;
        std::int64_t integer;
        double real;
        bool array;
        bool dictionary;
    };
    // Every row overwrites the same key. 2.75 truncates to the integer 2; "YES" is true yet counts
    // as 0, because the boolean reading accepts a leading letter and the numeric one needs a
    // digit. In the last row, storing null removes the dictionary left by the row before, which
    // makes the key absent.
    const Case cases[] = {
        {Value(3), std::nullopt, true, 3, 3.0, false, false},
        {Value(2.75), std::nullopt, true, 2, 2.75, false, false},
        {Value(false), std::nullopt, false, 0, 0.0, false, false},
        {Value("YES"), "YES", true, 0, 0.0, false, false},
        {Value("3"), "3", true, 3, 3.0, false, false},
        {Value("0"), "0", false, 0, 0.0, false, false},
        {Value("abc"), "abc", false, 0, 0.0, false, false},
        {Value::array({1}), std::nullopt, false, 0, 0.0, true, false},
        {Value::dictionary({{"k", 1}}), std::nullopt, false, 0, 0.0, false, true},
        {Value(), std::nullopt, false, 0, 0.0, false, false},  // absent
    };
    for (const Case& c : cases) {
        // Names the row in a failure message, since the checks are shared by all rows.
        SCOPED_TRACE(c.stored.description());
        defaults->setObject(c.stored, "key");
        EXPECT_EQ(defaults->stringForKey("key"), c.string);
        EXPECT_EQ(defaults->boolForKey("key"), c.boolean);
        EXPECT_EQ(defaults->integerForKey("key"), c.integer);
        EXPECT_DOUBLE_EQ(defaults->doubleForKey("key"), c.real);
        EXPECT_EQ(!defaults->arrayForKey("key").isNull(), c.array);
        EXPECT_EQ(!defaults->dictionaryForKey("key").isNull(), c.dictionary);
    }
}

TEST_F(UserDefaultsTest, ValuesThatAreNotPropertyListsAreRefused) {
    auto defaults = UserDefaults::standard();
    auto url = URL::URLWithString("http://example.com/");
    ASSERT_TRUE(url);
    // Gives the refusals something to damage: the later check for "kept" shows that they leave the
    // old value in place.
    defaults->setObject(Value("kept"), "key");
    test::LogCapture log;
    EXPECT_FALSE(defaults->setObject(Value(*url), "key"));
    // The URL sits behind a valid string, so the check must look at more than the first item.
    EXPECT_FALSE(defaults->setObject(Value::array({Value("a"), Value(*url)}), "key"));
    EXPECT_TRUE(log.contains("not a property list"));
    EXPECT_EQ(defaults->stringForKey("key"), "kept");
    EXPECT_TRUE(defaults->setObject(Value(), "key"));  // null removes
    EXPECT_TRUE(defaults->objectForKey("key").isNull());
}

TEST_F(UserDefaultsTest, UnreadablePreferencesAreMovedAsideAndTheAppStartsEmpty) {
    struct Case {
        std::string contents;
    };
    // Breaks off inside the dictionary, so reading it fails; the next sample reads well but has an
    // array at its root, which exercises the other branch of `load`.
    const std::string corrupt = "<?xml version=\"1.0\"?><plist><dict><key>a</key>";
    const std::string notADictionary =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><array>"
        "<string>x</string></array></plist>\n";
    // Without this an instance made earlier could answer, and the planted file would not be read.
    UserDefaults::resetStandardUserDefaults();
    int round = 0;
    for (const std::string& contents : {corrupt, notADictionary}) {
        ++round;
        { std::ofstream(preferencesFile(), std::ios::binary) << contents; }
        // Must exist before `standard()`, because the load and its log line happen in the
        // constructor.
        test::LogCapture log;
        auto defaults = UserDefaults::standard();
        EXPECT_EQ(defaults->dictionaryRepresentation(), Value::dictionary());
        EXPECT_TRUE(defaults->wasUnreadable()) << "empty, yet no fresh installation";
        // Round 1 expects ".corrupt" and round 2 ".corrupt.2", since the first kept file is still
        // there and must not be replaced.
        std::string aside = preferencesFile() + ".corrupt" +
                            (round == 1 ? std::string() : "." + std::to_string(round));
        EXPECT_EQ(readText(aside), contents) << "the unreadable file is kept as it was";
        EXPECT_TRUE(log.contains(preferencesFile())) << "the log names the file";
        EXPECT_TRUE(log.contains(aside));

        defaults->setObject(Value("NO"), "firstRun101");
        // Saving works because the bad file was moved away, which leaves the path free for a new
        // one.
        ASSERT_TRUE(defaults->synchronize());
        EXPECT_EQ(reload()->stringForKey("firstRun101"), "NO");
        EXPECT_FALSE(reload()->wasUnreadable());
        // Forgets the instance so that the next round loads the file it plants.
        UserDefaults::resetStandardUserDefaults();
    }
    EXPECT_TRUE(fs::exists(preferencesFile() + ".corrupt"));
}

TEST_F(UserDefaultsTest, ConcurrentWritersAndReadersKeepEveryValue) {
    auto defaults = UserDefaults::standard();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Copies the pointer and `t`; a reference to `t` would change under the thread as the loop
        // goes on.
        threads.emplace_back([defaults, t] {
            for (int i = 0; i < 200; ++i) {
                std::string key = "k" + std::to_string(t) + "_" + std::to_string(i);
                defaults->setInteger(i, key);
                // No two threads share a key, so each must read back exactly what it has just
                // written.
                EXPECT_EQ(defaults->integerForKey(key), i);
                // Saves at i = 0, 50, 100 and 150, while other threads may be writing; a change
                // lost around a save would show in the final count.
                if (i % 50 == 0) defaults->synchronize();
                if (i % 10 == 0) defaults->dictionaryRepresentation();
            }
        });
    }
    for (auto& thread : threads) thread.join();
    ASSERT_TRUE(defaults->synchronize());
    auto again = reload();
    // 4 threads with 200 keys each give 800 entries, counted from the file and not from memory.
    EXPECT_EQ(again->dictionaryRepresentation().size(), 800u);
    EXPECT_EQ(again->integerForKey("k3_199"), 199);
}

}  // namespace
}  // namespace kit
