#include "kit/net/LoopbackClientTestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace kit::test {

UniqueFd connectTo(const std::string& address, int port) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(std::uint16_t(port));
    ::inet_pton(AF_INET, address.c_str(), &to.sin_addr);
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&to), sizeof(to)) != 0) return UniqueFd();
    return fd;
}

bool sendText(int fd, const std::string& text) {
    return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == ssize_t(text.size());
}

std::string readUntil(int fd, const std::string& marker, int count) {
    std::string got;
    auto seen = [&] {
        int n = 0;
        for (auto at = got.find(marker); at != std::string::npos; at = got.find(marker, at + 1)) ++n;
        return n >= count;
    };
    char buffer[16 * 1024];
    while (!seen()) {
        ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
        if (n <= 0) break;
        got.append(buffer, std::size_t(n));
    }
    return got;
}

std::string readToEnd(int fd) { return readUntil(fd, std::string("\0never\0", 7)); }

std::string exchange(int port, const std::string& request) {
    UniqueFd fd = connectTo("127.0.0.1", port);
    if (!fd || !sendText(fd.get(), request)) return {};
    return readToEnd(fd.get());
}

}  // namespace kit::test
