#pragma once

// Debian's microsocks as a child process on 127.0.0.1, for tests and the benchmark. With
// `hostsFile` it runs in a mount namespace of its own whose /etc/hosts is that file, so names it
// maps resolve on the SOCKS side only, never in the test's process. Stopped with its owner.

#include <sys/types.h>

#include <string>

namespace kit::test {

class Microsocks {
  public:
    // Starts microsocks on a free port; isRunning() says whether it listens.
    explicit Microsocks(const std::string& hostsFile = {});
    ~Microsocks();
    Microsocks(const Microsocks&) = delete;
    Microsocks& operator=(const Microsocks&) = delete;

    int port() const { return port_; }
    bool isRunning() const { return running_; }

  private:
    pid_t pid_ = -1;
    int port_ = 0;
    bool running_ = false;
};

}  // namespace kit::test
