/*
 * Checks the record list through the user defaults and the byte figures computed from a download.
 * Small builders make bare records or downloads, and readers pull one field out of each stored
 * record so that order and content can be compared as plain lists. Tests that touch the stored
 * list create a sandbox before their first access. Several tests build on the state left by their
 * own earlier lines, so the order of statements matters.
 */
#include "downloads/DownloadRecords.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "downloads/Download.h"
#include "kit/foundation/TemporarySandbox.h"
#include "kit/foundation/UserDefaults.h"

namespace tavrin {
namespace {

// Holds just the fields the lookups and the title check need; the list functions accept such
// partial records because they don't validate them.
kit::Value record(const std::string& url, const std::string& path, const std::string& title) {
    return kit::Value::dictionary({{"URL", url}, {"PathToFile", path}, {"Title", title}});
}

// Titles tell apart records that share a path and URL, which shows which duplicate survived. Each
// record must have a string title, since the result is dereferenced unchecked.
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
    // append doesn't look for duplicates, so this one lands at index 2 and the lookups below must
    // still answer 0.
    DownloadRecords::append(record("http://o/a", "/d/a", "third"));  // the same again
    EXPECT_EQ(DownloadRecords::indexWithPath("/d/a"), 0u);
    EXPECT_EQ(DownloadRecords::indexWithURL("http://o/b"), 1u);
    EXPECT_FALSE(DownloadRecords::indexWithURL("http://o/none"));
    EXPECT_EQ(DownloadRecords::recordWithPath("/d/a").value()["Title"].string(), "first");

    EXPECT_TRUE(DownloadRecords::replace(1, record("http://o/b", "/d/b", "replaced")));
    // With three records, 3 is the first index out of range, the edge of the bounds check.
    EXPECT_FALSE(DownloadRecords::replace(3, record("x", "y", "z")));
    EXPECT_TRUE(DownloadRecords::remove(0));
    EXPECT_FALSE(DownloadRecords::remove(5));
    // The list went from first, second, third to first, replaced, third, and then lost index 0.
    EXPECT_EQ(titles(), (std::vector<std::string>{"replaced", "third"}));

    // Each change is on disk at once.
    kit::UserDefaults onDisk(kit::UserDefaults::standard()->path());
    // The second instance was opened on the same path, so this compares what reached the file with
    // what the standard defaults return.
    EXPECT_EQ(onDisk.arrayForKey(DownloadRecords::kDefaultsKey), DownloadRecords::all());

