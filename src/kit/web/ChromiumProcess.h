#pragma once

// kit::ChromiumProcess: the headless Chromium process itself, with what it is started with.
//
// Chromium runs with a fixed set of flags, a profile directory of its own, a proxy on a dead port
// of 127.0.0.1 (a bound socket that never listens, held for the process's life) and the DevTools
// channel on the pipe of descriptors 3 and 4. The profile allows no network prediction and no
// unproxied WebRTC; failing to write it fails the start, since it is part of keeping Chromium off
// the network. Nothing of Chromium is written outside the profile: its home, config, cache and data
// directories and its crash dumps all point into it, and crash reports are off.
//
// The profile lives under the given directory (the sandbox's tmp) with a recognisable name, so
// that a start removes the profiles that earlier runs left (a run that ended without cleaning
// up), and it is removed when the process ends: by `finish`, by the destructor, or by the kit's
// exit clean-ups when the app leaves through `_Exit`. Chromium runs in a process group of its
// own so that it and its helpers can be ended together. Owned by one ChromiumBrowser.

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kit/foundation/Error.h"
#include "kit/foundation/UniqueFd.h"

namespace kit {

class DevToolsPipe;

class ChromiumProcess {
  public:
    // The start of every profile directory's name.
    static constexpr const char* ProfilePrefix = "chromium-profile-";

    // The binary to run: `setting` when given and executable, else the Debian path, else PATH.
    static std::optional<std::string> findExecutable(const std::string& setting);
    // The command line (without the program) Chromium is started with.
    static std::vector<std::string> arguments(const std::string& profileDirectory,
                                              int deadProxyPort);
    // Removes the profiles under `directory` whose process is gone.
    static void removeLeftProfiles(const std::string& directory);

    // Starts `executable` with a fresh profile under `directory`; `pipe` is then the DevTools
    // channel to it. An error says what failed.
    static Result<std::unique_ptr<ChromiumProcess>> start(const std::string& executable,
                                                          const std::string& directory,
                                                          std::unique_ptr<DevToolsPipe>& pipe);

    struct Passkey {};
    explicit ChromiumProcess(Passkey) {}
    // Kills the process if it still runs and removes the profile.
    ~ChromiumProcess();
    ChromiumProcess(const ChromiumProcess&) = delete;
    ChromiumProcess& operator=(const ChromiumProcess&) = delete;

    pid_t pid() const { return pid_; }
    const std::string& profileDirectory() const { return profile_; }
    // Chromium's own output.
    std::string logPath() const { return profile_ + "/chromium.log"; }
    // The last lines of Chromium's output (for an error; the log goes with the profile).
    std::string logTail() const;

    // Waits up to `seconds` for Chromium to quit by itself (its channel closed), kills what is
    // left, and removes the profile. Idempotent.
    void finish(double seconds);
    // Kills Chromium and its helpers at once and removes the profile (the exit path). Idempotent.
    void kill();

  private:
    // Makes the profile directory and its preferences; false with `error` set when it cannot.
    bool makeProfile(const std::string& directory, std::string& error);
    void removeProfile();

    std::mutex mutex_;
    pid_t pid_ = -1;
    std::string profile_;
    UniqueFd deadProxy_;
    std::uint64_t exitCleanup_ = 0;
};

}  // namespace kit
