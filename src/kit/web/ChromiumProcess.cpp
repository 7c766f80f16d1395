/*
 * Runs one headless Chromium in a profile directory made for it and takes both down together.
 * Starting follows a fixed order: profiles of dead processes go, a new one is made, the dead proxy
 * port is bound, two pipes are opened, and the spawn uses arguments and an environment built from
 * that profile path and port. When a step from the profile on fails, the half-built object is
 * destroyed, which removes what was made. Each way of ending leads to kill(), which reaps the
 * child, releases the port and deletes the profile, resetting pid_ and profile_ under the mutex so
 * that a repeat finds nothing left to do.
 */
#include "kit/web/ChromiumProcess.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include <nlohmann/json.hpp>

#include "kit/foundation/AtomicFile.h"
#include "kit/foundation/ExitCleanups.h"
#include "kit/foundation/Log.h"
#include "kit/web/DevToolsPipe.h"

extern char** environ;

namespace kit {

namespace {

namespace fs = std::filesystem;

// The directories Chromium would otherwise find in the user's home, each inside the profile.
// (Its temporary directory stays the system's: a socket path inside a deep home would be too long
// for Chromium, and it keeps only its singleton socket there.)
const std::vector<std::pair<std::string, std::string>>& privateDirectories() {
    // Each pair is a variable and a path relative to the profile. Both childEnvironment() and
    // makeProfile() read this table, so a new entry is exported and created without further
    // changes.
    static const std::vector<std::pair<std::string, std::string>> directories = {
        {"HOME", "home"},
        {"XDG_CONFIG_HOME", "home/.config"},
        {"XDG_CACHE_HOME", "home/.cache"},
        {"XDG_DATA_HOME", "home/.local/share"},
        {"BREAKPAD_DUMP_LOCATION", "crash"},
    };
    return directories;
}

// The child's environment: the app's, with every directory of privateDirectories() moved into
// the profile.
std::vector<std::string> childEnvironment(const std::string& profile) {
    // The app's own values are dropped before the new ones are appended. Otherwise a name would
    // appear twice and which one Chromium reads would be left to its lookup.
    std::vector<std::string> environment;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        bool replaced = false;
        for (const auto& [name, path] : privateDirectories()) {
            // The '=' test keeps longer names apart: for HOME, "HOME=/root" matches, but
            // "HOMEPAGE=x" has 'P' at index 4 and is passed on. The size test comes first so that
            // this index exists.
            if (text.size() > name.size() && text.substr(0, name.size()) == name &&
                text[name.size()] == '=') {
                replaced = true;
            }
        }
        if (!replaced) environment.emplace_back(text);
    }
    for (const auto& [name, path] : privateDirectories())
        environment.push_back(name + "=" + profile + "/" + path);
    return environment;
}

// The pointers lead into the strings themselves, so `strings` must stay alive and unchanged until
// the spawn has returned. The closing null ends the list, as argv and envp require.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (auto& s : strings) result.push_back(s.data());
    result.push_back(nullptr);
    return result;
}

// Signal 0 delivers nothing and only checks for existence. Just ESRCH counts as gone: EPERM means
// the process lives under another user. Zero and negative ids are caught first because kill()
// would take them for process groups.
bool processIsGone(pid_t pid) {
    return pid <= 0 || (::kill(pid, 0) != 0 && errno == ESRCH);
}

}  // namespace

// A setting that is given but not executable ends the search with nullopt; neither the fixed path
// nor PATH is then tried.
std::optional<std::string> ChromiumProcess::findExecutable(const std::string& setting) {
    auto executable = [](const std::string& path) {
        return !path.empty() && ::access(path.c_str(), X_OK) == 0;
    };
    if (!setting.empty()) {
        if (executable(setting)) return setting;
        return std::nullopt;
    }
    if (executable("/usr/lib/chromium/chromium")) return std::string("/usr/lib/chromium/chromium");
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    std::size_t start = 0;
    // With "/a:/b" the passes take "/a" (start 0, end 2) and "/b" (start 3, end 5), and start 6
    // ends the loop. An empty entry, which a shell reads as the current directory, is skipped.
    while (start <= dirs.size()) {
        auto end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        if (!dir.empty() && executable(dir + "/chromium")) return dir + "/chromium";
        start = end + 1;
    }
    return std::nullopt;
}

std::vector<std::string> ChromiumProcess::arguments(const std::string& profileDirectory,
                                                    int deadProxyPort) {
    std::vector<std::string> args = {
        "--headless=new",
        "--remote-debugging-pipe",
        "--disable-gpu",
        "--no-first-run",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        "--disable-quic",
        "--disable-default-apps",
        "--disable-extensions",
        "--no-default-browser-check",
        "--metrics-recording-only",
        "--disable-domain-reliability",
        "--no-pings",
        "--disable-breakpad",
        "--disable-crash-reporter",
        "--crash-dumps-dir=" + profileDirectory + "/crash",
        "--disable-client-side-phishing-detection",
        "--user-data-dir=" + profileDirectory,
        "--proxy-server=socks5://127.0.0.1:" + std::to_string(deadProxyPort),
        "--proxy-bypass-list=<-loopback>",
        "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
        "--force-webrtc-ip-handling-policy=disable_non_proxied_udp",
        "--disable-features=BackForwardCache,MediaRouter,OptimizationHints,Translate,"
        "AutofillServerCommunication,"
        "DialMediaRouteProvider,InterestFeedContentSuggestions,"
        "CertificateTransparencyComponentUpdater",
    };
    // The renderer sandbox cannot start as root; only then is it switched off.
    if (::geteuid() == 0) args.push_back("--no-sandbox");
    return args;
}

