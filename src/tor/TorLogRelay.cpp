/*
 * Moves the process's standard output onto a pipe, where one reader thread splits it into lines,
 * folds them and writes them to standard error. `flush` and `stop` reach that thread through the
 * same pipe, with marker lines, so a marker is read after what was written before it. `mutex_`
 * guards the flags, the tickets and the folder; it is not held while a marker is written or the
 * reader is joined, since the reader needs it to make progress.
 */
#include "tor/TorLogRelay.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "kit/foundation/WorkerThreads.h"

namespace tavrin {

namespace {

// Lines of the relay's own, told from anything a program logs by their first character.
constexpr char kMarker = '\x1e';
const std::string kFlushMarker = std::string(1, kMarker) + "flush ";
const std::string kStopMarker = std::string(1, kMarker) + "stop";

// A write may take only part of the text, so the loop goes on from `done`; an interrupting signal
// is not a failure.
bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

TorLogRelay& TorLogRelay::shared() {
    static TorLogRelay relay;
    return relay;
}

TorLogRelay::~TorLogRelay() {
    stop();
}

bool TorLogRelay::start(std::string* error) {
    {
        std::lock_guard lock(mutex_);
        if (started_) return true;
        auto fail = [&](const char* what) {
            if (error) *error = std::string(what) + ": " + std::strerror(errno);
            return false;
        };
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) return fail("cannot make the pipe for tor's log");
        // Held in locals until `dup2` has succeeded, so a failure leaves the members as they were.
        kit::UniqueFd read(ends[0]);
        kit::UniqueFd write(ends[1]);
        kit::UniqueFd previous(::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0));
        if (!previous) return fail("cannot keep standard output");
        // Standard output is inherited by child processes, unlike the relay's own ends. What is
        // written before the reader runs waits in the pipe.
        if (::dup2(write.get(), STDOUT_FILENO) < 0) {
            return fail("cannot point standard output at tor's log");
        }
        read_ = std::move(read);
        write_ = std::move(write);
        previousOutput_ = std::move(previous);
        // `started_` stays true after `stop`, so a relay that has ended is not started again,
        // whereas `running_` follows the reader.
        started_ = true;
        running_ = true;
        reader_ = std::thread([this] { run(); });
    }
    kit::addWorkerShutdown("tor log relay", [this] { stop(); });
    return true;
}

bool TorLogRelay::isStarted() const {
    std::lock_guard lock(mutex_);
    return started_;
}

void TorLogRelay::flush() {
    std::uint64_t ticket = 0;
    {
        std::lock_guard lock(mutex_);
        if (!running_) return;
        ticket = ++flushesAsked_;
    }
    // Not under the lock: the reader takes it for every line, and a full pipe waits for it.
    if (!writeAll(write_.get(), kFlushMarker + std::to_string(ticket) + "\n")) return;
    std::unique_lock lock(mutex_);
    // The reader's end wakes the waiters too, so a flush does not hang on a marker that is no
    // longer read.
    flushed_.wait(lock, [&] { return flushesDone_ >= ticket || !running_; });
}

std::vector<std::string> TorLogRelay::problems() const {
    std::lock_guard lock(mutex_);
    const auto& problems = folder_.problems();
    return {problems.begin(), problems.end()};
}

// The relay's own `write_` keeps the pipe open, so the loop cannot count on an end of input and
// has the stop marker to end it.
void TorLogRelay::run() {
    std::string buffer;
    char chunk[4096];
    for (;;) {
        ssize_t n = ::read(read_.get(), chunk, sizeof(chunk));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        buffer.append(chunk, static_cast<std::size_t>(n));
        std::size_t start = 0;
        for (std::size_t end; (end = buffer.find('\n', start)) != std::string::npos;
             start = end + 1) {
            std::string line = buffer.substr(start, end - start);
            if (line == kStopMarker) {
                std::lock_guard lock(mutex_);
                output(folder_.finish());
                running_ = false;
                flushed_.notify_all();
                return;
            }
            handleLine(line);
        }
        // A read can end in the middle of a line; that part stays in `buffer` until its newline
        // arrives.
        buffer.erase(0, start);
    }
    std::lock_guard lock(mutex_);
    output(folder_.finish());
    running_ = false;
    flushed_.notify_all();
}

void TorLogRelay::handleLine(const std::string& line) {
    std::lock_guard lock(mutex_);
    if (line.rfind(kFlushMarker, 0) == 0) {
        flushesDone_ = std::stoull(line.substr(kFlushMarker.size()));
        flushed_.notify_all();
        return;
    }
    output(folder_.add(line));
}

void TorLogRelay::output(const std::vector<std::string>& lines) const {
    for (const auto& line : lines) writeAll(STDERR_FILENO, line + "\n");
}

// Can run from the worker shutdown and again from the destructor: by then `running_` is false and
// the thread no longer joinable, so no second marker is sent.
void TorLogRelay::stop() {
    bool running = false;
    {
        std::lock_guard lock(mutex_);
        running = running_;
        // From here on, writes to standard output go where they went before the relay.
        if (previousOutput_) ::dup2(previousOutput_.get(), STDOUT_FILENO);
    }
    // Sent once standard output is back, so what this process wrote to the pipe earlier is read
    // first.
    if (running) writeAll(write_.get(), kStopMarker + "\n");
    if (reader_.joinable()) reader_.join();
}

}  // namespace tavrin
