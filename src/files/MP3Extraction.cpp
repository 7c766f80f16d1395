/*
 * Turns the audio of a media file into an MP3 beside it. runMP3Extraction clears the destination
 * and creates the encoder, extractAudioToMP3 opens the reader and configures LAME, and
 * encodeMP3File pumps blocks from one to the other. They share an MP3ExtractionState, whose
 * converter and encoder live only for the run, and they report zero for success. Claiming the
 * slot, starting the thread and releasing the slot are separate steps that the caller must
 * combine, as none of them calls another.
 */
#include "files/MP3Extraction.h"

#include <lame/lame.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <vector>

#include "files/FileKinds.h"
#include "kit/foundation/FileManager.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/Once.h"
#include "kit/foundation/Thread.h"
#include "kit/foundation/WorkerThreads.h"

namespace tavrin {

namespace {

std::atomic<bool> extractionSlotTaken{false};

// The running job's thread and cancel flag, for the workers' shutdown.
std::mutex jobMutex;
// Guarded by jobMutex together with jobCancelled. Both stay set after a job ends, until the next
// start replaces them.
std::shared_ptr<kit::Thread> jobThread;
std::shared_ptr<std::atomic<bool>> jobCancelled;
kit::Once jobShutdownRegistered;

// A status of our own for a C library failure reported through errno.
int errnoStatus(int error) { return -(error != 0 ? error : EIO); }

// MPEG audio's sample rates (MPEG-1, MPEG-2 and MPEG-2.5).
bool isMPEGSampleRate(int rate) {
    for (int r : {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000})
        if (r == rate)
            return true;
    return false;
}

// The output file; fclose is checked by the job, this owner only closes on early exits.
struct FileCloser {
    // unique_ptr skips the deleter when it holds null, so a file already released by the job is
    // not closed twice.
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Writes `count` bytes of `bytes`; a status.
int writeBytes(std::FILE* file, const unsigned char* bytes, int count,
               const std::string& destination) {
    // LAME may return 0 while it is still gathering samples for a frame, so an empty block is no
    // error.
    if (count <= 0)
        return 0;
    if (int fault = kit::FileManager::injectedFault(kit::FileOperation::write, destination))
        return errnoStatus(fault);
    // A short write fails even if errno was left at 0; errnoStatus then reports EIO.
    if (std::fwrite(bytes, 1, static_cast<std::size_t>(count), file) !=
        static_cast<std::size_t>(count))
        return errnoStatus(errno);
    return 0;
}

}  // namespace

std::string mp3DestinationForPath(const std::string& source) {
    return deletingPathExtension(source) + ".mp3";
}

// The comparison is case-sensitive and expects no leading dot. An extension outside the table
// gives 0.
kit::AudioFileTypeID audioFileTypeForExtension(const std::string& extension) {
    struct Row {
        const char* extension;
        kit::AudioFileTypeID type;
    };
    static const Row table[] = {
        {"aif", kit::kAudioFileAIFFType},  {"aiff", kit::kAudioFileAIFFType},
        {"aifc", kit::kAudioFileAIFCType}, {"wav", kit::kAudioFileWAVEType},
        {"sd2", kit::kAudioFileSoundDesigner2Type},
        {"mp3", kit::kAudioFileMP3Type},   {"mp2", kit::kAudioFileMP2Type},
        {"mp1", kit::kAudioFileMP1Type},   {"mpg", kit::kAudioFileMP1Type},
        {"caf", kit::kAudioFileCAFType},   {"caff", kit::kAudioFileCAFType},
        {"snd", kit::kAudioFileNextType},  {"au", kit::kAudioFileNextType},
        {"m4a", kit::kAudioFileM4AType},   {"mp4", kit::kAudioFileMPEG4Type},
    };
    for (const Row& row : table)
        if (extension == row.extension)
            return row.type;
    return 0;
}

// Needs sourceFormat filled in already, because the source's sample rate is kept and only the
// sample layout changes. The result is 4 bytes a frame, two 16-bit samples.
int setClientFormat(MP3ExtractionState& state) {
    // LAME's interleaved call takes two samples a frame: mono is up-mixed and more channels are
    // down-mixed by the converter.
    state.clientFormat = kit::linearPCM16Format(state.sourceFormat.sampleRate, 2);
    return state.converter->setClientFormat(state.clientFormat);
}

// Needs an open converter with its client format set and an encoder that has passed
// lame_init_params. On failure the partial file is left for runMP3Extraction to remove.
int encodeMP3File(MP3ExtractionState& state, const std::string& destination) {
    std::int64_t lengthInFrames = state.converter->fileLengthFrames();
    // A negative length is itself the error status.
    if (lengthInFrames < 0)
        return static_cast<int>(lengthInFrames);
    const std::size_t bytesPerFrame = state.clientFormat.bytesPerFrame;
    // Dividing by 2 turns bytes into 16-bit samples: at 4 bytes a frame this holds two samples for
    // each frame of a block.
    std::vector<std::int16_t> pcm(bytesPerFrame * kMP3ExtractionBlockFrames / 2);
    // At 4 bytes a frame this is 531788 bytes; LAME is told the size on each call.
    std::vector<unsigned char> mp3(bytesPerFrame * 131072 + 7500);
    if (int fault = kit::FileManager::injectedFault(kit::FileOperation::openForWriting, destination))
        return errnoStatus(fault);
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(destination.c_str(), "w"));
    if (!file)
        return errnoStatus(errno);
    // Takes the file from its owner, so it may run only once. The result matters because stdio can
    // hold bytes back until fclose, where a full disk may first show.
    auto close = [&]() -> int {
        int result = std::fclose(file.release());
        return result == 0 ? 0 : errnoStatus(errno);
    };

