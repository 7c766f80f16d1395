/*
 * Writes property lists to real files and to memory, reads them back, and checks that damaged
 * input and values the format cannot hold come back as errors. Each test works in the fixture's
 * temporary directory and reaches its files through file(). Writing reports success as an empty
 * optional, while reading, parsing and serializing return a result that is dereferenced for its
 * value or asked for its error.
 */
#include "kit/foundation/PropertyList.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "kit/foundation/FileTestSupport.h"
#include "kit/foundation/PropertyListTestSupport.h"

namespace kit {
namespace {

class PropertyListTest : public test::TemporaryDirectoryTest {
  protected:
    PropertyListTest() : TemporaryDirectoryTest("plist") {}

    std::string file(const std::string& name) const { return (directory_ / name).string(); }
    // The stream is a temporary, so the file is flushed and closed when the statement ends and a
    // read may follow at once. Binary mode and the string's own length let NUL bytes through
    // unchanged.
    void writeRaw(const std::string& name, const std::string& bytes) const {
        std::ofstream(file(name), std::ios::binary) << bytes;
    }
};

TEST_F(PropertyListTest, RoundTripsEveryTypeInBothFormats) {
    for (auto format : {PropertyListFormat::xml, PropertyListFormat::binary}) {
        // Each format has its own file, so the binary pass cannot succeed by reading what the XML
        // pass left.
        std::string path = file(format == PropertyListFormat::xml ? "x.plist" : "b.plist");
        ASSERT_EQ(PropertyList::write(test::everyTypeDocument(), path, format), std::nullopt);
        auto back = PropertyList::read(path);
        ASSERT_TRUE(back.ok()) << back.error().localizedDescription();
        EXPECT_EQ(*back, test::everyTypeDocument());
        // The kinds are checked apart from equality, so the test does not depend on how Value
        // compares numbers of different kinds.
        EXPECT_TRUE((*back)["int"].isInteger());
        EXPECT_TRUE((*back)["real"].isReal());
        EXPECT_TRUE((*back)["bool"].isBool());
        EXPECT_EQ((*back)["negative"].integer(), -7);
    }
    // XML keeps dates to the second; binary keeps the fraction.
    Value fractional = Value::array({Value(Date(10.5))});
    auto xml = PropertyList::parse(*PropertyList::serialize(fractional, PropertyListFormat::xml));
    EXPECT_EQ((*xml)[0].date(), Date(10));
    auto binary =
        PropertyList::parse(*PropertyList::serialize(fractional, PropertyListFormat::binary));
    EXPECT_EQ((*binary)[0].date(), Date(10.5));
}

TEST_F(PropertyListTest, WritesXMLWithTheRequestedMode) {
    std::string path = file("Settings.plist");
    ASSERT_EQ(PropertyList::write(Value::dictionary({{"k", Value("v")}}), path,
                                  PropertyListFormat::xml, 0600),
              std::nullopt);
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // st_mode also carries the file type, so the mask keeps the permission bits alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test.
    EXPECT_EQ(text.rfind("<?xml", 0), 0u);
    EXPECT_NE(text.find("<key>k</key>"), std::string::npos);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory_),
                            std::filesystem::directory_iterator()),
              1);  // no temporary file left behind
}

TEST_F(PropertyListTest, UnreadableFilesAreErrors) {
    // Each name serves as file name, failure label and the text expected in the error message. The
    // truncated binary case is 11 bytes, 8 of header and 3 of body, too short for the 32-byte
    // trailer of the format; in the next case the 40 bytes of 0xff cover that trailer completely.
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"text", "this is not a property list"},
        {"truncated xml", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key>"},
        {"truncated binary", std::string("bplist00\xd1\x01\x02", 11)},
        {"bad binary trailer", std::string("bplist00") + std::string(40, '\xff')},
        {"nul bytes", std::string(64, '\0')},
    };
    for (const auto& [name, bytes] : cases) {
        writeRaw(name, bytes);
        auto result = PropertyList::read(file(name));
        ASSERT_FALSE(result.ok()) << name;
        EXPECT_EQ(result.error().domain(), kCocoaErrorDomain);
        EXPECT_NE(result.error().localizedDescription().find(name), std::string::npos) << name;
    }
    // This document is complete and well formed, so the error has to come from the date, and its
    // message must say so.
    writeRaw("far date",
             "<?xml version=\"1.0\"?><plist version=\"1.0\"><array>"
             "<date>4001-01-01T00:00:00Z</date></array></plist>");
    auto far = PropertyList::read(file("far date"));
    ASSERT_FALSE(far.ok());
    EXPECT_NE(far.error().localizedDescription().find("date"), std::string::npos);

    auto missing = PropertyList::read(file("missing.plist"));
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(missing.error().localizedDescription().find("missing.plist"), std::string::npos);
}

TEST_F(PropertyListTest, RefusesWhatAPropertyListCannotHold) {
    // The null value is tried at the top and again inside an array in a dictionary, so the check
    // has to descend into containers. The string needs its explicit length of 3, since a plain
    // literal would end at the NUL.
    const Value cases[] = {
        Value(),
        Value::dictionary({{"a", Value::array({Value()})}}),
        Value(std::string("a\0b", 3)),
        Value(Date::distantFuture()),
    };
    for (const Value& value : cases) {
        auto result = PropertyList::serialize(value);
        EXPECT_FALSE(result.ok()) << value.description();
    }
    // A failed write leaves the old file alone.
    std::string path = file("keep.plist");
    ASSERT_EQ(PropertyList::write(Value::array({Value(1)}), path), std::nullopt);
    // Reading the array back afterwards shows that the refused write neither emptied nor replaced
    // the file.
    EXPECT_NE(PropertyList::write(Value(), path), std::nullopt);
    EXPECT_EQ(*PropertyList::read(path), Value::array({Value(1)}));
}

TEST_F(PropertyListTest, URLsAreWrittenAsStrings) {
    auto bytes = PropertyList::serialize(Value::array({Value(*URL::URLWithString("http://h/x"))}));
    ASSERT_TRUE(bytes.ok());
    auto back = PropertyList::parse(*bytes);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ((*back)[0].string(), "http://h/x");
}

}  // namespace
}  // namespace kit
