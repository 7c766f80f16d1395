#pragma once

// The application delegate: the app's one owner of its configuration and long-lived objects.
//
// This part of it holds the configuration: the settings dictionary ("Settings.plist", read afresh
// on every `getSettings`), the registration of the settings bundle's defaults, the directories the
// app keeps its files in, and the object store "Settings.sqlite" of bookmarks and bridges, built
// on first use. `getSettings`, `saveSettings` and `homepage` may be called from any thread (the
// URL-loading threads read the settings for every request); the object store and everything else
// belong to the main thread. One instance, made by the application object at launch.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "kit/data/ManagedObjectContext.h"
#include "kit/data/ManagedObjectModel.h"
#include "kit/data/PersistentStoreCoordinator.h"
#include "kit/device/ApplicationDelegate.h"
#include "kit/foundation/URL.h"
#include "kit/foundation/Value.h"

namespace tavrin {

class SGAppDelegate : public kit::ApplicationDelegate {
  public:
    // The file name of the object store.
    static constexpr const char* kObjectStoreFileName = "Settings.sqlite";

    SGAppDelegate();
    ~SGAppDelegate() override;

    // ---- The settings dictionary ----
    // The path of "Settings.plist" in applicationDocumentsDirectory.
    std::string settingsFile() const;
    // A new dictionary with the settings, missing defaults filled in and saved (not while the
    // app is in the background).
    kit::Value getSettings();
    // Writes the settings dictionary atomically as XML; failures are logged only.
    void saveSettings(const kit::Value& settings);
    // The "homepage" setting; nil when it is not text.
    std::optional<std::string> homepage();
    // Registers the "DefaultValue" of every settings-bundle specifier that has a "Key".
    void evaluateDefaultSettings();
    // Where getSettings learns whether the app is in the background (the Tor controller's
    // appInBackground); until one is set the app counts as in front.
    void setAppInBackgroundQuery(std::function<bool()> query);

    // ---- Directories ----
    // Library/Caches as a file URL (not Documents, despite the name).
    kit::URL applicationDocumentsDirectory() const;
    // Library.
    std::string applicationUserLibraryDirectory() const;
    // Library/Caches.
    std::string applicationUserCachesDirectory() const;
    // Library/PreferencePanes.
    std::string applicationUserPrefsDirectory() const;

    // ---- The object store (main thread) ----
    // The model of bookmarks and bridges, made once.
    std::shared_ptr<const kit::ManagedObjectModel> managedObjectModel();
    // The coordinator of "Settings.sqlite", made once; it opens the store on first use and, when
    // the file cannot be opened or migrated, moves it aside and starts a fresh one.
    std::shared_ptr<kit::PersistentStoreCoordinator> persistentStoreCoordinator();
    // The one context, made on the first call that finds a usable store; empty until then.
    std::shared_ptr<kit::ManagedObjectContext> managedObjectContext();

  private:
    bool addObjectStore(kit::PersistentStoreCoordinator& coordinator);
    bool appInBackground();

    std::mutex queryMutex_;
    std::function<bool()> appInBackgroundQuery_;

    std::shared_ptr<const kit::ManagedObjectModel> managedObjectModel_;
    std::shared_ptr<kit::PersistentStoreCoordinator> persistentStoreCoordinator_;
    std::shared_ptr<kit::ManagedObjectContext> managedObjectContext_;
};

}  // namespace tavrin
