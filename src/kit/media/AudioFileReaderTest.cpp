#include "kit/media/AudioFileReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kit/foundation/TemporarySandbox.h"
#include "kit/media/AudioFixtureTestSupport.h"

namespace kit {
namespace {

struct Decoded {
    long frames = 0;
    int status = 0;
};

Decoded readAll(AudioFileReader& reader, int channels) {
    std::vector<std::int16_t> buffer(4096 * static_cast<std::size_t>(channels));
    Decoded decoded;
    for (;;) {
        long n = reader.read(buffer.data(), 4096);
        if (n < 0) {
            decoded.status = static_cast<int>(n);
            return decoded;
        }
        if (n == 0)
            return decoded;
        decoded.frames += n;
    }
}

class AudioFileReaderTest : public ::testing::Test {
  protected:
    std::string make(const std::string& name, test::ToneFixture fixture) {
        std::string path = sandbox_.path() + "/" + name;
        std::string error;
        EXPECT_TRUE(test::writeToneMP4(path, fixture, error)) << error;
        return path;
    }
    test::TemporarySandbox sandbox_;
};

TEST_F(AudioFileReaderTest, FileTypeCodesNameTheirDemuxers) {
    EXPECT_STREQ(demuxerNameForFileType(kAudioFileMPEG4Type), "mov");
    EXPECT_STREQ(demuxerNameForFileType(kAudioFileM4AType), "mov");
    EXPECT_STREQ(demuxerNameForFileType(kAudioFileWAVEType), "wav");
    EXPECT_STREQ(demuxerNameForFileType(kAudioFileMP3Type), "mp3");
    EXPECT_EQ(demuxerNameForFileType(0), nullptr);
    EXPECT_EQ(kAudioFileMPEG4Type, 0x6d703466u);
}

// Whatever the source's channels, the client gets what it asks for, and the whole duration.
TEST_F(AudioFileReaderTest, DecodesAndConvertsToTheClientFormat) {
    struct Case {
        int rate, channels, clientChannels;
    };
    for (Case c : {Case{44100, 2, 2}, Case{22050, 1, 2}, Case{48000, 6, 2}, Case{44100, 2, 1}}) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " channels");
        std::string path = make("tone.mp4", {c.rate, c.channels, 2.0, true});
        int status = 1;
        auto reader = AudioFileReader::open(path, kAudioFileMPEG4Type, &status);
        ASSERT_TRUE(reader);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(reader->fileDataFormat().sampleRate, c.rate);
        EXPECT_EQ(reader->fileDataFormat().channelsPerFrame, static_cast<std::uint32_t>(c.channels));
        ASSERT_EQ(reader->setClientFormat(linearPCM16Format(c.rate, c.clientChannels)), 0);
        EXPECT_NEAR(static_cast<double>(reader->fileLengthFrames()), 2.0 * c.rate, 0.01 * c.rate);
        Decoded decoded = readAll(*reader, c.clientChannels);
        EXPECT_EQ(decoded.status, 0);
        EXPECT_NEAR(static_cast<double>(decoded.frames), 2.0 * c.rate, 0.01 * 2.0 * c.rate);
        // At the end it stays at the end.
        std::vector<std::int16_t> more(64);
        EXPECT_EQ(reader->read(more.data(), 16), 0);
    }
}

TEST_F(AudioFileReaderTest, TheToneArrivesAsSignedSixteenBitSamples) {
    std::string path = make("tone.mp4", {44100, 2, 1.0, true});
    auto reader = AudioFileReader::open(path, 0);
    ASSERT_TRUE(reader);
    ASSERT_EQ(reader->setClientFormat(linearPCM16Format(44100, 2)), 0);
    std::vector<std::int16_t> buffer(2 * 8192);
    ASSERT_EQ(reader->read(buffer.data(), 8192), 8192);
    double sum = 0;
    for (std::size_t i = 4096; i < buffer.size(); ++i)
        sum += static_cast<double>(buffer[i]) * buffer[i];
    double rms = std::sqrt(sum / static_cast<double>(buffer.size() - 4096)) / 32768;
    // The fixture's tone is 0.4 of full scale: its RMS is 0.4 / sqrt(2).
    EXPECT_NEAR(rms, 0.4 / std::sqrt(2.0), 0.03);
}

TEST_F(AudioFileReaderTest, RefusesWhatItCannotRead) {
    std::string video = make("video.mp4", {44100, 2, 1.0, false});
    int status = 0;
    EXPECT_FALSE(AudioFileReader::open(video, kAudioFileMPEG4Type, &status));
    EXPECT_LT(status, 0);
    status = 0;
    EXPECT_FALSE(AudioFileReader::open(sandbox_.path() + "/missing.mp4", 0, &status));
    EXPECT_LT(status, 0);

    std::string path = make("tone.mp4", {44100, 2, 1.0, true});
    auto reader = AudioFileReader::open(path, kAudioFileMPEG4Type);
    ASSERT_TRUE(reader);
    std::vector<std::int16_t> buffer(64);
    EXPECT_LT(reader->read(buffer.data(), 16), 0) << "no client format yet";
    AudioStreamBasicDescription eightBit = linearPCM16Format(44100, 2);
    eightBit.bitsPerChannel = 8;
    EXPECT_LT(reader->setClientFormat(eightBit), 0);
    EXPECT_LT(reader->setClientFormat(linearPCM16Format(0, 2)), 0);
    EXPECT_LT(reader->setClientFormat(linearPCM16Format(44100, 0)), 0);
}

}  // namespace
}  // namespace kit
