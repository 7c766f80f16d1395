#pragma once

// A control port that speaks as tor does, for the tests of the control client and of the app
// that drives it: it listens on 127.0.0.1 on its own thread, proves itself with the SAFECOOKIE
// exchange against the cookie that the fake tor thread wrote, answers the bootstrap and
// relay-connection queries as the test sets them, and records every command. Tests only.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kit/foundation/Data.h"
#include "kit/foundation/RunLoop.h"
#include "tor/HexTestSupport.h"
#include "tor/TorSafeCookie.h"
#include "tor/TorWrapper.h"

namespace tavrin::test {

// Runs the main loop until `predicate` holds; it may depend on the fake port's thread, which
// does not wake the loop, so the loop looks again every hundredth of a second. False when it
// still does not hold after a long while (a failure, not a timing).
inline bool runMainLoopUntil(const std::function<bool()>& predicate) {
    auto loop = kit::RunLoop::main();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        loop->runOnce(0.01);
    }
    return true;
}

inline std::optional<std::string> fromHex(const std::string& hex) {
    auto data = kit::Data::fromHex(hex);
    if (!data) return std::nullopt;
    return data->toString();
}

inline std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

inline std::string bootstrapReply(int progress) {
    return "250-status/bootstrap-phase=NOTICE BOOTSTRAP PROGRESS=" + std::to_string(progress) +
           " TAG=handshake SUMMARY=\"Handshaking with a relay\"\r\n250 OK\r\n";
}

inline const std::string kHealthyOrconn =
    "250+orconn-status=\r\n$0123456789ABCDEF0123456789ABCDEF01234567~auth0 CONNECTED\r\n"
    "$89ABCDEF0123456789ABCDEF0123456789ABCDEF~auth1 LAUNCHED\r\n.\r\n250 OK\r\n";

// A control port that speaks as tor does, for one controller at a time, on its own thread.
// Commands are recorded as received (without the line end).
class FakeControlPort {
  public:
    enum class OrconnMode { healthy, silent, notOk, unrecognized, splitHealthy };