void ChromiumProcess::removeLeftProfiles(const std::string& directory) {
    std::error_code ec;
    const std::string prefix = ProfilePrefix;
    // With the error code given, a missing directory yields an empty loop, so the very first start
    // passes through here before makeProfile() creates it.
    for (const auto& entry : fs::directory_iterator(directory, ec)) {
        std::string name = entry.path().filename().string();
        bool left = false;
        if (name.rfind(prefix, 0) == 0) {
            // chromium-profile-<pid>-XXXXXX: left when its process is gone
            pid_t owner = static_cast<pid_t>(std::atol(name.c_str() + prefix.size()));
            // The number is the app's process id, not Chromium's: "chromium-profile-4242-Ab12Cd"
            // gives 4242, as atol stops at the dash. Profiles with our own id stay, since another
            // Chromium of this app may be using them.
            left = owner != ::getpid() && processIsGone(owner);
        } else if (name.rfind("chromium-", 0) == 0 && name.size() == 15) {
            // The length 15 is 9 for "chromium-" plus 6 random characters. Such a name holds no
            // process id, so there is no owner to check.
            left = true;  // the profiles of earlier versions (chromium-XXXXXX)
        }
        if (!left || !entry.is_directory(ec)) continue;
        std::error_code removed;
        // A failure here is only logged and does not stop the start.
        fs::remove_all(entry.path(), removed);
        if (removed) {
            KIT_LOG("cannot remove Chromium's left profile %s: %s", entry.path().c_str(),
                    removed.message().c_str());
        }
    }
}

bool ChromiumProcess::makeProfile(const std::string& directory, std::string& error) {
    std::error_code ec;
    fs::create_directories(directory, ec);
    if (ec) {
        error = "cannot make " + directory + ": " + ec.message();
        return false;
    }
    std::string pattern = directory + "/" + ProfilePrefix + std::to_string(::getpid()) + "-XXXXXX";
    // mkdtemp writes the final name over the X's, so it needs a writable, null-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data())) {
        error = "cannot make a profile directory in " + directory + ": " + std::strerror(errno);
        return false;
    }
    // Set before the next step that can fail, because removeProfile() finds the directory through
    // this member alone.
    profile_ = buffer.data();
    // "Default" must exist before the preferences are written into it. "crash" comes up again in
    // the table below, which does no harm: create_directories reports no error for a directory
    // that is already there.
    for (const auto& sub : {std::string("Default"), std::string("crash")}) {
        fs::create_directories(profile_ + "/" + sub, ec);
        if (ec) {
            error = "cannot make " + profile_ + "/" + sub + ": " + ec.message();
            return false;
        }
    }
    for (const auto& [name, path] : privateDirectories()) {
        fs::create_directories(profile_ + "/" + path, ec);
        if (ec) {
            error = "cannot make " + profile_ + "/" + path + ": " + ec.message();
            return false;
        }
    }
    nlohmann::json preferences = {{"net", {{"network_prediction_options", 2}}},
                                  {"webrtc", {{"ip_handling_policy", "disable_non_proxied_udp"}}}};
    // A returned value is the error; an empty one means the file was written.
    if (auto failed =
            AtomicFile::write(profile_ + "/Default/Preferences", preferences.dump(), 0600)) {
        error = "cannot write Chromium's preferences in " + profile_ + ": " +
                failed->localizedDescription();
        return false;
    }
    return true;
}

