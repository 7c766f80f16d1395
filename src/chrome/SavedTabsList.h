#pragma once

// The saved tabs: the addresses of the open pages in "latestURLs.plist", reopened at the next
// launch.
//
// The file is an XML property list whose root is an array of absolute URL strings, replaced as a
// whole (a temporary file renamed over the old one, mode 0600) and then given the protection
// complete-unless-open. The container takes the list of addresses on the main thread (`snapshot`)
// and writes it on a background queue, and the application delegate has it written at once when
// the app terminates; snapshots are numbered as they are taken, and a write never replaces the
// file with a list older than the one it already holds, so a slow background write cannot undo a
// later one. Reading reports a missing or unreadable file, or one whose root is not an array, as
// an error and never changes the file. `write` and `read` may run on any thread.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kit/foundation/Error.h"

namespace tavrin {

class SavedTabsList {
  public:
    // The file's name in Library.
    static constexpr const char* kFileName = "latestURLs.plist";

    // The addresses of one moment, numbered in the order taken.
    struct Snapshot {
        std::uint64_t number = 0;
        std::vector<std::string> urls;
    };

    // The list kept at `path`.
    explicit SavedTabsList(std::string path);
    SavedTabsList(const SavedTabsList&) = delete;
    SavedTabsList& operator=(const SavedTabsList&) = delete;

    const std::string& path() const { return path_; }

    // Numbers `urls` as the latest list (main thread).
    Snapshot snapshot(std::vector<std::string> urls);
    // Writes `snapshot` and sets the file's protection, unless a later snapshot was written
    // already (then nothing is done and the answer is nullopt); the error of a failed step.
    std::optional<kit::Error> write(const Snapshot& snapshot);
    // The file's strings in order; entries that are not strings are left out (and logged). An
    // error when the file is missing, does not parse or holds no array.
    kit::Result<std::vector<std::string>> read() const;

  private:
    const std::string path_;
    std::mutex mutex_;           // serialises the writes and guards the two counters
    std::uint64_t taken_ = 0;    // the number of the last snapshot taken
    std::uint64_t written_ = 0;  // the number of the last snapshot written
};

}  // namespace tavrin