    lame_global_flags* lame = state.encoder->get();
    const int mp3Size = static_cast<int>(mp3.size());
    std::int64_t framesRead = 0;
    long frames = state.converter->read(pcm.data(), kMP3ExtractionBlockFrames);
    // A positive count is a block to encode, zero is the end of the input and a negative count is
    // the reader's error.
    while (frames >= 0) {
        if (frames == 0) {
            // LAME keeps back samples for its last frames; without the flush the end of the sound
            // would be lost.
            int count = lame_encode_flush(lame, mp3.data(), mp3Size);
            int written = writeBytes(file.get(), mp3.data(), count, destination);
            int closed = close();
            // The file is closed either way, but a write error came first and wins over a close
            // error.
            return written != 0 ? written : closed;
        }
        framesRead += frames;
        int count = lame_encode_buffer_interleaved(lame, pcm.data(), static_cast<int>(frames),
                                                   mp3.data(), mp3Size);
        if (int written = writeBytes(file.get(), mp3.data(), count, destination)) {
            close();
            return written;
        }
        // Progress is the share of frames read: 441000 of 882000 gives 0.5, stored as 50. A length
        // of zero keeps it at 0 and avoids the division.
        float fraction = lengthInFrames > 0
                             ? static_cast<float>(static_cast<double>(framesRead) /
                                                  static_cast<double>(lengthInFrames))
                             : 0.0f;
        state.progress->store(fraction * 100.0f);
        std::printf("%f\n", static_cast<double>(fraction));
        // Checked once a block, so a cancel takes effect after the current block is written. One
        // that arrives after the last block's check goes unnoticed and the file is completed.
        if (state.cancelled->load()) {
            close();
            return -ECANCELED;
        }
        frames = state.converter->read(pcm.data(), kMP3ExtractionBlockFrames);
    }
    close();
    return static_cast<int>(frames);
}

int extractAudioToMP3(MP3ExtractionState& state, const std::string& source,
                      const std::string& extension, const std::string& destination) {
    int status = 0;
    state.converter =
        kit::AudioFileReader::open(source, audioFileTypeForExtension(extension), &status);
    if (!state.converter)
        return status;
    // Must come before setClientFormat, which copies the sample rate from it.
    state.sourceFormat = state.converter->fileDataFormat();
    status = setClientFormat(state);
    if (status == 0) {
        lame_global_flags* lame = state.encoder->get();
        // Serves as the input rate and, where MPEG has it, the output rate: 44100 stays 44100,
        // while 96000 passes 0.
        int rate = static_cast<int>(state.clientFormat.sampleRate);
        lame_set_num_channels(lame, static_cast<int>(state.clientFormat.channelsPerFrame));
        lame_set_in_samplerate(lame, rate);
        // A rate MPEG audio does not have is LAME's to choose (it then resamples).
        lame_set_out_samplerate(lame, isMPEGSampleRate(rate) ? rate : 0);
        lame_set_brate(lame, static_cast<int>(state.clientFormat.sampleRate * 16.0 *
                                              state.clientFormat.channelsPerFrame));
        lame_set_mode(lame, STEREO);
        // Comes after the setters, since this call is what puts them into effect, and before any
        // encoding.
        status = lame_init_params(lame) < 0 ? -EINVAL : 0;
        if (status == 0)
            status = encodeMP3File(state, destination);
    }
    // Reached on success and failure alike once the reader has opened, so the state does not hold
    // the source after the run.
    state.converter.reset();
    return status;
}

MP3ExtractionResult runMP3Extraction(MP3ExtractionState& state, const std::string& source) {
    MP3ExtractionResult result;
    result.destination = mp3DestinationForPath(source);
    auto fileManager = kit::FileManager::defaultManager();
    // Removes the output of an earlier run. The result is ignored, as there is often nothing to
    // remove.
    fileManager->removeItemAtPath(result.destination);
    KIT_LOG("%s", source.c_str());
    KIT_LOG("%s", result.destination.c_str());
    state.encoder = std::make_unique<MP3Encoder>();
    // The type is always looked up as "mp4", whatever the source's own extension. A missing
    // encoder is reported as out of memory.
    result.status = state.encoder->valid() ? extractAudioToMP3(state, source, "mp4",
                                                               result.destination)
                                           : -ENOMEM;
    state.encoder.reset();
    // A failed or cancelled run leaves no partial MP3 behind.
    if (result.status != 0)
        fileManager->removeItemAtPath(result.destination);
    return result;
}

void startExtractionThread(const std::shared_ptr<MP3ExtractionState>& state,
                           std::function<void()> body) {
    // Registered on the first start only. The handler reads jobThread when it runs, so it serves
    // whichever job was started last.
    jobShutdownRegistered.call([] {
        kit::addWorkerShutdown("MP3 extraction", [] {
            std::shared_ptr<kit::Thread> thread;
            {
                // The lock covers only the copy and the cancel flag. Joining happens outside it,
                // so waiting for the job does not block others on jobMutex; setting the flag first
                // lets the job stop at its next block.
                std::lock_guard lock(jobMutex);
                thread = jobThread;
                if (jobCancelled)
                    jobCancelled->store(true);
            }
            if (thread)
                thread->join();
        });
    });
    auto thread = std::make_shared<kit::Thread>(std::move(body));
    thread->setName("MP3 extraction");
    {
        // Published before the start, so a running job can already be found by the shutdown. The
        // flag is shared, so it outlives the state if needed.
        std::lock_guard lock(jobMutex);
        jobThread = thread;
        jobCancelled = state->cancelled;
    }
    thread->start();
}

// Test and set are one atomic step, so of several callers at once only one gets true. That caller
// must call releaseExtraction, or later claims fail.
bool claimExtraction() {
    bool expected = false;
    return extractionSlotTaken.compare_exchange_strong(expected, true);
}

void releaseExtraction() { extractionSlotTaken.store(false); }

// Only a snapshot; use claimExtraction to decide whether a job may start.
bool isExtractionRunning() { return extractionSlotTaken.load(); }

}  // namespace tavrin
