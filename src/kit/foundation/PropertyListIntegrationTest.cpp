// Property lists against an independent reader and writer: Python's plistlib.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "kit/foundation/FileTestSupport.h"
#include "kit/foundation/PropertyList.h"
#include "kit/foundation/PropertyListTestSupport.h"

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

// Each test works in a temporary directory that also receives the script as check.py. The script's
// EXPECTED and test::everyTypeDocument() must describe the same document: "check" compares a file
// written here with EXPECTED, while "xml" and "binary" make the script write EXPECTED for this
// side to read.
class PropertyListIntegrationTest : public test::TemporaryDirectoryTest {
  protected:
    PropertyListIntegrationTest() : TemporaryDirectoryTest("plistlib") {}
    void SetUp() override {
        TemporaryDirectoryTest::SetUp();
        // A fatal failure in the base set-up returns from that function but not from this one, so
        // it is tested before the directory is used.
        if (HasFatalFailure()) return;
        // The unnamed stream is destroyed at the end of the statement, which flushes and closes
        // the script before Python opens it.
        std::ofstream(directory_ / "check.py") << kScript;
    }

    // Runs the script with `mode` on `path` and returns its first line of output.
    std::string python(const std::string& mode, const std::string& path) {
        // The quotes keep a path with spaces as one argument. Joining the error stream to the
        // output puts a Python traceback or a missing interpreter into the failed assertion's
        // message.
        std::string command =
            "python3 '" + (directory_ / "check.py").string() + "' " + mode + " '" + path + "' 2>&1";
        // pclose() runs as the deleter and its exit status is dropped, so callers judge the run by
        // its text alone.
        std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
        if (!pipe) return "popen failed";
        // Gathers the output to its end, however many lines there are; the trailing newlines are
        // then cut so that a successful run compares equal to "OK".
        std::string out;
        char buffer[4096];
        while (std::fgets(buffer, sizeof buffer, pipe.get())) out += buffer;
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }
};

TEST_F(PropertyListIntegrationTest, PlistlibReadsWhatWeWrite) {
    for (auto format : {PropertyListFormat::xml, PropertyListFormat::binary}) {
        std::string path = (directory_ / "ours.plist").string();
        ASSERT_EQ(PropertyList::write(test::everyTypeDocument(), path, format), std::nullopt);
        // The script compares types strictly, so an integer stored as a real is a mismatch even if
        // the numbers agree, and the value it read is then printed.
        EXPECT_EQ(python("check", path), "OK")
            << (format == PropertyListFormat::xml ? "xml" : "binary");
    }
}

TEST_F(PropertyListIntegrationTest, WeReadWhatPlistlibWrites) {
    for (const char* mode : {"xml", "binary"}) {
        std::string path = (directory_ / (std::string(mode) + ".plist")).string();
        // Stops the test on failure, as there would be no usable file to read.
        ASSERT_EQ(python(mode, path), "OK");
        auto value = PropertyList::read(path);
        ASSERT_TRUE(value.ok()) << mode << ": " << value.error().localizedDescription();
        EXPECT_EQ(*value, test::everyTypeDocument()) << mode;
        // These look at the stored kind itself, whatever the equality above makes of an integer
        // beside a real.
        EXPECT_TRUE((*value)["int"].isInteger()) << mode;
        EXPECT_TRUE((*value)["real"].isReal()) << mode;
        EXPECT_TRUE((*value)["bool"].isBool()) << mode;
        EXPECT_TRUE((*value)["empty data"].isData()) << mode;
    }
}

}  // namespace
}  // namespace kit
