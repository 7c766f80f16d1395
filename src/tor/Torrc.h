#pragma once

// The torrc file of the app: where it lives, how it is installed from the app bundle, and the
// two blocks the app appends to it (the speed-up lines and the bridge lines).
//
// The file is "torrc" in Library/Caches and is passed to tor with "-f"; tor reads it when it
// starts, so every change here takes effect at the next launch. Its content is always the
// bundle's torrc, possibly followed by appended blocks, each beginning with a line feed. Every
// rewrite replaces the file atomically (a failed write leaves the old file whole) and sets its
// protection to complete-unless-open. A bridge is written only when its text is one bridge line
// and nothing more: "address:port", optionally followed by a fingerprint; a text with control
// characters is refused, because a pasted line feed would add torrc directives of its own.
//
// The application delegate calls these on the main thread; the bridge texts come from the bridge
// store, which the caller reads and (with the trimmed texts returned here) updates.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "kit/foundation/Error.h"

namespace tavrin {

class Torrc {
  public:
    // What a rebuild with bridges did.
    struct BridgeUpdate {
        // The number of "bridge" lines written (0: the torrc is the bundle's, bridges are off).
        std::size_t bridgeLinesWritten = 0;
        // Each given text, in order; an accepted one trimmed of blanks and tabs at both ends.
        std::vector<std::string> confs;
        // Why the torrc could not be rebuilt (the old file is then left as it was).
        std::optional<kit::Error> error;
    };

    // The placeholder text of a new, unedited bridge.
    static constexpr const char* kBridgePlaceholder = "Tap Here To Edit";

    // The torrc at `path`, installed from the bundle's copy at `bundleTorrcPath` (nil: the
    // bundle has none).
    Torrc(std::string path, std::optional<std::string> bundleTorrcPath);
    // The app's torrc: Library/Caches/torrc, from the bundle's resource "torrc".
    static Torrc standard();

    // Where the torrc lives.
    const std::string& path() const { return path_; }

    // Installs the bundle's torrc when no torrc exists. The error of a failed copy is logged and
    // returned; the caller shows it as "Fatal Error" / "Reinstall App: %@".
    std::optional<kit::Error> initTorrc() const;
    // Replaces the torrc with the bundle's copy, whatever it holds now (the option menus' reset).
    // Without a bundle copy, or when it cannot be written, the error is logged and returned and
    // the old torrc stays whole.
    std::optional<kit::Error> restoreBundleTorrc() const;
    // Appends "\nCircuitBuildTimeout 10\n" and "NumEntryGuards 8\n" to an existing torrc.
    std::optional<kit::Error> updateTorSpeedup() const;
    // Appends `block` to an existing torrc (read, append, atomic rewrite); nothing when there is
    // no torrc. A failed read or write is logged and returned; the old file stays whole.
    std::optional<kit::Error> append(const std::string& block) const;
    // Rebuilds the torrc as the bundle's copy plus "\nUseBridges 1\n" and one "bridge <conf>\n"
    // per acceptable bridge in `bridgeConfs`, in order; with none, bridges are off.
    BridgeUpdate updateTorrc(const std::vector<std::string>& bridgeConfs) const;

    // The bridge line's text for `conf` (trimmed of blanks and tabs), or nil when `conf` is not
    // one acceptable bridge: an IP address and a port of 1 to 65535, joined by ":", optionally
    // followed by blanks and a 40-digit hexadecimal fingerprint, with no control character.
    static std::optional<std::string> acceptableBridge(const std::string& conf);

    // Replaces the torrc with `text` as it stands (the torrc editor's save) and sets its
    // protection; the error (logged) when it could not be written, the old file then left whole.
    std::optional<kit::Error> write(const std::string& text) const;

  private:
    // The bundle's torrc, or the error (logged) of reading it.
    kit::Result<std::string> bundleTorrc() const;

    std::string path_;
    std::optional<std::string> bundleTorrcPath_;
};

// True when `text` is an IPv4 or IPv6 address in the standard text form (inet_pton accepts it).
bool isValidIPAddress(const std::string& text);

}  // namespace tavrin