    // A value of another type under the key reads as no records, and is replaced by the next.
    kit::UserDefaults::standard()->setObject(kit::Value("garbage"), DownloadRecords::kDefaultsKey);
    EXPECT_EQ(DownloadRecords::all().size(), 0u);
    DownloadRecords::append(record("http://o/c", "/d/c", "fresh"));
    EXPECT_EQ(titles(), std::vector<std::string>{"fresh"});
}

// No sandbox is needed here: recordOf works from the download alone and doesn't touch the stored
// list.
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
    // The first row's counts are one more than its size and progress would give (1000000000 of
    // 4000000000), so a result taken from the floats would fail. The last two rows have both
    // counts at zero and so take the fallback.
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

// A download to `path` of `size` bytes, `progress` of it received.
std::shared_ptr<Download> download(const std::string& path, double size, float progress,
                                   const std::string& title = "T") {
    // The path becomes part of the URL, so different destinations also get different URLs.
    auto d = Download::downloadWithTitle(path, title,
                                         kit::URL::URLWithString("http://127.0.0.1:9" + path).value());
    // The size is narrowed to a float here, so 5368709121 becomes 5368709120; a test that needs
    // the exact figure must set the byte counts as well.
    d->setSize(float(size));
    d->setProgress(progress);
    return d;
}

// Reads the stored list anew on each call, so it shows the effect of the step just run.
std::vector<std::string> column(const char* key) {
    std::vector<std::string> out;
    const kit::Value records = DownloadRecords::all();
    for (const auto& r : records.arrayValue()) out.push_back(r[key].description());
    return out;
}

TEST(DownloadRecordsTest, QueueingWritesOrRewritesTheRecordOfTheDestinationAndFinishingRemovesIt) {
    kit::test::TemporarySandbox sandbox;
    // The first queueing: one record, "In progress", nothing received.
    DownloadRecords::recordQueued(*download("/d/a", 100, 0));
    // Comparing the whole dictionary also catches a missing or an extra key.
    const kit::Value first = DownloadRecords::all()[0];
    EXPECT_EQ(first, kit::Value::dictionary({{"URL", "http://127.0.0.1:9/d/a"},
                                             {"Filename", "a"},
                                             {"Title", "T"},
                                             {"TotalBytes", 0},
                                             {"FileSize", 100},
                                             {"PathToFile", "/d/a"},
                                             {"Progress", "In progress"}}));

    struct Step {
        const char* what;
        std::function<void()> change;
        std::vector<std::string> paths, progress;
    };
    // The steps are cumulative: each starts from the list the one before it left, beginning with
    // the single record for /d/a, so they can't be reordered or run alone.
    const Step steps[] = {
        {"another destination joins the end",
         [] { DownloadRecords::recordQueued(*download("/d/b", 100, 0)); },
         {"/d/a", "/d/b"}, {"In progress", "In progress"}},
        {"a second writer's duplicate", [] {
             // Appending directly skips the lookup recordQueued does, which is how a second record
             // for /d/a can arise.
             DownloadRecords::append(DownloadRecords::recordOf(*download("/d/a", 1, 0), "other"));
         },
         {"/d/a", "/d/b", "/d/a"}, {"In progress", "In progress", "other"}},
        {"queued again: the first record of the destination, in place",
         [] { DownloadRecords::recordQueued(*download("/d/a", 100, 0.5f)); },
         {"/d/a", "/d/b", "/d/a"}, {"In Progress", "In progress", "other"}},
        {"finished: the first record goes",
         [] { DownloadRecords::recordFinished(*download("/d/a", 100, 1)); },
         {"/d/b", "/d/a"}, {"In progress", "other"}},
        {"no destination: no record",
         [] { DownloadRecords::recordQueued(*download("", 100, 0)); },
         {"/d/b", "/d/a"}, {"In progress", "other"}},
    };
    // Paths and progress are compared in list order, so a record that was moved instead of
    // rewritten in place would fail.
    for (const auto& step : steps) {
        step.change();
        EXPECT_EQ(column("PathToFile"), step.paths) << step.what;
        EXPECT_EQ(column("Progress"), step.progress) << step.what;
    }
    // The rewritten record took the download's present values.
    DownloadRecords::recordQueued(*download("/d/b", 100, 0.5f, ""));
    // The earlier record had title T and 0 bytes; half of 100 now gives 50, and the empty title
    // falls back to the last path component.
    const kit::Value again = *DownloadRecords::recordWithPath("/d/b");
    EXPECT_EQ(again["TotalBytes"], kit::Value(50));
    EXPECT_EQ(again["Title"], kit::Value("b")) << "no title: the file name";
}

TEST(DownloadRecordsTest, ByteCountsAreWholeNumbersExactPastTheFloatRange) {
    kit::test::TemporarySandbox sandbox;
    struct Case {
        double size;
        float progress;
        std::int64_t expected, total;
        bool countsKnown;
    };
    // The first two sizes are exact as floats, so the fallback can reproduce them. The third
    // isn't, and needs the counts.
    const Case cases[] = {
        {10000000, 0.25f, 10000000, 2500000, false},
        {5368709120.0, 0.5f, 5368709120, 2684354560, false},
        {5368709121.0, 0.5f, 5368709121, 2684354561, true},  // past a float's precision
    };
    for (const auto& c : cases) {
        auto d = download("/d/big", c.size, c.progress);
        if (c.countsKnown) {
            d->setExpectedBytes(std::int64_t(c.size));
            // Half of 5368709121 is 2684354560.5, which llround takes away from zero to
            // 2684354561.
            d->setBytesReceived(std::llround(c.progress * c.size));
        }
        kit::Value record = DownloadRecords::recordOf(*d, "x");
        EXPECT_EQ(record["FileSize"].integer(), c.expected) << c.size;
        // The expected total is worked out from the exact size, not from the download's float, so
        // lost precision would show.
        EXPECT_EQ(record["TotalBytes"].integer(), std::llround(c.progress * double(c.expected)))
            << c.size;
        if (!c.countsKnown) {
            EXPECT_EQ(record["TotalBytes"].integer(), c.total) << c.size;
        }
    }
}

TEST(DownloadRecordsTest, FinishingWithoutARecordWritesNothing) {
    kit::test::TemporarySandbox sandbox;
    // This queueing also puts the defaults file on disk, which the reads and the time stamp below
    // depend on.
    DownloadRecords::recordQueued(*download("/d/a", 100, 0));
    const std::string path = kit::UserDefaults::standard()->path();
    auto read = [&] {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // Raw bytes are kept for comparison, so a change anywhere in the file shows, not just one in
    // the records.
    const std::string before = read();
    // An hour in the past, so that a rewrite within the same second would still show.
    const auto stamp = std::filesystem::last_write_time(path) - std::chrono::hours(1);
    std::filesystem::last_write_time(path, stamp);
    // No record has this destination, so the lookup finds nothing and remove, with its write,
    // isn't reached.
    DownloadRecords::recordFinished(*download("/d/other", 100, 1));
    EXPECT_EQ(read(), before);
    // Equal bytes alone would also pass if the same list were written again; the unchanged time
    // rules that out.
    EXPECT_EQ(std::filesystem::last_write_time(path), stamp);
}

}  // namespace
}  // namespace tavrin
