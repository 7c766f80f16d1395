#pragma once
// The MP3 extraction job: the audio track of an MPEG-4 file decoded to 16-bit interleaved stereo
// PCM (kit::AudioFileReader) and encoded by LAME into an MP3 file beside it.
//
// A job's state has one owner, the job; only its progress (percent, a std::atomic<float>)
// is read by another thread, the main thread's progress display, through a shared pointer.
// Blocks of 65,536 frames go through buffers allocated once per job, so memory does not grow
// with the length of the file. The output holds exactly the bytes that LAME's encode calls and
// its final flush return, in order. The process runs one job at a time: `claimExtraction`
// takes the process's one slot. Job functions run on the job's thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "files/MP3Encoder.h"
#include "kit/media/AudioFileReader.h"

namespace tavrin {

// The frames of one block, and so the size of the PCM buffer.
inline constexpr long kMP3ExtractionBlockFrames = 65536;

struct MP3ExtractionState {
    std::unique_ptr<kit::AudioFileReader> converter;  // the source, decoding and converting
    kit::AudioStreamBasicDescription sourceFormat;
    kit::AudioStreamBasicDescription clientFormat;
    std::unique_ptr<MP3Encoder> encoder;
    // Frames read over the length in frames, times 100; written by the job.
    std::shared_ptr<std::atomic<float>> progress = std::make_shared<std::atomic<float>>(0.0f);
    // Set when the process ends its workers: the job stops at the next block and fails.
    std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
};

// What a finished job reports to the main thread.
struct MP3ExtractionResult {
    int status = 0;  // 0, or the first failing step's (negative) status
    std::string destination;
};

// The destination of `source`: its path without the extension, then ".mp3".
std::string mp3DestinationForPath(const std::string& source);

// The platform's audio file type for an extension ("mp4" gives 'mp4f'); 0 (no hint) for one
// not in the table.
kit::AudioFileTypeID audioFileTypeForExtension(const std::string& extension);

// Fills the client format from the source format (16-bit signed packed interleaved, the source's
// sample rate, always two channels) and sets it on the converter; its status.
int setClientFormat(MP3ExtractionState& state);

// Reads the converter to the end and writes the MP3 to `destination`: 0 at the normal end, else
// the failing read's (or open's, write's, close's) status; -ECANCELED once the job is cancelled.
int encodeMP3File(MP3ExtractionState& state, const std::string& destination);

// Opens `source` with the type hint of `extension`, sets the client format, configures the
// encoder of `state` and encodes to `destination`: 0, or the first failing step's status.
// The source is closed again before it returns.
int extractAudioToMP3(MP3ExtractionState& state, const std::string& source,
                      const std::string& extension, const std::string& destination);

// The whole job for `source`: removes what lies at its destination, logs the source and the
// destination, makes the encoder and extracts; a failed job removes its partial MP3.
MP3ExtractionResult runMP3Extraction(MP3ExtractionState& state, const std::string& source);

// Runs `body` (the job of `state`) on a new thread. The thread is one of the process's workers:
// when they are stopped, the job is cancelled and its thread joined, so none outlives `main`.
void startExtractionThread(const std::shared_ptr<MP3ExtractionState>& state,
                           std::function<void()> body);

// The process's one job slot: true when it was free and is now taken.
bool claimExtraction();
// Frees the slot (the job has ended on screen).
void releaseExtraction();
// True while a job holds the slot.
bool isExtractionRunning();

}  // namespace tavrin
