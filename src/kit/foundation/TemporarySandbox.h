#pragma once

// A fresh sandbox for one test.
//
// Makes a new, empty home in the system's temporary directory, makes it the sandbox's home and
// forgets the standard user defaults so that they load from it; when it goes, it removes the
// whole directory and restores the home (and user defaults) that were there before. One at a time,
// on the test's main thread.

#include <optional>
#include <string>

namespace kit::test {

class TemporarySandbox {
  public:
    // Makes and installs the sandbox; throws std::runtime_error when it cannot.
    TemporarySandbox();
    ~TemporarySandbox();
    TemporarySandbox(const TemporarySandbox&) = delete;
    TemporarySandbox& operator=(const TemporarySandbox&) = delete;

    // The sandbox's home directory.
    const std::string& path() const { return path_; }

  private:
    std::string path_;
    std::optional<std::string> previous_;
};

}  // namespace kit::test
