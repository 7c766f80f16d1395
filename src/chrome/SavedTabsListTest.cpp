// The saved-tabs file: what it holds, what reading it reports, and that a late write of an older
// list never replaces a newer one.
#include "chrome/SavedTabsList.h"

#include <gtest/gtest.h>

#include "kit/foundation/AtomicFile.h"
#include "kit/foundation/FileManager.h"
#include "kit/foundation/PropertyList.h"
#include "kit/foundation/Sandbox.h"
#include "kit/foundation/TemporarySandbox.h"

namespace tavrin {
namespace {

using Strings = std::vector<std::string>;

class SavedTabsListTest : public ::testing::Test {
  protected:
    std::string path() const { return kit::Sandbox::libraryDirectory() + "/latestURLs.plist"; }
    kit::test::TemporarySandbox sandbox;
};

TEST_F(SavedTabsListTest, TheFileIsAnXMLListOfTheAddresses) {
    SavedTabsList list(path());
    ASSERT_FALSE(list.write(list.snapshot({"https://a.example/", "http://b.example/?q=1&r=2"})));
    auto bytes = kit::FileManager::defaultManager()->contentsAtPath(path());
    ASSERT_TRUE(bytes);
    std::string text = bytes->toString();
    EXPECT_NE(text.find("<array>"), std::string::npos);
    EXPECT_NE(text.find("<string>http://b.example/?q=1&amp;r=2</string>"), std::string::npos);
    auto read = list.read();
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(*read, (Strings{"https://a.example/", "http://b.example/?q=1&r=2"}));
}

TEST_F(SavedTabsListTest, AnOlderListNeverReplacesANewerOne) {
    SavedTabsList list(path());
    auto older = list.snapshot({"http://old.example/"});
    auto newer = list.snapshot({"http://new.example/"});
    ASSERT_FALSE(list.write(newer));
    ASSERT_FALSE(list.write(older));
    EXPECT_EQ(*list.read(), Strings{"http://new.example/"});
    ASSERT_FALSE(list.write(list.snapshot({})));
    EXPECT_EQ(*list.read(), Strings{}) << "an empty list is a list like any other";
}

TEST_F(SavedTabsListTest, ReadingReportsWhatIsNotAListAndKeepsTheFile) {
    SavedTabsList list(path());
    EXPECT_FALSE(list.read().ok()) << "missing";
    for (const std::string& bytes :
         {std::string("not a property list"),
          std::string(
              "<?xml version=\"1.0\"?><plist version=\"1.0\"><string>x</string></plist>")}) {
        ASSERT_FALSE(kit::AtomicFile::write(path(), bytes));
        auto read = list.read();
        ASSERT_FALSE(read.ok()) << bytes;
        EXPECT_FALSE(read.error().localizedDescription().empty());
        auto kept = kit::FileManager::defaultManager()->contentsAtPath(path());
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->toString(), bytes);
    }
}

}  // namespace
}  // namespace tavrin
