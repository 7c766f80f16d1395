#pragma once

// The one owner of a file descriptor: closes it when it goes, moves but never copies. Every
// descriptor the kit and the app open (pipes, sockets, files, the Chromium channel) is held by one
// of these, so a descriptor is closed exactly once on every path, errors included.

#include <unistd.h>

#include <utility>

namespace kit {

class UniqueFd {
  public:
    // Owns `fd` (a negative value owns nothing).
    explicit UniqueFd(int fd = -1) noexcept : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }

    // The descriptor, still owned (-1 for none).
    int get() const noexcept { return fd_; }
    // True when a descriptor is owned.
    bool valid() const noexcept { return fd_ >= 0; }
    explicit operator bool() const noexcept { return valid(); }
    // Closes the owned descriptor, then owns `fd`.
    void reset(int fd = -1) noexcept {
        if (fd_ >= 0 && fd_ != fd) ::close(fd_);
        fd_ = fd;
    }
    // Gives the descriptor up without closing it.
    int release() noexcept { return std::exchange(fd_, -1); }

  private:
    int fd_;
};

}  // namespace kit
