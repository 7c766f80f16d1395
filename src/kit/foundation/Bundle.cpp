/*
 * Resolves resource names to paths inside one bundle directory and keeps the process-wide main
 * bundle. A lookup asks the overrides first, then probes the disk on each call, so files added
 * later are found. The info dictionary is set only during construction and is read without a lock,
 * while the overrides and the main bundle pointer each have their own mutex.
 */
#include "kit/foundation/Bundle.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "kit/foundation/Log.h"
#include "kit/foundation/PropertyList.h"

#ifndef TAVRIN_BUNDLE_DIR
#define TAVRIN_BUNDLE_DIR ""
#endif

namespace kit {
namespace {

constexpr const char* kBundleName = "Tavrin Browser.app";

// A null `bundle` means that the next Bundle::main() has to build the default one.
struct MainBundle {
    std::mutex mutex;
    std::shared_ptr<Bundle> bundle;
};

MainBundle& mainBundle() {
    static MainBundle instance;
    return instance;
}

// True for directories too, which lets a resource such as "Settings.bundle" be found.
bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string fileName(std::string_view name, std::string_view type) {
    std::string file(name);
    if (!type.empty()) {
        file += '.';
        file += type;
    }
    return file;
}

// Joins the parts as they would appear in a path: "find", "js", "scripts" gives "scripts/find.js",
// and no subdirectory gives "/find.js". The name "home" with type "html" and the name "home.html"
// with no type therefore share one override.
std::string overrideKey(std::string_view name, std::string_view type,
                        std::string_view subdirectory) {
    std::string key(subdirectory);
    key += '/';
    key += fileName(name, type);
    return key;
}

}  // namespace

std::shared_ptr<Bundle> Bundle::main() {
    auto& m = mainBundle();
    std::lock_guard lock(m.mutex);
    // Built under the lock, so that simultaneous first callers share one bundle.
    if (!m.bundle) m.bundle = std::make_shared<Bundle>(defaultMainBundlePath());
    return m.bundle;
}

void Bundle::setMainBundlePath(const std::string& path) {
    // Reads the new bundle's Info.plist before taking the lock. Callers that already hold the old
    // bundle keep it alive and go on using it.
    auto bundle = std::make_shared<Bundle>(path);
    auto& m = mainBundle();
    std::lock_guard lock(m.mutex);
    m.bundle = std::move(bundle);
}

void Bundle::resetMainBundle() {
    auto& m = mainBundle();
    std::lock_guard lock(m.mutex);
    m.bundle.reset();
}

std::string Bundle::defaultMainBundlePath() {
    std::error_code ec;
    // The error_code overload does not throw when the link cannot be read; the build's directory
    // is used then.
    auto executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        std::string beside = (executable.parent_path() / kBundleName).string();
        if (isDirectory(beside)) return beside;
    }
    return TAVRIN_BUNDLE_DIR;
}

std::shared_ptr<Bundle> Bundle::bundleWithPath(const std::string& path) {
    if (!isDirectory(path)) return nullptr;
    return std::make_shared<Bundle>(path);
}

// Trailing slashes go first, so "/a/b//" becomes "/a/b" and joined paths get a single separator;
// the size check keeps "/" whole. `info_` starts as an empty dictionary and stays so unless a
// dictionary is read.
Bundle::Bundle(std::string path) : path_(std::move(path)), info_(Value::dictionary()) {
    while (path_.size() > 1 && path_.back() == '/') path_.pop_back();
    std::string infoPath = path_ + "/Info.plist";
    if (!exists(infoPath)) return;
    auto info = PropertyList::read(infoPath);
    if (!info.ok()) {
        KIT_LOG("cannot read the bundle's %s: %s", infoPath.c_str(),
                info.error().localizedDescription().c_str());
    } else if (!info->isDictionary()) {
        KIT_LOG("the bundle's %s is not a dictionary; ignoring it", infoPath.c_str());
    } else {
        info_ = *info;
    }
}

std::optional<std::string> Bundle::pathForResource(std::string_view name,
                                                   std::string_view type) const {
    return pathForResource(name, type, "");
}

std::optional<std::string> Bundle::pathForResource(std::string_view name, std::string_view type,
                                                   std::string_view subdirectory) const {
    {
        std::lock_guard lock(mutex_);
        auto it = overrides_.find(overrideKey(name, type, subdirectory));
        // An override is returned as it stands, without checking that its file exists.
        if (it != overrides_.end()) return it->second;
    }
    if (name.empty()) return std::nullopt;
    std::string directory = path_;
    if (!subdirectory.empty()) {
        directory += '/';
        directory += subdirectory;
    }
    std::string file = fileName(name, type);
    // The first match wins: an unlocalized file hides one in Base.lproj, which hides one in
    // en.lproj.
    for (const char* localization : {"", "Base.lproj/", "en.lproj/"}) {
        std::string candidate = directory + "/" + localization + file;
        if (exists(candidate)) return candidate;
    }
    return std::nullopt;
}

Value Bundle::objectForInfoDictionaryKey(std::string_view key) const {
    return info_[key];
}

std::optional<std::string> Bundle::bundleIdentifier() const {
    return info_["CFBundleIdentifier"].string();
}

void Bundle::overrideResource(std::string_view name, std::string_view type, std::string path,
                              std::string_view subdirectory) {
    std::lock_guard lock(mutex_);
    overrides_[overrideKey(name, type, subdirectory)] = std::move(path);
}

void Bundle::removeResourceOverrides() {
    std::lock_guard lock(mutex_);
    overrides_.clear();
}

}  // namespace kit
