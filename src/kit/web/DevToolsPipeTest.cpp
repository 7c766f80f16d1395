#include "kit/web/DevToolsPipe.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

namespace kit {
namespace {

// Two pipes joined so that what one end writes the other reads, as between us and the browser.
struct PipePair {
    std::unique_ptr<DevToolsPipe> near;
    std::unique_ptr<DevToolsPipe> far;
    PipePair() {
        int a[2], b[2];
        EXPECT_EQ(::pipe2(a, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(b, O_CLOEXEC), 0);
        near = std::make_unique<DevToolsPipe>(UniqueFd(a[1]), UniqueFd(b[0]));
        far = std::make_unique<DevToolsPipe>(UniqueFd(b[1]), UniqueFd(a[0]));
    }
};

TEST(DevToolsPipeTest, MessagesAreSplitAtNulWhateverTheirSizeAndOrder) {
    PipePair pair;
    std::string big(3 << 20, 'x');  // larger than any single read or pipe buffer
    std::thread writer([&] {
        EXPECT_TRUE(pair.near->write("{\"id\":1}"));
        EXPECT_TRUE(pair.near->write(big));
        EXPECT_TRUE(pair.near->write(""));
        EXPECT_TRUE(pair.near->write("{\"id\":2}"));
        pair.near->closeWriting();
    });
    EXPECT_EQ(pair.far->read(), "{\"id\":1}");
    EXPECT_EQ(pair.far->read(), big);
    EXPECT_EQ(pair.far->read(), "");
    EXPECT_EQ(pair.far->read(), "{\"id\":2}");
    EXPECT_EQ(pair.far->read(), std::nullopt);  // end of stream
    writer.join();
}

TEST(DevToolsPipeTest, WritingToAGoneBrowserFailsWithoutKillingTheProcess) {
    PipePair pair;
    pair.far.reset();  // the browser's ends are closed
    EXPECT_FALSE(pair.near->write("{\"id\":1}"));
    EXPECT_FALSE(pair.near->write("{\"id\":2}"));
}

TEST(DevToolsPipeTest, ClosingWritingReleasesAWriterABrowserNoLongerReads) {
    PipePair pair;
    std::string big(3 << 20, 'x');  // more than the pipe holds: the writer waits for room
    std::thread writer([&] { EXPECT_FALSE(pair.near->write(big)); });
    pair.near->closeWriting();
    writer.join();
    EXPECT_FALSE(pair.near->write("{\"id\":1}"));
}

TEST(DevToolsPipeTest, ShutdownWakesABlockedReader) {
    PipePair pair;
    std::thread reader([&] { EXPECT_EQ(pair.far->read(), std::nullopt); });
    pair.far->shutdownReading();
    reader.join();
}

}  // namespace
}  // namespace kit
