#pragma once

// One media for a `VLCMediaPlayer`: a libVLC media made from a file path or a location (an
// address libVLC opens itself; the app gives it only relay addresses on 127.0.0.1).
//
// `addOptions` hands libVLC one option text per entry, "name=value" (numbers in decimal, a null
// value as the name alone), and records every text in order (`optionTexts`). Track information
// needs a parse: `parse` runs it asynchronously and reports on the main run loop, either parsed or
// timed out (the timeout follows the main loop's clock; a stalled stream never freezes the caller).
// Main thread.

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kit/foundation/Clock.h"
#include "kit/foundation/Value.h"

struct libvlc_media_t;
struct libvlc_event_t;

namespace kit {

class VLCMedia : public std::enable_shared_from_this<VLCMedia> {
  public:
    // How long a parse may take before it is given up.
    static constexpr TimeInterval kParseTimeout = 10;

    // A media for the local file at `path`; null when libVLC cannot make it.
    static std::shared_ptr<VLCMedia> mediaWithPath(const std::string& path);
    // A media for the location `location`; null when libVLC cannot make it.
    static std::shared_ptr<VLCMedia> mediaWithLocation(const std::string& location);

    struct Passkey {};
    VLCMedia(Passkey, libvlc_media_t* media);
    ~VLCMedia();
    VLCMedia(const VLCMedia&) = delete;
    VLCMedia& operator=(const VLCMedia&) = delete;

    // Adds each entry, in order, as one option of its own.
    void addOptions(const std::vector<std::pair<std::string, Value>>& options);
    // Every option text added so far, in order.
    const std::vector<std::string>& optionTexts() const { return options_; }

    // Parses the media (also over the network for a location); `done` runs on the main run loop
    // with true when parsed, false when it failed or `timeout` seconds of the clock passed first.
    // A parse already running is given up for the new one.
    void parse(std::function<void(bool parsed)> done, TimeInterval timeout = kParseTimeout);
    // Whether the last parse ended parsed, and whether it ended by its timeout.
    bool isParsed() const { return parsed_; }
    bool parseTimedOut() const { return timedOut_; }
    // One dictionary per elementary stream, after a parse: "type" ("audio", "video", "text" or
    // "unknown"), "codec" (the FourCC as an unsigned number, first character in the lowest byte),
    // "id", "profile", "level", "bitrate", and "language" and "description" when known.
    std::vector<Value> tracksInformation() const;

    // The libVLC handle (the player's business).
    libvlc_media_t* handle() const { return media_; }

  private:
    struct ParseState;
    static void parsedChanged(const libvlc_event_t* event, void* opaque);
    void parseEnded(unsigned generation, bool parsed, bool timedOut = false);

    libvlc_media_t* media_;
    std::vector<std::string> options_;
    std::shared_ptr<ParseState> parseState_;
    std::function<void(bool)> parseDone_;
    unsigned parseGeneration_ = 0;
    bool parsed_ = false;
    bool timedOut_ = false;
};

}  // namespace kit
