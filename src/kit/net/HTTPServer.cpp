#include "kit/net/HTTPServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <list>
#include <mutex>
#include <set>
#include <thread>

#include "kit/foundation/FdSource.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/Strings.h"
#include "kit/foundation/UniqueFd.h"
#include "kit/foundation/WorkerThreads.h"

namespace kit {

namespace {

constexpr std::size_t kMaxHeaderBytes = 64 * 1024;
constexpr std::size_t kMaxBodyBytes = 1024 * 1024;

const char* reasonPhrase(int status) {
    switch (status) {
        case 200: return "OK";
        case 206: return "Partial Content";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 304: return "Not Modified";
        case 400: return "Bad Request";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 416: return "Range Not Satisfiable";
        case 500: return "Internal Server Error";
        case 502: return "Bad Gateway";
        default: return "Status";
    }
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(std::size_t(n));
    }
    return true;
}

std::string headText(int status, const HTTPHeaderFields& fields) {
    std::string text = "HTTP/1.1 " + std::to_string(status) + " " + reasonPhrase(status) + "\r\n";
    for (const auto& [name, value] : fields.fields()) text += name + ": " + value + "\r\n";
    return text + "\r\n";
}

// Parses the head of a request ("GET /x HTTP/1.1\r\nName: value\r\n..."), without the blank line.
std::optional<HTTPServerRequest> parseHead(std::string_view head) {
    HTTPServerRequest request;
    auto lineEnd = head.find("\r\n");
    std::string_view line = head.substr(0, lineEnd);
    auto firstSpace = line.find(' ');
    auto lastSpace = line.rfind(' ');
    if (firstSpace == std::string_view::npos || lastSpace == firstSpace) return std::nullopt;
    request.method = std::string(line.substr(0, firstSpace));
    request.target = std::string(line.substr(firstSpace + 1, lastSpace - firstSpace - 1));
    request.version = std::string(line.substr(lastSpace + 1));
    if (request.method.empty() || request.target.empty() || request.target[0] != '/' ||
        !hasPrefix(request.version, "HTTP/1.")) {
        return std::nullopt;
    }
    while (lineEnd != std::string_view::npos) {
        std::size_t start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        std::string_view field = head.substr(start, lineEnd == std::string_view::npos
                                                        ? std::string_view::npos
                                                        : lineEnd - start);
        if (field.empty()) continue;
        auto colon = field.find(':');
        if (colon == std::string_view::npos) return std::nullopt;
        std::string value = trimWhitespaceAndNewlines(field.substr(colon + 1));
        if (!request.fields.add(field.substr(0, colon), value)) return std::nullopt;
    }
    return request;
}

}  // namespace

// What the server's threads share: it outlives the server object while a thread still runs.
struct HTTPServer::Core : std::enable_shared_from_this<HTTPServer::Core> {
    ConnectionFactory factory;
    std::mutex mutex;
    UniqueFd listener;
    UniqueFd stopEvent;  // readable once the server stops: wakes every waiting thread
    int port = 0;
    bool running = false;
    bool registered = false;
    std::thread acceptor;
    struct Client {
        std::thread thread;
        bool ended = false;  // guarded by the mutex
    };
    std::list<std::shared_ptr<Client>> clients;
    std::set<int> clientFds;

    void acceptLoop();
    void serve(int fd);
    void stop();
    // Waits until `fd` is readable or the server stops; false on stop.
    bool waitReadable(int fd) const;
};