Result<std::unique_ptr<ChromiumProcess>> ChromiumProcess::start(
    const std::string& executable, const std::string& directory,
    std::unique_ptr<DevToolsPipe>& pipe) {
    auto fail = [](const std::string& reason) {
        return Error::withDescription("ChromiumBrowser", 1, reason);
    };
    removeLeftProfiles(directory);
    auto process = std::make_unique<ChromiumProcess>(Passkey{});
    std::string error;
    // from here on the destructor removes whatever of the profile was made
    if (!process->makeProfile(directory, error)) return fail(error);

    // A bound port that never listens: whatever Chromium tries to send by itself is refused.
    process->deadProxy_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // The port stays 0, so the kernel picks a free one; getsockname then reads the choice back
    // into the same structure.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (!process->deadProxy_ ||
        ::bind(process->deadProxy_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) !=
            0 ||
        ::getsockname(process->deadProxy_.get(), reinterpret_cast<sockaddr*>(&address), &length) !=
            0) {
        return fail(std::string("cannot reserve a port on 127.0.0.1: ") + std::strerror(errno));
    }
    int deadPort = ntohs(address.sin_port);

    int toChild[2], fromChild[2];
    if (::pipe2(toChild, O_CLOEXEC) != 0)
        return fail(std::string("cannot make the DevTools pipe: ") + std::strerror(errno));
    // Each pair gets its owners at once, so that every later return closes it.
    UniqueFd toChildRead(toChild[0]), toChildWrite(toChild[1]);
    if (::pipe2(fromChild, O_CLOEXEC) != 0)
        return fail(std::string("cannot make the DevTools pipe: ") + std::strerror(errno));
    UniqueFd fromChildRead(fromChild[0]), fromChildWrite(fromChild[1]);
    // The child's ends move above 4 so that placing them on 3 and 4 never collides.
    UniqueFd childRead(::fcntl(toChildRead.get(), F_DUPFD_CLOEXEC, 10));
    // Were this end on 3, putting childRead on 3 would overwrite it before it reached 4.
    UniqueFd childWrite(::fcntl(fromChildWrite.get(), F_DUPFD_CLOEXEC, 10));
    if (!childRead || !childWrite)
        return fail(std::string("cannot place the DevTools pipe: ") + std::strerror(errno));
    // The duplicates close when start() returns. A write end left open in the app would keep its
    // reader from seeing end of file once Chromium exits.
    toChildRead.reset();
    fromChildWrite.reset();

    std::vector<std::string> args = arguments(process->profile_, deadPort);
    // Inserted before pointers() is called, as it moves the strings.
    args.insert(args.begin(), executable);
    auto argv = pointers(args);
    auto environment = childEnvironment(process->profile_);
    auto envp = pointers(environment);
    std::string logPath = process->logPath();

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0600);
    // File actions run in the order added, so descriptor 1 must already be the log when 2 is
    // copied from it.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_adddup2(&actions, childRead.get(), 3);
    posix_spawn_file_actions_adddup2(&actions, childWrite.get(), 4);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 means a new group numbered like the child, which is what lets kill() address it as
    // -pid_.
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    int spawned =
        ::posix_spawn(&pid, executable.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error number and does not report through errno.
    if (spawned != 0) return fail("cannot start " + executable + ": " + std::strerror(spawned));
    process->pid_ = pid;
    ChromiumProcess* raw = process.get();
    // The raw pointer stays valid when the unique_ptr is moved; the destructor withdraws the
    // clean-up before the object goes.
    process->exitCleanup_ = addExitCleanup([raw] { raw->kill(); });
    pipe = std::make_unique<DevToolsPipe>(std::move(toChildWrite), std::move(fromChildRead));
    return process;
}

ChromiumProcess::~ChromiumProcess() {
    if (exitCleanup_) removeExitCleanup(exitCleanup_);
    kill();
}

std::string ChromiumProcess::logTail() const {
    std::ifstream in(logPath(), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    constexpr std::size_t kTail = 1500;
    // Counts bytes, so the first line may be cut: a 4000-byte log is returned from byte 2500. An
    // unreadable log gives an empty string.
    return text.size() > kTail ? text.substr(text.size() - kTail) : text;
}

void ChromiumProcess::finish(double seconds) {
    pid_t pid;
    {
        std::lock_guard lock(mutex_);
        // Copied so that the wait below runs without the lock and kill() can get in from another
        // thread. If that reaps the child first, waitpid returns -1 and the loop ends.
        pid = pid_;
    }
    if (pid > 0) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        int status = 0;
        // Chromium quits when its channel closes; this waits for the child, not for time.
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // Needed after a clean quit too, since the profile is still there and helpers may remain in
    // the group.
    kill();
}

void ChromiumProcess::kill() {
    std::lock_guard lock(mutex_);
    if (pid_ > 0) {
        // the whole group: the browser and the helpers it started
        ::kill(-pid_, SIGKILL);
        ::kill(pid_, SIGKILL);
        int status = 0;
        // Waits until the child is really dead, so it can no longer write into the profile being
        // deleted. Only an interrupted wait is retried; any other error ends the loop.
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }
    // Released after the child is reaped: while it is bound, no other program can take the port
    // and answer Chromium.
    deadProxy_.reset();
    removeProfile();
}

void ChromiumProcess::removeProfile() {
    if (profile_.empty()) return;
    std::error_code ec;
    // Chromium keeps its singleton socket in a directory of the system's temporary directory and
    // removes it when it quits by itself; a killed one leaves it, so it goes with the profile.
    auto socket = fs::read_symlink(fs::path(profile_) / "SingletonSocket", ec);
    // The link has to be read before the profile goes, as it lies inside. The name check limits
    // the deletion to a directory such as /tmp/org.chromium.Chromium.Ab12Cd, wherever the link
    // points.
    if (!ec && socket.parent_path().filename().string().rfind("org.chromium.Chromium.", 0) == 0)
        fs::remove_all(socket.parent_path(), ec);
    fs::remove_all(profile_, ec);
    if (ec)
        KIT_LOG("cannot remove Chromium's profile %s: %s", profile_.c_str(), ec.message().c_str());
    // Cleared even when the removal failed, so this object tries only once; removeLeftProfiles()
    // can pick the directory up after the app has ended.
    profile_.clear();
}

}  // namespace kit
