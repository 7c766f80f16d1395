#pragma once
// Audio fixtures made at test time with FFmpeg's own encoders: MPEG-4 files of a tone in AAC
// (each channel its own pitch), optionally without any audio track (a still picture instead).

#include <string>

namespace kit::test {

struct ToneFixture {
    int sampleRate = 44100;
    int channels = 2;
    double seconds = 1;
    bool withAudio = true;  // false: an MPEG-4 video stream only
    // The encoded stream written this many times one after the other (long files made quickly).
    int repeats = 1;
};

// Writes the fixture to `path`; false with `error` on failure.
bool writeToneMP4(const std::string& path, const ToneFixture& fixture, std::string& error);

}  // namespace kit::test