// The channel of one client, for streamed answers.
class ClientChannel : public HTTPResponseChannel {
  public:
    ClientChannel(int fd, int stopEvent) : fd_(fd), stopEvent_(stopEvent) {}
    bool sendHead(int status, const HTTPHeaderFields& fields) override {
        if (headSent_) return false;
        headSent_ = true;
        HTTPHeaderFields out = fields;
        framed_ = out.contains("Content-Length");
        if (!framed_) out.set("Connection", "close");
        ok_ = writeAll(fd_, headText(status, out));
        return ok_;
    }
    bool sendBody(std::string_view bytes) override {
        if (!headSent_ || !ok_) return false;
        ok_ = writeAll(fd_, bytes);
        return ok_;
    }
    std::shared_ptr<FdSource> watchClient(std::function<void()> gone) override {
        auto once = std::make_shared<std::function<void()>>(std::move(gone));
        auto fire = [once] {
            if (*once) {
                auto call = std::move(*once);
                *once = nullptr;
                call();
            }
        };
        auto loop = RunLoop::current();
        // The stop event of the server ends every watch; a client's end of file or hang-up ends
        // its own. Data the client sends meanwhile (a next request) is left for later.
        auto stopped = loop->addSource(stopEvent_, FdEvents::Readable,
                                       [fire](FdSource&, FdEvents) { fire(); });
        int fd = fd_;
        auto source = loop->addSource(
            fd_, FdEvents::Readable, [fire, fd, stopped](FdSource& self, FdEvents events) {
                char byte;
                ssize_t n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
                if (hasAny(events, FdEvents::Error) || n == 0 ||
                    (n < 0 && errno != EAGAIN && errno != EINTR)) {
                    fire();
                } else if (n > 0) {
                    self.setInterest(FdEvents::Error);
                }
                (void)stopped;
            });
        return source;
    }
    bool headSent() const { return headSent_; }
    bool framed() const { return framed_; }
    bool ok() const { return ok_; }

  private:
    int fd_;
    int stopEvent_;
    bool headSent_ = false;
    bool framed_ = false;
    bool ok_ = true;
};

bool HTTPServer::Core::waitReadable(int fd) const {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stopEvent.get(), POLLIN, 0}};
    for (;;) {
        int n = ::poll(fds, 2, -1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || fds[1].revents) return false;
        if (fds[0].revents) return true;
    }
}

void HTTPServer::Core::acceptLoop() {
    for (;;) {
        if (!waitReadable(listener.get())) return;
        int fd = ::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED) continue;
            return;
        }
        UniqueFd client(fd);
        std::list<std::shared_ptr<Client>> ended;
        std::lock_guard lock(mutex);
        if (!running) return;
        // Threads of connections that are over are joined as new ones come.
        for (auto it = clients.begin(); it != clients.end();) {
            if ((*it)->ended) {
                (*it)->thread.join();
                it = clients.erase(it);
            } else {
                ++it;
            }
        }
        clientFds.insert(fd);
        auto self = shared_from_this();
        auto record = std::make_shared<Client>();
        clients.push_back(record);
        record->thread = std::thread([self, record, c = std::move(client)]() mutable {
            self->serve(c.get());
            std::lock_guard lock(self->mutex);
            self->clientFds.erase(c.get());
            c.reset();  // closed under the lock, so its number is not yet another client's
            record->ended = true;
        });
    }
}

