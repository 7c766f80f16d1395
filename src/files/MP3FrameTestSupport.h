#pragma once
// Reads the frame headers of an MP3 file, as a player's parser does, for the tests and the
// benchmark of the extraction: every frame's bit rate, sample rate and channel mode, and whether
// the frames cover the whole file; the decoded length; the peak resident set.

#include <string>
#include <vector>

namespace tavrin::test {

struct MP3Frame {
    int bitRateKbps = 0;
    int sampleRate = 0;
    int mode = 0;  // 0 stereo, 1 joint stereo, 2 dual channel, 3 mono
};

struct MP3Frames {
    std::vector<MP3Frame> frames;
    bool coversFile = false;  // the frames follow each other up to the last byte
    std::string problem;      // why the parse stopped early
};

MP3Frames readMP3Frames(const std::string& path);

// The process's peak resident set since the last reset, in bytes (Linux's high-water mark);
// -1 when unknown.
long long peakResidentBytesSinceReset();
// Resets the high-water mark (writing "5" to clear_refs); false when the kernel refuses.
bool resetPeakResident();

// The duration in seconds of the audio decoded back from `path` by FFmpeg; negative on failure.
double decodedDurationSeconds(const std::string& path);

}  // namespace tavrin::test
