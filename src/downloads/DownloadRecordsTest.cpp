#include "downloads/DownloadRecords.h"

#include <gtest/gtest.h>

#include "kit/foundation/TemporarySandbox.h"
#include "kit/foundation/UserDefaults.h"

namespace tavrin {
namespace {

kit::Value record(const std::string& url, const std::string& path, const std::string& title) {
    return kit::Value::dictionary({{"URL", url}, {"PathToFile", path}, {"Title", title}});
}

std::vector<std::string> titles() {
    std::vector<std::string> out;
    const kit::Value records = DownloadRecords::all();
    for (const auto& r : records.arrayValue()) out.push_back(*r["Title"].string());
    return out;
}

TEST(DownloadRecordsTest, FindsTheFirstByPathOrURLAndChangesTheListInPlace) {
    kit::test::TemporarySandbox sandbox;
    EXPECT_EQ(DownloadRecords::all().size(), 0u);
    EXPECT_FALSE(DownloadRecords::recordWithPath("/d/a"));

    DownloadRecords::append(record("http://o/a", "/d/a", "first"));
    DownloadRecords::append(record("http://o/b", "/d/b", "second"));
    DownloadRecords::append(record("http://o/a", "/d/a", "third"));  // the same again
    EXPECT_EQ(DownloadRecords::indexWithPath("/d/a"), 0u);
    EXPECT_EQ(DownloadRecords::indexWithURL("http://o/b"), 1u);
    EXPECT_FALSE(DownloadRecords::indexWithURL("http://o/none"));
    EXPECT_EQ(DownloadRecords::recordWithPath("/d/a").value()["Title"].string(), "first");

    EXPECT_TRUE(DownloadRecords::replace(1, record("http://o/b", "/d/b", "replaced")));
    EXPECT_FALSE(DownloadRecords::replace(3, record("x", "y", "z")));
    EXPECT_TRUE(DownloadRecords::remove(0));
    EXPECT_FALSE(DownloadRecords::remove(5));
    EXPECT_EQ(titles(), (std::vector<std::string>{"replaced", "third"}));

    // Each change is on disk at once.
    kit::UserDefaults onDisk(kit::UserDefaults::standard()->path());
    EXPECT_EQ(onDisk.arrayForKey(DownloadRecords::kDefaultsKey), DownloadRecords::all());

    // A value of another type under the key reads as no records, and is replaced by the next.
    kit::UserDefaults::standard()->setObject(kit::Value("garbage"), DownloadRecords::kDefaultsKey);
    EXPECT_EQ(DownloadRecords::all().size(), 0u);
    DownloadRecords::append(record("http://o/c", "/d/c", "fresh"));
    EXPECT_EQ(titles(), std::vector<std::string>{"fresh"});
}

TEST(DownloadRecordsTest, ADownloadsRecordHoldsItsExactCountsOrElseTheFiguresItWasMadeWith) {
    struct Case {
        const char* name;
        float size;
        float progress;
        std::int64_t expectedBytes;
        std::int64_t bytesReceived;
        std::int64_t totalBytes;
        std::int64_t fileSize;
    };
    const Case cases[] = {
        {"counts above a float's exact range", 4e9f, 0.25f, 4000000001, 1000000001, 1000000001,
         4000000001},
        {"no length: the bytes, negative", -1, 3000, -1, 3000, -3000, -1},
        {"before the first response", 10000000, 0.25f, 0, 0, 2500000, 10000000},
        {"nothing yet", 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        Download d("/d/Documents/file.bin", "The file", *kit::URL::URLWithString("http://o/file.bin"));
        d.setSize(c.size);
        d.setProgress(c.progress);
        d.setExpectedBytes(c.expectedBytes);
        d.setBytesReceived(c.bytesReceived);
        EXPECT_EQ(DownloadRecords::recordOf(d),
                  kit::Value::dictionary({{"URL", "http://o/file.bin"},
                                          {"Filename", "file.bin"},
                                          {"Title", "The file"},
                                          {"TotalBytes", c.totalBytes},
                                          {"FileSize", c.fileSize},
                                          {"PathToFile", "/d/Documents/file.bin"}}))
            << c.name;
    }
}

}  // namespace
}  // namespace tavrin