void HTTPServer::Core::serve(int fd) {
    struct Hangup {
        int fd;
        ~Hangup() { ::shutdown(fd, SHUT_RDWR); }
    } hangup{fd};
    std::unique_ptr<HTTPServerConnection> handler = factory ? factory() : nullptr;
    std::string buffer;
    bool keepAlive = true;
    while (keepAlive) {
        std::size_t headEnd;
        while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
            if (buffer.size() > kMaxHeaderBytes || !waitReadable(fd)) {
                keepAlive = false;
                break;
            }
            char chunk[16 * 1024];
            ssize_t n = ::recv(fd, chunk, sizeof(chunk), 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                keepAlive = false;
                break;
            }
            buffer.append(chunk, std::size_t(n));
        }
        if (!keepAlive) break;
        auto request = parseHead(std::string_view(buffer).substr(0, headEnd));
        buffer.erase(0, headEnd + 4);
        std::size_t length = 0;
        if (request) {
            auto text = request->fields.value("Content-Length");
            if (text) {
                char* end = nullptr;
                unsigned long long value = std::strtoull(text->c_str(), &end, 10);
                if (text->empty() || *end || value > kMaxBodyBytes) request.reset();
                else length = std::size_t(value);
            }
            if (request && request->fields.contains("Transfer-Encoding")) request.reset();
        }
        if (!request) {
            HTTPHeaderFields fields;
            fields.set("Content-Length", "0");
            fields.set("Connection", "close");
            writeAll(fd, headText(400, fields));
            break;
        }
        while (buffer.size() < length) {
            char chunk[16 * 1024];
            if (!waitReadable(fd)) return;
            ssize_t n = ::recv(fd, chunk, sizeof(chunk), 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            buffer.append(chunk, std::size_t(n));
        }
        request->body = buffer.substr(0, length);
        buffer.erase(0, length);
        auto connection = kit::lowercase(request->fields.value("Connection").value_or(""));
        keepAlive = request->version == "HTTP/1.1" ? connection != "close"
                                                   : connection == "keep-alive";

        std::optional<HTTPServerResponse> response =
            handler ? handler->responseForRequest(*request) : std::nullopt;
        if (!response) {
            response.emplace();
            response->status = 404;
        }
        if (response->stream) {
            ClientChannel channel(fd, stopEvent.get());
            response->stream(channel);
            if (!channel.headSent()) {
                HTTPHeaderFields fields;
                fields.set("Content-Length", "0");
                fields.set("Connection", "close");
                writeAll(fd, headText(500, fields));
                keepAlive = false;
            }
            keepAlive = keepAlive && channel.framed() && channel.ok();
        } else {
            HTTPHeaderFields fields = response->fields;
            fields.set("Content-Length", std::to_string(response->body.size()));
            if (!keepAlive) fields.set("Connection", "close");
            bool head = request->method == "HEAD";
            if (!writeAll(fd, headText(response->status, fields) + (head ? "" : response->body))) {
                keepAlive = false;
            }
        }
    }
}

void HTTPServer::Core::stop() {
    std::thread accepting;
    std::list<std::shared_ptr<Client>> serving;
    {
        std::lock_guard lock(mutex);
        if (!running) return;
        running = false;
        std::uint64_t one = 1;
        (void)!::write(stopEvent.get(), &one, sizeof(one));
        for (int fd : clientFds) ::shutdown(fd, SHUT_RDWR);
        accepting = std::move(acceptor);
    }
    if (accepting.joinable()) accepting.join();
    {
        std::lock_guard lock(mutex);
        serving = std::move(clients);
    }
    for (auto& client : serving) client->thread.join();
    std::lock_guard lock(mutex);
    listener.reset();
    stopEvent.reset();
    port = 0;
}

HTTPServer::HTTPServer(ConnectionFactory factory) : core_(std::make_shared<Core>()) {
    core_->factory = std::move(factory);
}

HTTPServer::~HTTPServer() { stop(); }

bool HTTPServer::start(int port, std::optional<Error>* error) {
    auto fail = [&](const std::string& why) {
        KIT_LOG("HTTP server: %s", why.c_str());
        if (error) *error = Error::withDescription("NSPOSIXErrorDomain", errno ? errno : EINVAL, why);
        return false;
    };
    std::lock_guard lock(core_->mutex);
    if (core_->running) return fail("the server runs already");
    UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listener) return fail(std::string("socket: ") + std::strerror(errno));
    int yes = 1;
    ::setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(std::uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (port < 0 || port > 65535 ||
        ::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        return fail("cannot bind 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno));
    }
    if (::listen(listener.get(), 64) != 0) return fail(std::string("listen: ") + std::strerror(errno));
    socklen_t length = sizeof(address);
    ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length);
    UniqueFd stopEvent(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!stopEvent) return fail(std::string("eventfd: ") + std::strerror(errno));
    core_->listener = std::move(listener);
    core_->stopEvent = std::move(stopEvent);
    core_->port = ntohs(address.sin_port);
    core_->running = true;
    auto core = core_;
    core_->acceptor = std::thread([core] { core->acceptLoop(); });
    if (!core_->registered) {
        core_->registered = true;
        std::weak_ptr<Core> weak = core_;
        addWorkerShutdown("HTTP server", [weak] {
            if (auto c = weak.lock()) c->stop();
        });
    }
    return true;
}

void HTTPServer::stop() { core_->stop(); }

bool HTTPServer::isRunning() const {
    std::lock_guard lock(core_->mutex);
    return core_->running;
}

int HTTPServer::port() const {
    std::lock_guard lock(core_->mutex);
    return core_->port;
}

}  // namespace kit
