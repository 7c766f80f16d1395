/*
 * Writes string tables into a temporary directory and checks localized() against them, through a
 * chosen path and through the main bundle. The table and the main bundle are process-wide, so the
 * fixture puts both back after each test.
 */
#include "kit/foundation/Localization.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "kit/foundation/Bundle.h"
#include "kit/foundation/FileTestSupport.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/PropertyList.h"

namespace kit {
namespace {

class LocalizationTest : public test::TemporaryDirectoryTest {
  protected:
    LocalizationTest() : TemporaryDirectoryTest("strings") {}
    // The base class goes last because it deletes the directory that the table path and the main
    // bundle may still point to.
    void TearDown() override {
        useBundleLocalizationTable();
        Bundle::resetMainBundle();
        TemporaryDirectoryTest::TearDown();
    }
};

TEST_F(LocalizationTest, LooksUpTheTableAndFallsBackToTheKey) {
    std::string path = (directory_ / "Localizable.strings").string();
    ASSERT_EQ(PropertyList::write(Value::dictionary({{"OK", Value("Okay")},
                                                     {"Count", Value(3)},
                                                     {"Caf\xc3\xa9", Value("Coffee")}}),
                                  path),
              std::nullopt);
    setLocalizationTablePath(path);
    EXPECT_EQ(localized("OK"), "Okay");
    EXPECT_EQ(localized("Caf\xc3\xa9"), "Coffee");
    EXPECT_EQ(localized("Cancel"), "Cancel");
    EXPECT_EQ(localized("Count"), "Count");  // not a string entry

    // Choosing no table also drops the entries already loaded: the key found above now maps to
    // itself.
    setLocalizationTablePath(std::nullopt);
    EXPECT_EQ(localized("OK"), "OK");
}

TEST_F(LocalizationTest, UsesTheMainBundlesTableByDefault) {
    ASSERT_EQ(PropertyList::write(Value::dictionary({{"Done", Value("Fertig")}}),
                                  (directory_ / "Localizable.strings").string()),
              std::nullopt);
    Bundle::setMainBundlePath(directory_.string());
    useBundleLocalizationTable();
    EXPECT_EQ(localized("Done"), "Fertig");
    EXPECT_EQ(localized("Cancel"), "Cancel");

    std::filesystem::create_directory(directory_ / "other");
    // No localization setter is called after this: the changed bundle path alone makes localized()
    // reload.
    Bundle::setMainBundlePath((directory_ / "other").string());
    EXPECT_EQ(localized("Done"), "Done");  // a bundle without a table
}

TEST_F(LocalizationTest, AnUnreadableTableIsReportedAndUsesTheKeys) {
    std::string path = (directory_ / "Localizable.strings").string();
    // The second string has no closing quote, so the table cannot be parsed.
    std::ofstream(path) << "\"OK\" = \"broken";
    // Must exist before the first lookup, which is when the table is read and the failure logged.
    test::LogCapture capture;
    setLocalizationTablePath(path);
    EXPECT_EQ(localized("OK"), "OK");
    EXPECT_EQ(localized("Other"), "Other");
    ASSERT_EQ(capture.lines().size(), 1u);  // reported once, not per lookup
    EXPECT_TRUE(capture.contains("Localizable.strings"));
}

}  // namespace
}  // namespace kit
