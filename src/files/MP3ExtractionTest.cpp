/*
 * Checks the extraction by running whole jobs on generated MP4 tones in a temporary directory and
 * judging what lies on disk afterwards: the MP3's frame headers, its decoded length, or its
 * absence. A test makes its source through the fixture, runs the job with a fresh state on its own
 * thread, then checks status, progress and output. The fault hook and the job slot outlive a
 * single test, so whatever changes them has to put them back.
 */
#include "files/MP3Extraction.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "files/MP3FrameTestSupport.h"
#include "kit/foundation/FileManager.h"
#include "kit/foundation/TemporarySandbox.h"
#include "kit/media/AudioFixtureTestSupport.h"

namespace tavrin {
namespace {

class MP3ExtractionTest : public ::testing::Test {
  protected:
    // Creates the folders below Documents first, then writes the tone there. A failed write is
    // reported but does not end the test, which still gets the path. Calling it again with the
    // same name targets the same file.
    std::string make(const std::string& relative, kit::test::ToneFixture fixture) {
        std::string path = sandbox_.path() + "/Documents/" + relative;
        std::string directory = path.substr(0, path.rfind('/'));
        kit::FileManager::defaultManager()->createDirectoryAtPath(directory, true);
        std::string error;
        EXPECT_TRUE(kit::test::writeToneMP4(path, fixture, error)) << error;
        return path;
    }
    // A hook may capture a test's locals by reference. Clearing it here, which happens after a
    // failed assertion too, keeps later file operations from calling it once those locals are
    // gone.
    void TearDown() override { kit::FileManager::setFaultHookForTesting({}); }
    kit::test::TemporarySandbox sandbox_;
};

TEST_F(MP3ExtractionTest, TheTypeTableAndTheDestination) {
    EXPECT_EQ(audioFileTypeForExtension("mp4"), kit::kAudioFileMPEG4Type);
    EXPECT_EQ(audioFileTypeForExtension("aiff"), kit::kAudioFileAIFFType);
    EXPECT_EQ(audioFileTypeForExtension("mpg"), kit::kAudioFileMP1Type);
    EXPECT_EQ(audioFileTypeForExtension("au"), kit::kAudioFileNextType);
    // The lookup is case-sensitive: an upper-case extension gets no hint.
    EXPECT_EQ(audioFileTypeForExtension("MP4"), 0u);
    EXPECT_EQ(audioFileTypeForExtension("ogg"), 0u);
    EXPECT_EQ(mp3DestinationForPath("/d/Sub/clip.mp4"), "/d/Sub/clip.mp3");
    // Only a dot in the last path component starts an extension, so the one in the folder a.b
    // stays.
    EXPECT_EQ(mp3DestinationForPath("/d/a.b/notes"), "/d/a.b/notes.mp3");
    EXPECT_EQ(mp3DestinationForPath("/d/MOVIE.MP4"), "/d/MOVIE.mp3");
}

// Every output is plain-stereo CBR at the encoder's highest rate for its sample rate, frames
// from the first byte to the last, and as long as the source (the encoder's delay and padding
// of about 50 ms at 44.1 kHz stay within 1 % of these lengths).
TEST_F(MP3ExtractionTest, EncodesEverySourceAsPlainStereoAtTheHighestConstantRate) {
    struct Case {
        int rate, channels;
        double seconds;
        int expectedRate, expectedKbps;
    };
    // Mono and six channels both have to come out as two, and 96,000 Hz as 48,000, the highest
    // sample rate an MP3 frame can carry.
    const Case cases[] = {
        {44100, 2, 10, 44100, 320}, {22050, 2, 16, 22050, 160}, {11025, 2, 30, 11025, 64},
        {44100, 1, 10, 44100, 320}, {48000, 6, 10, 48000, 320}, {96000, 2, 10, 48000, 320},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " channels");
        std::string source = make("clip.mp4", {c.rate, c.channels, c.seconds, true});
        MP3ExtractionState state;
        MP3ExtractionResult result = runMP3Extraction(state, source);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.destination, sandbox_.path() + "/Documents/clip.mp3");
        EXPECT_FLOAT_EQ(state.progress->load(), 100.0f);
        EXPECT_EQ(state.clientFormat.channelsPerFrame, 2u);
        EXPECT_EQ(state.clientFormat.bytesPerFrame, 4u);
        test::MP3Frames frames = test::readMP3Frames(result.destination);
        EXPECT_TRUE(frames.coversFile) << frames.problem;
        // Without frames the loop below would check nothing and pass.
        ASSERT_FALSE(frames.frames.empty());
        for (const test::MP3Frame& frame : frames.frames) {
            ASSERT_EQ(frame.bitRateKbps, c.expectedKbps);
            ASSERT_EQ(frame.sampleRate, c.expectedRate);
            ASSERT_EQ(frame.mode, 0) << "plain stereo";
        }
        double seconds = test::decodedDurationSeconds(result.destination);
        EXPECT_NEAR(seconds, c.seconds, 0.01 * c.seconds);
    }
}

