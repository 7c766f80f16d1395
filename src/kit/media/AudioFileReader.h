#pragma once

// An audio file opened for reading, decoded and converted to the PCM a caller asks for.
//
// This stands in for the platform's audio-file reader wrapped in its converting reader: the file
// is opened with a type hint (a four-character file-type code such as 'mp4f'; the demuxer it
// names is tried first, then FFmpeg's probe), its first audio stream is decoded by libavcodec and
// converted by libswresample into the client format, which is always 16-bit signed native-endian
// interleaved PCM with a chosen channel count and sample rate (mono is up-mixed, more channels
// are down-mixed). `read` hands out up to the asked number of frames, 0 at the end, or a
// negative status (an FFmpeg error code). Memory stays bounded by one decoded packet whatever the
// length of the file. One reader belongs to one thread at a time.

#include <cstdint>
#include <memory>
#include <string>

namespace kit {

// A four-character code, as the platform's audio file types are ('mp4f' for MPEG-4).
using AudioFileTypeID = std::uint32_t;

constexpr AudioFileTypeID fourCharCode(const char (&code)[5]) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(code[3]));
}

// The platform's audio file types, by their codes.
inline constexpr AudioFileTypeID kAudioFileAIFFType = fourCharCode("AIFF");
inline constexpr AudioFileTypeID kAudioFileAIFCType = fourCharCode("AIFC");
inline constexpr AudioFileTypeID kAudioFileWAVEType = fourCharCode("WAVE");
inline constexpr AudioFileTypeID kAudioFileSoundDesigner2Type = fourCharCode("Sd2f");
inline constexpr AudioFileTypeID kAudioFileMP3Type = fourCharCode("MPG3");
inline constexpr AudioFileTypeID kAudioFileMP2Type = fourCharCode("MPG2");
inline constexpr AudioFileTypeID kAudioFileMP1Type = fourCharCode("MPG1");
inline constexpr AudioFileTypeID kAudioFileCAFType = fourCharCode("caff");
inline constexpr AudioFileTypeID kAudioFileNextType = fourCharCode("NeXT");
inline constexpr AudioFileTypeID kAudioFileM4AType = fourCharCode("m4af");
inline constexpr AudioFileTypeID kAudioFileMPEG4Type = fourCharCode("mp4f");

// The linear-PCM flags of a stream description: signed integer (4) and packed (8).
inline constexpr std::uint32_t kAudioFormatFlagIsSignedInteger = 4;
inline constexpr std::uint32_t kAudioFormatFlagIsPacked = 8;
inline constexpr std::uint32_t kAudioFormatLinearPCM = fourCharCode("lpcm");

// A stream description: what the file holds, or the PCM a client reads.
struct AudioStreamBasicDescription {
    double sampleRate = 0;
    std::uint32_t formatID = 0;
    std::uint32_t formatFlags = 0;
    std::uint32_t bytesPerPacket = 0;
    std::uint32_t framesPerPacket = 0;
    std::uint32_t bytesPerFrame = 0;
    std::uint32_t channelsPerFrame = 0;
    std::uint32_t bitsPerChannel = 0;
};

// 16-bit signed native-endian packed interleaved linear PCM: what a client reads.
AudioStreamBasicDescription linearPCM16Format(double sampleRate, std::uint32_t channels);

// The FFmpeg demuxer a file-type code names, or nullptr for a code without one.
const char* demuxerNameForFileType(AudioFileTypeID type);

class AudioFileReader {
  public:
    // Opens `path` for reading with `typeHint` (0: no hint); nil with `status` (a negative
    // FFmpeg error code) when it cannot be opened or has no audio stream with a decoder.
    static std::unique_ptr<AudioFileReader> open(const std::string& path, AudioFileTypeID typeHint,
                                                 int* status = nullptr);
    struct Passkey {};
    struct Handles;
    AudioFileReader(Passkey, std::unique_ptr<Handles> handles);
    ~AudioFileReader();
    AudioFileReader(const AudioFileReader&) = delete;
    AudioFileReader& operator=(const AudioFileReader&) = delete;

    // The file's data format: its sample rate, channel count and codec.
    AudioStreamBasicDescription fileDataFormat() const;
    // Sets the PCM that `read` delivers: 16-bit signed packed interleaved linear PCM only, with
    // 1 or more channels and a positive sample rate; else a negative status and nothing changes.
    int setClientFormat(const AudioStreamBasicDescription& format);
    const AudioStreamBasicDescription& clientFormat() const;
    // The length in client frames: the stream's duration times the client sample rate, an
    // estimate from the container; a negative status when the container gives no duration.
    std::int64_t fileLengthFrames() const;
    // Reads up to `frames` frames into `buffer` (room for frames × client channels samples):
    // the number read, 0 at the end, or a negative status. Fails before a client format is set.
    long read(std::int16_t* buffer, long frames);

  private:
    std::unique_ptr<Handles> handles_;
};

}  // namespace kit
