#pragma once

// The settings bundle: "Settings.bundle/Root.plist" of the app bundle, the specifiers of the
// settings screen the platform shows for the app. Each specifier that has a "Key" and a
// "DefaultValue" gives that key its default in the user defaults' registration domain, where it
// answers until the user stores a value of their own, for the life of the process; nothing of it
// is written. Main thread (it is read once at launch).

namespace tavrin {

class SettingsBundle {
  public:
    // Registers the "DefaultValue" of every specifier that has a "Key"; a missing bundle or an
    // unreadable Root.plist is logged and registers nothing.
    static void registerDefaults();
};

}  // namespace tavrin
