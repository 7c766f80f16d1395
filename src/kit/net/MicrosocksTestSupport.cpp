#include "kit/net/MicrosocksTestSupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace kit::test {

namespace {

int freePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

bool listening(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

Microsocks::Microsocks(const std::string& hostsFile) {
    port_ = freePort();
    std::string port = std::to_string(port_);
    pid_ = ::fork();
    if (pid_ == 0) {
        int quiet = ::open("/dev/null", O_WRONLY);  // it logs every client
        if (quiet >= 0) {
            ::dup2(quiet, STDOUT_FILENO);
            ::dup2(quiet, STDERR_FILENO);
        }
        if (hostsFile.empty()) {
            ::execl("/usr/bin/microsocks", "microsocks", "-i", "127.0.0.1", "-p", port.c_str(),
                    static_cast<char*>(nullptr));
        } else {
            std::string script = "mount --bind '" + hostsFile +
                                 "' /etc/hosts && exec /usr/bin/microsocks -i 127.0.0.1 -p " + port;
            ::execl("/usr/bin/unshare", "unshare", "--mount", "--propagation", "private", "sh",
                    "-c", script.c_str(), static_cast<char*>(nullptr));
        }
        ::_exit(127);
    }
    for (int i = 0; i < 200 && pid_ > 0; ++i) {
        if (listening(port_)) {
            running_ = true;
            break;
        }
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            break;
        }
        std::this_thread::sleep_for(
            std::chrono::milliseconds(10));  // waiting for a process to bind
    }
}

Microsocks::~Microsocks() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
}

}  // namespace kit::test
