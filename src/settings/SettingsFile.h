#pragma once

// The owner of the settings file: where "Settings.plist" is, and what readers on any thread see.
//
// The file lives in Library/Caches of the current sandbox. `read` and `save` are the main
// thread's way to it (the application delegate's `getSettings` and `saveSettings`): `read` parses
// the file afresh, filling and saving the missing defaults unless the app is in the background
// (`BrowserSettings::read`), and `save` replaces it. Both publish what they read or wrote as the
// current snapshot: an immutable dictionary that `current` hands out from any thread under a short
// lock, so that a URL load takes its settings once, without parsing the file or waiting on a
// write. A snapshot belongs to one file as it was: when the sandbox changes, or the file was
// replaced or removed by other means, the next `current` reads it again (one stat of the file per
// call, no parse while it is unchanged). A save therefore applies to the next load that starts.
//
// Thread-safe: every call may come from any thread.

#include <functional>
#include <memory>
#include <string>

#include "kit/foundation/Value.h"

namespace tavrin {

class SettingsFile {
  public:
    // An immutable settings dictionary.
    using Snapshot = std::shared_ptr<const kit::Value>;

    // The path of "Settings.plist" in Library/Caches of the current sandbox.
    static std::string path();
    // The dictionary read afresh from the file (missing defaults filled and saved, unless the app
    // is in the background), published as the current snapshot.
    static kit::Value read();
    // Writes `settings` atomically as XML and publishes it; false (logged) when it cannot.
    static bool save(const kit::Value& settings);
    // The settings as last read or saved for the file as it is now; read from the file (as `read`
    // does) when there is no such snapshot yet.
    static Snapshot current();

    // Where reads learn whether the app is in the background (the Tor controller's
    // appInBackground, installed by the app at launch); until one is set the app is in front.
    static void setAppInBackgroundQuery(std::function<bool()> query);
};

}  // namespace tavrin