TEST_F(MP3ExtractionTest, AnExistingMP3IsReplacedAndRemovedWhenTheJobFails) {
    auto files = kit::FileManager::defaultManager();
    std::string source = make("Sub/clip.mp4", {44100, 2, 2, true});
    std::string old = sandbox_.path() + "/Documents/Sub/clip.mp3";
    ASSERT_TRUE(files->createFileAtPath(old, kit::Data(std::string_view("old"))));
    MP3ExtractionState state;
    EXPECT_EQ(runMP3Extraction(state, source).status, 0);
    // The planted file held three bytes, so a larger one is new.
    EXPECT_GT(files->attributesOfItemAtPath(old)->size, 3u);

    // A source without an audio track: the old MP3 has gone all the same.
    std::string silent = make("Sub/clip.mp4", {44100, 2, 2, false});
    MP3ExtractionState failing;
    MP3ExtractionResult result = runMP3Extraction(failing, silent);
    EXPECT_LT(result.status, 0);
    EXPECT_FALSE(files->fileExistsAtPath(old));
}

TEST_F(MP3ExtractionTest, AFailedWriteRemovesThePartialMP3) {
    std::string source = make("clip.mp4", {44100, 2, 3, true});
    std::string destination = mp3DestinationForPath(source);
    // Fails just the writes to the destination; 0 lets other operations proceed. The source is
    // made before the hook is set, and the job reports the error number negated.
    kit::FileManager::setFaultHookForTesting([&](kit::FileOperation op, const std::string& path) {
        return op == kit::FileOperation::write && path == destination ? ENOSPC : 0;
    });
    MP3ExtractionState state;
    EXPECT_EQ(runMP3Extraction(state, source).status, -ENOSPC);
    EXPECT_FALSE(kit::FileManager::defaultManager()->fileExistsAtPath(destination));
}

TEST_F(MP3ExtractionTest, ACancelledJobStopsAtTheNextBlockAndLeavesNoFile) {
    std::string source = make("clip.mp4", {44100, 2, 4, true});
    MP3ExtractionState state;
    state.cancelled->store(true);
    MP3ExtractionResult result = runMP3Extraction(state, source);
    EXPECT_EQ(result.status, -ECANCELED);
    // The source has 4 * 44,100 = 176,400 frames, so one block of 65,536 is about 37 %, while two
    // would be about 74 %.
    EXPECT_LT(state.progress->load(), 50.0f) << "one block of four seconds' worth";
    EXPECT_FALSE(kit::FileManager::defaultManager()->fileExistsAtPath(result.destination));
}

TEST_F(MP3ExtractionTest, OneJobAtATime) {
    // The process has a single slot, so the test needs it free at the start and frees it again at
    // the end.
    ASSERT_FALSE(isExtractionRunning());
    EXPECT_TRUE(claimExtraction());
    EXPECT_TRUE(isExtractionRunning());
    EXPECT_FALSE(claimExtraction());
    releaseExtraction();
    EXPECT_FALSE(isExtractionRunning());
}

}  // namespace
}  // namespace tavrin

namespace tavrin {
namespace {

// Memory is bounded by the block, not by the length: an hour costs what a minute costs. The
// sources are 8 kHz mono so that an hour of audio is quick to make and to encode.
TEST_F(MP3ExtractionTest, AnHourNeedsNoMoreMemoryThanAMinute) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer keeps freed blocks in its quarantine, so the resident "
                    "set grows with every allocation whatever the code does";
#endif
    std::string minute = make("minute.mp4", {8000, 1, 60, true});
    std::string hour = make("hour.mp4", {8000, 1, 60, true, 60});
    long long peaks[2] = {0, 0};
    int i = 0;
    for (const std::string& source : {minute, hour}) {
        ASSERT_TRUE(test::resetPeakResident());
        // Taken after the reset, so that each figure is the growth during its own job. The minute
        // goes first and so bears any one-time allocations.
        long long before = test::peakResidentBytesSinceReset();
        MP3ExtractionState state;
        ASSERT_EQ(runMP3Extraction(state, source).status, 0);
        peaks[i++] = test::peakResidentBytesSinceReset() - before;
    }
    // An hour at 8,000 Hz is 8,000 * 4 * 3,600 = 115,200,000 bytes of stereo PCM, so a job that
    // kept it all would go far past this limit.
    EXPECT_LT(peaks[1] - peaks[0], 16ll * 1024 * 1024)
        << "a minute: " << peaks[0] << " bytes, an hour: " << peaks[1] << " bytes";
    // The bound is 3,000 of the 3,600 seconds at 64 kbit/s, which is 24,000,000 bytes.
    EXPECT_GT(kit::FileManager::defaultManager()
                  ->attributesOfItemAtPath(mp3DestinationForPath(hour))
                  ->size,
              3000u * 64 * 1000 / 8) << "the whole hour was encoded";
}

}  // namespace
}  // namespace tavrin
