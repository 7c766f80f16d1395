#pragma once

// A fake of an outside service (tools/fakes/*.py) as a child process, for tests: it serves on
// 127.0.0.1, logs every request as JSON lines, and ends when its standard input closes, which
// the destructor does. The fake prints its port first and then one line per logged request;
// `waitForRequests` runs the calling thread's run loop until that many were announced.

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/foundation/UniqueFd.h"
#include "kit/foundation/Value.h"

namespace kit {
class FdSource;
}

namespace tavrin::test {

class FakeService {
  public:
    // Starts `python3 tools/fakes/<script> --log <logPath> <arguments...>`.
    FakeService(const std::string& script, const std::string& logPath,
                const std::vector<std::string>& arguments);
    ~FakeService();
    FakeService(const FakeService&) = delete;
    FakeService& operator=(const FakeService&) = delete;

    bool isRunning() const { return port_ > 0; }
    // Why it did not start; empty while it runs.
    const std::string& failure() const { return failure_; }
    int port() const { return port_; }

    // Runs the current run loop until `count` requests were announced in all (at most 30 s of
    // real time); answers whether they were.
    bool waitForRequests(std::size_t count);
    // The log's entries, in order (method, path, query, headers, peer).
    std::vector<kit::Value> loggedRequests() const;
    // Writes `line` and a line feed to the fake's standard input; false when that fails.
    bool writeLine(const std::string& line);
    // Runs the current run loop until the fake printed a line (other than a request line) that
    // begins with `prefix` (at most 30 s of real time); answers whether it did.
    bool waitForAnnouncement(const std::string& prefix);
    // The lines other than request lines printed so far.
    const std::vector<std::string>& announcements() const { return announcements_; }

  private:
    void readAnnouncements();
    bool runUntil(const std::function<bool()>& done);

    std::string logPath_;
    pid_t pid_ = -1;
    kit::UniqueFd input_;
    kit::UniqueFd output_;
    std::string pending_;
    std::size_t announced_ = 0;
    std::vector<std::string> announcements_;
    int port_ = 0;
    std::string failure_;
    std::shared_ptr<kit::FdSource> watch_;
};

}  // namespace tavrin::test
