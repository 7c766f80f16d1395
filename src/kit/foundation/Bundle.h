#pragma once

// The app bundle: the directory of every resource the code opens by name.
//
// `Bundle::main()` is "Tavrin Browser.app", assembled from resources/ at build time: the one
// beside the executable when there is one, else the build's own (TAVRIN_BUNDLE_DIR); the
// launcher or a test may point it elsewhere with `setMainBundlePath`. The bundle is flat, so its
// resource path is the bundle path. `pathForResource` finds a file or directory by name and type,
// optionally in a subdirectory, also looking in the Base and English localization folders; the
// info dictionary is read once from "Info.plist". Tests can override single resources. Any thread.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "kit/foundation/Value.h"

namespace kit {

class Bundle {
  public:
    // The app bundle.
    static std::shared_ptr<Bundle> main();
    // Makes the bundle at `path` the main bundle from now on (the launcher, tests).
    static void setMainBundlePath(const std::string& path);
    // Restores the default main bundle (for tests).
    static void resetMainBundle();
    // Where the main bundle is by default: beside the executable, else the build's bundle.
    static std::string defaultMainBundlePath();
    // The bundle at `path`; nil when it is not a directory.
    static std::shared_ptr<Bundle> bundleWithPath(const std::string& path);

    // Reads the bundle at `path` (its Info.plist, if any).
    explicit Bundle(std::string path);

    // The bundle's directory.
    const std::string& bundlePath() const { return path_; }
    // The directory of its resources (the bundle's directory: bundles here are flat).
    const std::string& resourcePath() const { return path_; }
    // The path of the resource `name` with extension `type` ("" when the name is the whole
    // file name); nil when the bundle has none.
    std::optional<std::string> pathForResource(std::string_view name, std::string_view type) const;
    // The same, inside the bundle's `subdirectory`.
    std::optional<std::string> pathForResource(std::string_view name, std::string_view type,
                                               std::string_view subdirectory) const;

    // The contents of Info.plist (an empty dictionary when it is missing or unreadable).
    const Value& infoDictionary() const { return info_; }
    // One key of the info dictionary; null when absent.
    Value objectForInfoDictionaryKey(std::string_view key) const;
    // "CFBundleIdentifier" of the info dictionary; nil when absent.
    std::optional<std::string> bundleIdentifier() const;

    // Makes pathForResource(name, type[, subdirectory]) answer `path` (for tests).
    void overrideResource(std::string_view name, std::string_view type, std::string path,
                          std::string_view subdirectory = "");
    // Drops every override.
    void removeResourceOverrides();

  private:
    std::string path_;
    Value info_;
    mutable std::mutex mutex_;
    std::map<std::string, std::string, std::less<>> overrides_;
};

}  // namespace kit
