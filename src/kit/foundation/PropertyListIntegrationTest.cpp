// Property lists against an independent reader and writer: Python's plistlib.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "kit/foundation/PropertyList.h"

namespace kit {
namespace {

// The same document on both sides: every type, unicode, nesting and empty containers.
constexpr const char* kScript = R"PY(
import datetime, plistlib, sys

EXPECTED = {
    "bool": True, "false": False, "int": 42, "negative": -7, "large": 1 << 40,
    "real": 3.25, "string": "caf\u00e9 <&> \U0001F600", "empty string": "",
    "data": b"\x00\x01\xff", "empty data": b"",
    "date": datetime.datetime(2015, 4, 17, 21, 46, 40),
    "array": [1, "two", [], {}], "nested": {"inner": {}, "k\u00e9y": [0.5]},
}

def same(a, b):
    if type(a) is not type(b):
        return False
    if isinstance(a, dict):
        return a.keys() == b.keys() and all(same(a[k], b[k]) for k in a)
    if isinstance(a, list):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    return a == b

mode, path = sys.argv[1], sys.argv[2]
if mode == "check":
    with open(path, "rb") as f:
        value = plistlib.load(f)
    print("OK" if same(value, EXPECTED) else "MISMATCH " + repr(value))
else:
    fmt = plistlib.FMT_XML if mode == "xml" else plistlib.FMT_BINARY
    with open(path, "wb") as f:
        plistlib.dump(EXPECTED, f, fmt=fmt)
    print("OK")
)PY";

Value expected() {
    return Value::dictionary({
        {"bool", Value(true)},
        {"false", Value(false)},
        {"int", Value(42)},
        {"negative", Value(-7)},
        {"large", Value(std::int64_t{1} << 40)},
        {"real", Value(3.25)},
        {"string", Value("caf\xc3\xa9 <&> \xf0\x9f\x98\x80")},
        {"empty string", Value("")},
        {"data", Value(Data(std::string("\x00\x01\xff", 3)))},
        {"empty data", Value(Data())},
        {"date", Value(Date(451000000))},
        {"array", Value::array({Value(1), Value("two"), Value::array(), Value::dictionary()})},
        {"nested", Value::dictionary({{"inner", Value::dictionary()},
                                      {"k\xc3\xa9y", Value::array({Value(0.5)})}})},
    });
}

class PropertyListIntegrationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "plistlib-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        directory_ = pattern;
        std::ofstream(directory_ / "check.py") << kScript;
    }
    void TearDown() override { std::filesystem::remove_all(directory_); }

    // Runs the script with `mode` on `path` and returns its first line of output.
    std::string python(const std::string& mode, const std::string& path) {
        std::string command =
            "python3 '" + (directory_ / "check.py").string() + "' " + mode + " '" + path + "' 2>&1";
        std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
        if (!pipe) return "popen failed";
        std::string out;
        char buffer[4096];
        while (std::fgets(buffer, sizeof buffer, pipe.get())) out += buffer;
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }

    std::filesystem::path directory_;
};

TEST_F(PropertyListIntegrationTest, PlistlibReadsWhatWeWrite) {
    for (auto format : {PropertyListFormat::xml, PropertyListFormat::binary}) {
        std::string path = (directory_ / "ours.plist").string();
        ASSERT_EQ(PropertyList::write(expected(), path, format), std::nullopt);
        EXPECT_EQ(python("check", path), "OK")
            << (format == PropertyListFormat::xml ? "xml" : "binary");
    }
}

TEST_F(PropertyListIntegrationTest, WeReadWhatPlistlibWrites) {
    for (const char* mode : {"xml", "binary"}) {
        std::string path = (directory_ / (std::string(mode) + ".plist")).string();
        ASSERT_EQ(python(mode, path), "OK");
        auto value = PropertyList::read(path);
        ASSERT_TRUE(value.ok()) << mode << ": " << value.error().localizedDescription();
        EXPECT_EQ(*value, expected()) << mode;
        EXPECT_TRUE((*value)["int"].isInteger()) << mode;
        EXPECT_TRUE((*value)["real"].isReal()) << mode;
        EXPECT_TRUE((*value)["bool"].isBool()) << mode;
        EXPECT_TRUE((*value)["empty data"].isData()) << mode;
    }
}

}  // namespace
}  // namespace kit
