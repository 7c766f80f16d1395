#include "kit/net/NetSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "kit/foundation/RunLoop.h"

namespace kit {

namespace {

// Opens a non-blocking socket and starts connecting; none when that fails at once.
UniqueFd startConnecting(const std::string& host, std::uint16_t port) {
    sockaddr_storage address{};
    socklen_t length = 0;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    if (inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        length = sizeof(sockaddr_in);
    } else if (inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        length = sizeof(sockaddr_in6);
    } else {
        return UniqueFd();
    }
    UniqueFd fd(::socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd) return fd;
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 &&
        errno != EINPROGRESS) {
        return UniqueFd();
    }
    return fd;
}

}  // namespace

std::shared_ptr<NetSocket> NetSocket::netsocketConnectedToHost(const std::string& host,
                                                               std::uint16_t port) {
    UniqueFd fd = startConnecting(host, port);
    const bool failed = !fd;
    return std::make_shared<NetSocket>(Token{}, std::move(fd), failed);
}

void NetSocket::ignoreBrokenPipes() {
    ::signal(SIGPIPE, SIG_IGN);
}

NetSocket::NetSocket(Token, UniqueFd fd, bool connectFailed)
    : fd_(std::move(fd)), connecting_(!connectFailed), pendingFailure_(connectFailed) {}

NetSocket::~NetSocket() {
    close();
}

void NetSocket::scheduleOnCurrentRunLoop() {
    if (runLoop_) return;
    runLoop_ = RunLoop::current();
    if (pendingFailure_) {
        pendingFailure_ = false;
        failLater();
        return;
    }
    if (closed_) return;
    std::weak_ptr<NetSocket> weak = weak_from_this();
    source_ =
        runLoop_->addSource(fd_.get(), FdEvents::Writable, [weak](FdSource&, FdEvents events) {
            if (auto self = weak.lock()) self->onEvents(events);
        });
}

void NetSocket::setDelegate(std::weak_ptr<NetSocketDelegate> delegate) {
    delegate_ = std::move(delegate);
}

std::shared_ptr<NetSocketDelegate> NetSocket::delegate() const {
    return delegate_.lock();
}

void NetSocket::writeString(const std::string& text) {
    if (!isConnected() || text.empty()) return;
    bool wasEmpty = sendQueue_.empty();
    sendQueue_ += text;
    if (!wasEmpty) return;  // a send is already waiting for room
    flush();
    if (closed_) return;
    if (sendQueue_.empty()) {
        // Sent at once: the delegate still hears of it on a later turn.
        std::weak_ptr<NetSocket> weak = weak_from_this();
        runLoop_->perform([weak] {
            auto self = weak.lock();
            if (!self || !self->isConnected() || !self->sendQueue_.empty()) return;
            if (auto delegate = self->delegate()) delegate->netsocketDataSent(*self);
        });
    }
    updateInterest();
}

std::optional<std::string> NetSocket::readString() {
    if (received_.empty()) return std::nullopt;
    std::string out;
    out.swap(received_);
    return out;
}

bool NetSocket::isConnected() const {
    return connected_ && !closed_;
}

void NetSocket::close() {
    notifyPending_ = false;
    if (closed_) return;
    closed_ = true;
    connected_ = false;
    connecting_ = false;
    sendQueue_.clear();
    if (source_) {
        source_->invalidate();
        source_.reset();
    }
    fd_.reset();
}

void NetSocket::failLater() {
    close();
    notifyPending_ = true;
    std::weak_ptr<NetSocket> weak = weak_from_this();
    runLoop_->perform([weak] {
        auto self = weak.lock();
        if (!self || !self->notifyPending_) return;
        self->notifyPending_ = false;
        if (auto delegate = self->delegate()) delegate->netsocketDisconnected(*self);
    });
}

void NetSocket::onEvents(FdEvents events) {
    auto self = shared_from_this();  // the delegate may drop its reference in a callback
    if (closed_) return;
    if (connecting_) {
        finishConnecting();
        return;
    }
    if (hasAny(events, FdEvents::Readable | FdEvents::Error)) {
        readAvailable();
        if (closed_) return;
    }
    if (hasAny(events, FdEvents::Writable) && !sendQueue_.empty()) {
        flush();
        if (closed_) return;
        if (sendQueue_.empty()) {
            updateInterest();
            if (auto delegate = this->delegate()) delegate->netsocketDataSent(*this);
        }
    }
}

void NetSocket::finishConnecting() {
    int error = 0;
    socklen_t length = sizeof(error);
    if (::getsockopt(fd_.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
    if (error == EINPROGRESS || error == EALREADY) return;
    if (error != 0) {
        close();
        if (auto delegate = this->delegate()) delegate->netsocketDisconnected(*this);
        return;
    }
    connecting_ = false;
    connected_ = true;
    updateInterest();
    if (auto delegate = this->delegate()) delegate->netsocketConnected(*this);
}

void NetSocket::readAvailable() {
    std::size_t count = 0;
    bool ended = false;
    char buffer[16384];
    for (;;) {
        ssize_t n = ::recv(fd_.get(), buffer, sizeof(buffer), MSG_DONTWAIT);
        if (n > 0) {
            received_.append(buffer, static_cast<std::size_t>(n));
            count += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        ended = true;  // orderly end (0) or a failed connection
        break;
    }
    if (count > 0) {
        if (auto delegate = this->delegate()) delegate->netsocketDataAvailable(*this, count);
        if (closed_) return;
    }
    if (ended) {
        close();
        if (auto delegate = this->delegate()) delegate->netsocketDisconnected(*this);
    }
}

void NetSocket::flush() {
    while (!sendQueue_.empty()) {
        ssize_t n =
            ::send(fd_.get(), sendQueue_.data(), sendQueue_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sendQueue_.erase(0, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        failLater();
        return;
    }
}

void NetSocket::updateInterest() {
    if (!source_) return;
    FdEvents interest = connecting_ ? FdEvents::Writable : FdEvents::Readable;
    if (connected_ && !sendQueue_.empty()) interest = interest | FdEvents::Writable;
    source_->setInterest(interest);
}

}  // namespace kit
