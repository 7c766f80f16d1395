#pragma once

// Media files made at test time with FFmpeg's libraries: short synthetic movies (a moving
// gradient, tones) in a chosen container with chosen audio codecs and subtitle tracks, and the
// MPEG-TS segments of an HLS set (optionally AES-128 encrypted). Nothing is downloaded or
// committed. Tests only.

#include <string>
#include <vector>

namespace kit::test {

struct MediaFixtureShape {
    // "mp4", "matroska" or "mpegts".
    std::string format = "mp4";
    // "mpeg4" or "mpeg2video".
    std::string videoCodec = "mpeg4";
    double seconds = 2;
    int width = 160;
    int height = 120;
    int framesPerSecond = 10;
    // One audio track per entry: "ac3", "mp2", "aac".
    std::vector<std::string> audioCodecs = {"aac"};
    // One subtitle track (SubRip) per entry, by language ("eng").
    std::vector<std::string> subtitleLanguages;
    // Where the timestamps start, in seconds (for segments that follow each other).
    double startSeconds = 0;
};

// Writes a movie to `path`; false with `error` when FFmpeg cannot.
bool makeMediaFixture(const std::string& path, const MediaFixtureShape& shape, std::string* error);

// Writes `count` MPEG-TS segments of one second each ("seg0.ts", "seg1.ts", ...) into
// `directory`, their timestamps following each other as an HLS media playlist's do.
bool makeTransportSegments(const std::string& directory, int count, std::string* error);

// Encrypts `plain` with AES-128-CBC and PKCS#7 padding, as HLS's AES-128 method does.
std::string encryptSegment(const std::string& plain, const std::string& key16,
                           const std::string& iv16);

// The contents of a file.
std::string readFile(const std::string& path);

}  // namespace kit::test
