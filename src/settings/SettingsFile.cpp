#include "settings/SettingsFile.h"

#include <sys/stat.h>

#include <mutex>
#include <utility>

#include "kit/foundation/NoDestructor.h"
#include "kit/foundation/Sandbox.h"
#include "settings/BrowserSettings.h"

namespace tavrin {

namespace {

// What tells one state of the file from another without reading it.
struct FileIdentity {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    static FileIdentity of(const std::string& path) {
        FileIdentity identity;
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) return identity;
        identity.exists = true;
        identity.device = st.st_dev;
        identity.inode = st.st_ino;
        identity.size = st.st_size;
        identity.modified = st.st_mtim;
        identity.changed = st.st_ctim;
        return identity;
    }

    bool operator==(const FileIdentity& other) const {
        if (exists != other.exists) return false;
        if (!exists) return true;
        return device == other.device && inode == other.inode && size == other.size &&
               modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec &&
               changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
    }
};

struct State {
    // Serialises the reads and writes that publish, so that a snapshot is never paired with the
    // identity of a later write.
    std::mutex publishing;
    // Guards the three fields below; held only to copy or replace them.
    std::mutex snapshotMutex;
    std::string path;
    FileIdentity identity;
    SettingsFile::Snapshot snapshot;

    std::mutex queryMutex;
    std::function<bool()> appInBackground;
};

State& state() {
    static kit::NoDestructor<State> instance;
    return *instance;
}

bool appInBackground() {
    std::function<bool()> query;
    {
        auto& s = state();
        std::lock_guard lock(s.queryMutex);
        query = s.appInBackground;
    }
    return query && query();
}

// Called with `publishing` held, after the file at `path` was read or written as `settings`.
SettingsFile::Snapshot publish(const std::string& path, kit::Value settings) {
    auto snapshot = std::make_shared<const kit::Value>(std::move(settings));
    FileIdentity identity = FileIdentity::of(path);
    auto& s = state();
    std::lock_guard lock(s.snapshotMutex);
    s.path = path;
    s.identity = identity;
    s.snapshot = snapshot;
    return snapshot;
}

}  // namespace

std::string SettingsFile::path() {
    return kit::Sandbox::cachesDirectory() + "/" + BrowserSettings::kFileName;
}

kit::Value SettingsFile::read() {
    auto& s = state();
    std::lock_guard lock(s.publishing);
    const std::string file = path();
    kit::Value settings = BrowserSettings::read(file, appInBackground());
    publish(file, settings);
    return settings;
}

bool SettingsFile::save(const kit::Value& settings) {
    auto& s = state();
    std::lock_guard lock(s.publishing);
    const std::string file = path();
    if (!BrowserSettings::save(settings, file)) return false;
    publish(file, settings);
    return true;
}

SettingsFile::Snapshot SettingsFile::current() {
    auto& s = state();
    const std::string file = path();
    const FileIdentity identity = FileIdentity::of(file);
    {
        std::lock_guard lock(s.snapshotMutex);
        if (s.snapshot && s.path == file && s.identity == identity) return s.snapshot;
    }
    std::lock_guard lock(s.publishing);
    return publish(file, BrowserSettings::read(file, appInBackground()));
}

void SettingsFile::setAppInBackgroundQuery(std::function<bool()> query) {
    auto& s = state();
    std::lock_guard lock(s.queryMutex);
    s.appInBackground = std::move(query);
}

}  // namespace tavrin