    explicit FakeControlPort(std::uint16_t port) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int on = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(listener_, 8) != 0) {
            ADD_FAILURE() << "cannot listen on 127.0.0.1:" << port;
        }
        thread_ = std::thread([this] { serve(); });
    }

    ~FakeControlPort() {
        stopping_ = true;
        thread_.join();
        ::close(listener_);
    }

    std::vector<std::string> commands() const {
        std::lock_guard lock(mutex_);
        return commands_;
    }
    std::size_t count(const std::string& command) const {
        auto all = commands();
        return static_cast<std::size_t>(std::count(all.begin(), all.end(), command));
    }
    // Commands that start with `prefix`.
    std::size_t countPrefix(const std::string& prefix) const {
        auto all = commands();
        return static_cast<std::size_t>(std::count_if(
            all.begin(), all.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
    }
    void clearCommands() {
        std::lock_guard lock(mutex_);
        commands_.clear();
    }
    int connections() const { return connections_; }

    void setProgress(int progress) { progress_ = progress; }
    void setOrconnMode(OrconnMode mode) { orconnMode_ = mode; }
    // The next `count` AUTHENTICATE commands are refused (and the connection closed).
    void refuseAuthentications(int count) { refusals_ = count; }
    // Answers the challenge with a hash made from another cookie: a peer that is not our tor.
    void setImpostor(bool impostor) { impostor_ = impostor; }
    // Sends `text` unasked on the current connection.
    void sendUnasked(const std::string& text) {
        std::lock_guard lock(mutex_);
        pendingUnasked_ += text;
    }
    bool unaskedDelivered() const {
        std::lock_guard lock(mutex_);
        return pendingUnasked_.empty();
    }
    // The bytes sent on the current connection so far.
    std::size_t bytesSent() const { return bytesSent_; }
    // True while the second half of a split answer waits for `releaseHeldBack`.
    bool holdsBack() const {
        std::lock_guard lock(mutex_);
        return !heldBack_.empty();
    }
    // Sends the held-back rest of a split answer.
    void releaseHeldBack() {
        std::lock_guard lock(mutex_);
        pendingUnasked_ += heldBack_;
        heldBack_.clear();
    }

  private:
    void serve() {
        int peer = -1;
        std::string buffer;
        while (!stopping_) {
            {
                std::lock_guard lock(mutex_);
                if (peer >= 0 && !pendingUnasked_.empty()) {
                    reply(peer, pendingUnasked_);
                    pendingUnasked_.clear();
                }
            }
            pollfd fds[2] = {{listener_, POLLIN, 0}, {peer, POLLIN, 0}};
            if (::poll(fds, peer >= 0 ? 2 : 1, 10) <= 0) continue;
            if (fds[0].revents & POLLIN) {
                int accepted = ::accept(listener_, nullptr, nullptr);
                if (accepted >= 0) {
                    if (peer >= 0) ::close(peer);
                    peer = accepted;
                    bytesSent_ = 0;
                    buffer.clear();
                    authenticated_ = false;
                    ++connections_;
                }
                continue;
            }
            if (peer >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
                char chunk[4096];
                ssize_t n = ::recv(peer, chunk, sizeof(chunk), 0);
                if (n <= 0) {
                    ::close(peer);
                    peer = -1;
                    continue;
                }
                buffer.append(chunk, static_cast<std::size_t>(n));
                std::size_t end;
                while (peer >= 0 && (end = buffer.find('\n')) != std::string::npos) {
                    std::string line = buffer.substr(0, end);
                    buffer.erase(0, end + 1);
                    if (!line.empty() && line.back() == '\r') line.pop_back();
                    {
                        std::lock_guard lock(mutex_);
                        commands_.push_back(line);
                    }
                    if (!answer(peer, line)) {
                        ::close(peer);
                        peer = -1;
                    }
                }
            }
        }
        if (peer >= 0) ::close(peer);
    }

    void reply(int peer, const std::string& text) {
        ssize_t n = ::send(peer, text.data(), text.size(), MSG_NOSIGNAL);
        if (n > 0) bytesSent_ += static_cast<std::size_t>(n);
    }

    // Answers one command; false when tor would close the connection.
    bool answer(int peer, const std::string& line) {
        const std::string command = lower(line);
        if (command.rfind("authchallenge safecookie ", 0) == 0) {
            auto nonce = fromHex(line.substr(25));
            auto cookie = TorWrapper::readTorCookie();
            if (!nonce || !cookie) {
                reply(peer, "513 Invalid base16 client nonce\r\n");
                return false;
            }
            clientNonce_ = *nonce;
            serverNonce_ = std::string(32, static_cast<char>(0x40 + connections_));
            std::string key = impostor_ ? std::string(32, '\x7e') : cookie->toString();
            cookie_ = cookie->toString();
            reply(peer, "250 AUTHCHALLENGE SERVERHASH=" +
                            upperHex(TorSafeCookie::serverHash(key, clientNonce_, serverNonce_)) +
                            " SERVERNONCE=" + upperHex(serverNonce_) + "\r\n");
            return true;
        }
        if (command.rfind("authenticate ", 0) == 0) {
            auto hash = fromHex(line.substr(13));
            bool right =
                hash && *hash == TorSafeCookie::clientHash(cookie_, clientNonce_, serverNonce_);
            if (refusals_ > 0 || !right) {
                if (refusals_ > 0) --refusals_;
                reply(peer,
                      "515 Authentication failed: Safe cookie response did not match expected "
                      "value.\r\n");
                return false;
            }
            authenticated_ = true;
            reply(peer, "250 OK\r\n");
            return true;
        }
        if (!authenticated_) {
            reply(peer, "514 Authentication required.\r\n");
            return false;
        }
        if (command == "getinfo status/bootstrap-phase") {
            reply(peer, bootstrapReply(progress_));
        } else if (command == "getinfo orconn-status") {
            switch (orconnMode_.load()) {
                case OrconnMode::healthy:
                    reply(peer, kHealthyOrconn);
                    break;
                case OrconnMode::silent:
                    break;
                case OrconnMode::notOk:
                    reply(
                        peer,
                        "250+orconn-status=\r\n$0123456789ABCDEF0123456789ABCDEF01234567~guardname "
                        "CONNECTED\r\n.\r\n251 Unexpected\r\n");
                    break;
                case OrconnMode::unrecognized:
                    reply(peer, "552 Unrecognized key \"orconn-status\"\r\n");
                    break;
                case OrconnMode::splitHealthy: {
                    // The rest waits until the test has seen the client take in the first half.
                    const std::size_t half = kHealthyOrconn.size() / 2;
                    reply(peer, kHealthyOrconn.substr(0, half));
                    std::lock_guard lock(mutex_);
                    heldBack_ = kHealthyOrconn.substr(half);
                    break;
                }
            }
        } else if (command == "signal hup" || command == "signal newnym") {
            reply(peer, "250 OK\r\n");
        } else {
            reply(peer, "510 Unrecognized command\r\n");
        }
        return true;
    }

    int listener_ = -1;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> commands_;
    std::string pendingUnasked_;
    std::string heldBack_;
    std::atomic<std::size_t> bytesSent_{0};
    std::atomic<int> connections_{0};
    std::atomic<int> progress_{0};
    std::atomic<OrconnMode> orconnMode_{OrconnMode::healthy};
    std::atomic<int> refusals_{0};
    std::atomic<bool> impostor_{false};
    bool authenticated_ = false;
    std::string cookie_;
    std::string clientNonce_;
    std::string serverNonce_;
};

}  // namespace tavrin::test
