#pragma once

// The thread that carries the in-process tor.
//
// Its `main` builds tor's fixed command line of 15 arguments (data directory: the app's
// temporary directory; the control and SOCKS ports of this launch; the bundle's GeoIP files;
// no signal handlers of tor's own, since the app handles SIGTERM and SIGINT; "-f" with
// Library/Caches/torrc) and calls `tor_main`, which does not return while tor runs. The
// command-line options override the same options of the torrc, so the torrc cannot move the data
// directory or the ports. tor runs for the rest of the process and can run only once per process;
// cancelling the thread object only sets its flag. The argument strings belong to the thread
// object, which lives while tor runs.
//
// tor writes its control cookie into the data directory; `readTorCookie` reads it afresh for the
// control client, on the main thread. The tor thread shares nothing else with the app but the
// two ports, the torrc file and the temporary directory.
//
// tor logs to the process's standard output, which the thread routes through the process's
// `TorLogRelay` (folded, onto standard error) before tor starts. When `tor_main` returns (tor
// refused its configuration or stopped), the thread calls its `ended` handler, on the tor
// thread, with tor's reason: its latest warning and error lines, or its exit status.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kit/foundation/Data.h"
#include "kit/foundation/Thread.h"

namespace tavrin {

class TorWrapper : public kit::Thread {
  public:
    // The files the command line names.
    struct Locations {
        std::string temporaryDirectory;  // tor's data directory, where the cookie is written
        std::string torrcPath;
        std::string geoipPath;
        std::string geoip6Path;
    };

    // Called on the tor thread when tor has ended, with tor's reason.
    using EndedHandler = std::function<void(const std::string& reason)>;

    // A tor thread for the ports of this launch (not started).
    TorWrapper(std::uint64_t controlPort, std::uint64_t socksPort, EndedHandler ended = {});

    // Builds the command line and runs tor; returns when tor ends.
    void main() override;

    // The app's locations: the sandbox's temporary directory, Library/Caches/torrc and the
    // bundle's "geoip" and "geoip6" resources.
    static Locations standardLocations();
    // The 15 arguments of tor's command line, "tor" first and the torrc path last.
    static std::vector<std::string> commandLine(const Locations& locations,
                                                std::uint64_t controlPort, std::uint64_t socksPort);
    // Where tor writes the control cookie: "control_auth_cookie" in the temporary directory.
    static std::string cookiePath();
    // The whole control cookie, read afresh; nil when it cannot be read (not written yet).
    static std::optional<kit::Data> readTorCookie();
    // Why tor ended: its latest warning and error lines, one per line, or else its exit status.
    static std::string endReason(const std::vector<std::string>& problems, int status);

  private:
    const std::uint64_t controlPort_;
    const std::uint64_t socksPort_;
    EndedHandler ended_;
    std::vector<std::string> arguments_;
    std::vector<char*> argv_;
};

}  // namespace tavrin
