#include "browser/FakeServiceTestSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "kit/foundation/FdSource.h"
#include "kit/foundation/JSON.h"
#include "kit/foundation/RunLoop.h"

namespace tavrin::test {
namespace {

// How long a fake may take to print its port on a loaded machine.
constexpr int kStartLimitMilliseconds = 30000;

}  // namespace

FakeService::FakeService(const std::string& script, const std::string& logPath,
                         const std::vector<std::string>& arguments)
    : logPath_(logPath) {
    int in[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) {
        failure_ = "no pipe for the fake's input";
        return;
    }
    kit::UniqueFd inRead(in[0]);
    input_ = kit::UniqueFd(in[1]);
    if (::pipe2(out, O_CLOEXEC) != 0) {
        failure_ = "no pipe for the fake's output";
        return;
    }
    output_ = kit::UniqueFd(out[0]);
    kit::UniqueFd outWrite(out[1]);

    const std::string path = std::string(TAVRIN_SOURCE_DIR) + "/tools/fakes/" + script;
    std::vector<std::string> words = {"python3", path, "--log", logPath};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    pid_ = ::fork();
    if (pid_ < 0) {
        failure_ = "fork failed";
        return;
    }
    if (pid_ == 0) {
        ::dup2(inRead.get(), STDIN_FILENO);
        ::dup2(outWrite.get(), STDOUT_FILENO);
        ::execv("/usr/bin/python3", argv.data());
        ::_exit(127);
    }
    outWrite.reset();
    inRead.reset();

    // The first line is the port.
    while (pending_.find('\n') == std::string::npos) {
        pollfd p{output_.get(), POLLIN, 0};
        if (::poll(&p, 1, kStartLimitMilliseconds) <= 0) {
            failure_ = "the fake printed no port";
            return;
        }
        char buffer[256];
        ssize_t n = ::read(output_.get(), buffer, sizeof buffer);
        if (n <= 0) {
            failure_ = "the fake ended before printing its port (see its error output)";
            return;
        }
        pending_.append(buffer, static_cast<std::size_t>(n));
    }
    const std::size_t end = pending_.find('\n');
    port_ = std::atoi(pending_.substr(0, end).c_str());
    pending_.erase(0, end + 1);
    if (port_ <= 0) failure_ = "the fake printed no port";
    ::fcntl(output_.get(), F_SETFL, ::fcntl(output_.get(), F_GETFL) | O_NONBLOCK);
}

FakeService::~FakeService() {
    watch_.reset();
    input_.reset();  // the end of its input ends the fake
    if (pid_ > 0) {
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

void FakeService::readAnnouncements() {
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(output_.get(), buffer, sizeof buffer)) > 0) {
        pending_.append(buffer, static_cast<std::size_t>(n));
    }
    std::size_t end;
    while ((end = pending_.find('\n')) != std::string::npos) {
        if (pending_.compare(0, 8, "request ") == 0) {
            ++announced_;
        } else {
            announcements_.push_back(pending_.substr(0, end));
        }
        pending_.erase(0, end + 1);
    }
}

bool FakeService::runUntil(const std::function<bool()>& done) {
    if (!output_) return false;
    readAnnouncements();
    watch_ = kit::RunLoop::current()->addSource(
        output_.get(), kit::FdEvents::Readable,
        [this](kit::FdSource&, kit::FdEvents) { readAnnouncements(); });
    const bool seen = kit::RunLoop::current()->runUntil(done, 30);
    watch_.reset();
    return seen;
}

bool FakeService::waitForRequests(std::size_t count) {
    return runUntil([&] { return announced_ >= count; });
}

bool FakeService::waitForAnnouncement(const std::string& prefix) {
    return runUntil([&] {
        for (const auto& line : announcements_) {
            if (line.compare(0, prefix.size(), prefix) == 0) return true;
        }
        return false;
    });
}

bool FakeService::writeLine(const std::string& line) {
    if (!input_) return false;
    const std::string text = line + "\n";
    return ::write(input_.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

std::vector<kit::Value> FakeService::loggedRequests() const {
    std::vector<kit::Value> entries;
    std::ifstream log(logPath_);
    std::string line;
    while (std::getline(log, line)) {
        auto entry = kit::JSON::parse(line);
        if (entry.ok()) entries.push_back(*entry);
    }
    return entries;
}

}  // namespace tavrin::test
