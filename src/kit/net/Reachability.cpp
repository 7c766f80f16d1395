/*
 * Works out reachability from the kernel's routing tables and reports when it changes. A monitor
 * asks its backend, by default NetlinkBackend, which either dumps the default routes or looks up
 * the route to one address; both paths build a request, send it through RouteQuery and reduce the
 * answers to a NetworkStatus. A started backend also listens on a second netlink socket, where a
 * message only prompts a fresh query and its contents are ignored. The monitor compares the new
 * status with the last one under its mutex and queues a notification only when they differ.
 */
#include "kit/net/Reachability.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "kit/foundation/FdSource.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/Queue.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/UniqueFd.h"

namespace kit {

namespace {

// A function-local static is built on first use, so monitors made during static initialisation
// find a working mutex.
std::mutex& factoryMutex() {
    static std::mutex mutex;
    return mutex;
}

// Read and written only while factoryMutex() is held. An empty factory means netlink.
Reachability::BackendFactory& installedFactory() {
    static Reachability::BackendFactory factory;
    return factory;
}

// The kind of link an interface stands for.
NetworkStatus statusOfInterface(int index) {
    char name[IF_NAMESIZE] = {};
    // A missing index, or an interface that vanished before its name could be read, counts as
    // WiFi, so a route without a known link still reads as reachable.
    if (index <= 0 || ::if_indextoname(static_cast<unsigned>(index), name) == nullptr) {
        return NetworkStatus::ReachableViaWiFi;
    }
    // Only the first two letters matter: "wwan0" is cellular, while "wlan0" and "eth0" both count
    // as WiFi.
    return std::strncmp(name, "ww", 2) == 0 ? NetworkStatus::ReachableViaWWAN
                                            : NetworkStatus::ReachableViaWiFi;
}

bool isLoopbackInterface(int index) {
    char name[IF_NAMESIZE] = {};
    // An interface that cannot be named is not taken for loopback, so its route stays in
    // consideration.
    if (index <= 0 || ::if_indextoname(static_cast<unsigned>(index), name) == nullptr) return false;
    return std::strcmp(name, "lo") == 0;
}

// One request to the kernel's routing tables and its answer messages.
class RouteQuery {
  public:
    RouteQuery() : fd_(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)) {
        if (fd_.get() >= 0) {
            // One second. If no answer comes, recv fails and run() returns that error instead of
            // blocking its caller for good.
            timeval timeout{1, 0};
            ::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
        }
    }

    // Sends `request` and hands every answer message to `visit` until the answer is complete.
    // Returns 0, or the (positive) error the kernel answered with.
    int run(std::vector<char> request, const std::function<void(const nlmsghdr&)>& visit) {
        if (fd_.get() < 0) return EIO;
        auto* header = reinterpret_cast<nlmsghdr*>(request.data());
        // The length is filled in here because attributes may have been appended since
        // routeRequest(). A bare request is 28 bytes (16 of header, 12 of rtmsg); an IPv4
        // destination adds 8 and makes it 36.
        header->nlmsg_len = static_cast<std::uint32_t>(request.size());
        // Each request gets a new number, and answers carrying another one are skipped below.
        header->nlmsg_seq = ++sequence_;
        sockaddr_nl kernel{};
        kernel.nl_family = AF_NETLINK;
        if (::sendto(fd_.get(), request.data(), request.size(), 0,
                     reinterpret_cast<sockaddr*>(&kernel), sizeof(kernel)) < 0) {
            return errno;
        }
        // A dump is answered by many messages closed by NLMSG_DONE. A single lookup gets one
        // answer and no closing message, so the loop must return after visiting it or it would
        // wait for the timeout.
        const bool dump = (header->nlmsg_flags & NLM_F_DUMP) != 0;
        // One recv takes one datagram, which can hold several messages, and whatever does not fit
        // is lost; hence the generous size.
        std::vector<char> buffer(65536);
        for (;;) {
            ssize_t n = ::recv(fd_.get(), buffer.data(), buffer.size(), 0);
            if (n < 0) {
                // A signal only interrupts the wait. Other errors, the timeout among them, end the
                // query.
                if (errno == EINTR) continue;
                return errno;
            }
            auto remaining = static_cast<int>(n);
            for (auto* m = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(m, remaining);
                 m = NLMSG_NEXT(m, remaining)) {
                if (m->nlmsg_seq != sequence_) continue;
                if (m->nlmsg_type == NLMSG_DONE) return 0;
                if (m->nlmsg_type == NLMSG_ERROR) {
                    auto* error = reinterpret_cast<nlmsgerr*>(NLMSG_DATA(m));
                    // The kernel sends a negative errno, turned positive here; a zero is a plain
                    // acknowledgement and comes out as success.
                    return -error->error;
                }
                visit(*m);
                if (!dump) return 0;
            }
        }
    }

  private:
    UniqueFd fd_;
    std::uint32_t sequence_ = 0;
};

// Starts from zeroed bytes, so fields not set here stay unspecified to the kernel. The message
// length remains zero until run() sets it.
std::vector<char> routeRequest(int family, bool dump) {
    std::vector<char> request(NLMSG_SPACE(sizeof(rtmsg)), 0);
    auto* header = reinterpret_cast<nlmsghdr*>(request.data());
    header->nlmsg_type = RTM_GETROUTE;
    header->nlmsg_flags = NLM_F_REQUEST | (dump ? NLM_F_DUMP : 0);
    auto* route = reinterpret_cast<rtmsg*>(NLMSG_DATA(header));
    route->rtm_family = static_cast<unsigned char>(family);
    return request;
}

void appendAttribute(std::vector<char>& request, unsigned short type, const void* data,
                     std::size_t length) {
    std::size_t offset = NLMSG_ALIGN(request.size());
    // Growing the vector may move its bytes, so pointers into the request taken earlier are stale
    // afterwards. This is why addressStatus() sets the prefix length before appending.
    request.resize(offset + RTA_SPACE(length), 0);
    auto* attribute = reinterpret_cast<rtattr*>(request.data() + offset);
    attribute->rta_type = type;
    // The stored length covers the attribute's header and data but not the padding: 4 + 4 = 8 for
    // an IPv4 address.
    attribute->rta_len = static_cast<unsigned short>(RTA_LENGTH(length));
    std::memcpy(RTA_DATA(attribute), data, length);
}

// The output interface and table of one route message.
struct RouteInfo {
    // Zero means that the message named no output interface.
    int outputInterface = 0;
    unsigned table = 0;
    // Set when the route has several next hops. Their interfaces are nested inside that attribute
    // and are not read.
    bool multipath = false;
};

RouteInfo readRoute(const nlmsghdr& message) {
    RouteInfo info;
    const auto* route = reinterpret_cast<const rtmsg*>(NLMSG_DATA(&message));
    // This header field is one byte wide, so larger table numbers travel in RTA_TABLE, which
    // overrides it below when present.
    info.table = route->rtm_table;
    int length = static_cast<int>(RTM_PAYLOAD(&message));
    for (auto* a = RTM_RTA(route); RTA_OK(a, length); a = RTA_NEXT(a, length)) {
        if (a->rta_type == RTA_OIF) info.outputInterface = *reinterpret_cast<int*>(RTA_DATA(a));
        if (a->rta_type == RTA_TABLE) info.table = *reinterpret_cast<unsigned*>(RTA_DATA(a));
        if (a->rta_type == RTA_MULTIPATH) info.multipath = true;
    }
    return info;
}

// The status of the default route: the best usable default route in the main table.
NetworkStatus defaultRouteStatus() {
    // Shared by the IPv4 and IPv6 dumps. The first usable route sets it, and after that only WiFi
    // can replace it: cellular then WiFi gives WiFi, and WiFi then cellular stays WiFi.
    NetworkStatus best = NetworkStatus::NotReachable;
    for (int family : {AF_INET, AF_INET6}) {
        RouteQuery query;
        // The result is not checked: a family whose dump fails adds no routes, and the other can
        // still decide the status.
        query.run(routeRequest(family, true), [&](const nlmsghdr& message) {
            if (message.nlmsg_type != RTM_NEWROUTE) return;
            const auto* route = reinterpret_cast<const rtmsg*>(NLMSG_DATA(&message));
            // A prefix length of zero marks a default route. The type test drops default routes
            // that reject or discard traffic instead of forwarding it.
            if (route->rtm_dst_len != 0 || route->rtm_type != RTN_UNICAST) return;
            if ((route->rtm_flags & RTNH_F_LINKDOWN) != 0) return;
            RouteInfo info = readRoute(message);
            if (info.table != RT_TABLE_MAIN) return;
            // A multipath route has no single interface to test, so it passes here and counts as
            // WiFi below.
            if (!info.multipath &&
                (info.outputInterface == 0 || isLoopbackInterface(info.outputInterface))) {
                return;
            }
            NetworkStatus status = info.multipath ? NetworkStatus::ReachableViaWiFi
                                                  : statusOfInterface(info.outputInterface);
            // A WiFi link is preferred over a cellular one, as the platform reports it.
            if (best == NetworkStatus::NotReachable || status == NetworkStatus::ReachableViaWiFi) {
                best = status;
            }
        });
    }
    return best;
}

// The status for one address: the kernel's own route lookup for it (no packet is sent).
NetworkStatus addressStatus(const sockaddr_storage& address) {
    std::vector<char> request = routeRequest(address.ss_family, false);
    auto* route = reinterpret_cast<rtmsg*>(NLMSG_DATA(reinterpret_cast<nlmsghdr*>(request.data())));
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        // The full address length asks about exactly this host; 128 does the same for IPv6.
        route->rtm_dst_len = 32;
        appendAttribute(request, RTA_DST, &v4.sin_addr, sizeof(v4.sin_addr));
    } else if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        route->rtm_dst_len = 128;
        appendAttribute(request, RTA_DST, &v6.sin6_addr, sizeof(v6.sin6_addr));
    } else {
        // Other families end here without asking the kernel, including the AF_UNSPEC that
        // reachabilityWithAddress() substitutes for a null address.
        return NetworkStatus::NotReachable;
    }
    NetworkStatus status = NetworkStatus::NotReachable;
    RouteQuery query;
    int error = query.run(std::move(request), [&](const nlmsghdr& message) {
        if (message.nlmsg_type != RTM_NEWROUTE) return;
        const auto* answer = reinterpret_cast<const rtmsg*>(NLMSG_DATA(&message));
        if (answer->rtm_type != RTN_UNICAST && answer->rtm_type != RTN_LOCAL) return;
        status = statusOfInterface(readRoute(message).outputInterface);
    });
    // The kernel reports a missing route as an error such as ENETUNREACH, so a failed query reads
    // as not reachable.
    return error == 0 ? status : NetworkStatus::NotReachable;
}

// Answers from the kernel's routing tables; watches their change messages on the main loop.
class NetlinkBackend : public ReachabilityBackend {
  public:
    explicit NetlinkBackend(std::optional<sockaddr_storage> address) : address_(address) {}
    ~NetlinkBackend() override { stop(); }

    NetworkStatus status() override {
        return address_ ? addressStatus(*address_) : defaultRouteStatus();
    }

    void start(std::function<void()> changed) override {
        // A second start replaces the first watch instead of adding another.
        stop();
        UniqueFd fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE));
        if (fd.get() < 0) return;
        sockaddr_nl local{};
        local.nl_family = AF_NETLINK;
        local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR |
                          RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
        if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) return;
        // Ownership passes to the member only once the bind has succeeded; on the early returns
        // the local handle still owns the descriptor.
        watch_.reset(fd.release());
        // The callback uses `this`, so the source must be invalidated before the backend goes
        // away; the destructor does that through stop().
        source_ = RunLoop::main()->addSource(
            watch_.get(), FdEvents::Readable, [this, changed](FdSource&, FdEvents) {
                // Messages are read only to empty the queue, so a truncated one does no harm, and
                // a burst of them leads to a single changed() call.
                char buffer[8192];
                bool any = false;
                while (::recv(watch_.get(), buffer, sizeof(buffer), MSG_DONTWAIT) > 0) any = true;
                if (any) changed();
            });
    }

    void stop() override {
        if (source_) {
            // The source goes before its descriptor is closed, so the run loop is not left
            // watching a number the system may hand out again. Repeated calls find nothing to do.
            source_->invalidate();
            source_.reset();
        }
        watch_.reset();
    }

  private:
    std::optional<sockaddr_storage> address_;
    UniqueFd watch_;
    std::shared_ptr<FdSource> source_;
};

std::unique_ptr<ReachabilityBackend> makeBackend(const std::optional<sockaddr_storage>& address) {
    Reachability::BackendFactory factory;
    {
        // The factory is copied under the lock and called outside it, so a factory that itself
        // calls setBackendFactory() does not deadlock.
        std::lock_guard lock(factoryMutex());
        factory = installedFactory();
    }
    if (factory) return factory(address);
    return std::make_unique<NetlinkBackend>(address);
}

std::optional<sockaddr_storage> copyAddress(const sockaddr* address) {
    if (address == nullptr) return std::nullopt;
    sockaddr_storage copy{};
    // The family decides how much to read: a caller's sockaddr_in is smaller than
    // sockaddr_storage, and copying the full size would run past its end. For other families only
    // the family is kept.
    if (address->sa_family == AF_INET) {
        std::memcpy(&copy, address, sizeof(sockaddr_in));
    } else if (address->sa_family == AF_INET6) {
        std::memcpy(&copy, address, sizeof(sockaddr_in6));
    } else {
        copy.ss_family = address->sa_family;
    }
    return copy;
}

}  // namespace

std::shared_ptr<Reachability> Reachability::reachabilityForInternetConnection() {
    return std::make_shared<Reachability>(makeBackend(std::nullopt));
}

std::shared_ptr<Reachability> Reachability::reachabilityWithAddress(const sockaddr* address) {
    auto copy = copyAddress(address);
    if (!copy) {
        // An empty optional would select the default route, so a null address becomes an
        // unspecified one, which is never reachable.
        sockaddr_storage none{};
        none.ss_family = AF_UNSPEC;
        copy = none;
    }
    return std::make_shared<Reachability>(makeBackend(copy));
}

bool Reachability::isReachableAddress(const sockaddr* address) {
    return reachabilityWithAddress(address)->currentReachabilityStatus() !=
           NetworkStatus::NotReachable;
}

void Reachability::setBackendFactory(BackendFactory factory) {
    std::lock_guard lock(factoryMutex());
    installedFactory() = std::move(factory);
}

Reachability::Reachability(std::unique_ptr<ReachabilityBackend> backend)
    : backend_(std::move(backend)) {}

Reachability::~Reachability() {
    // After stopNotifier() this is a second stop, so a backend has to accept repeated calls.
    if (backend_) backend_->stop();
}

bool Reachability::startNotifier() {
    if (!backend_) return false;
    {
        std::lock_guard lock(mutex_);
        // The starting point for comparison. While it is empty, the first kernel message would
        // count as a change even if the status were the same.
        lastStatus_ = backend_->status();
    }
    // Requires a monitor owned by a shared_ptr; otherwise shared_from_this() throws.
    keepAlive_ = shared_from_this();
    std::weak_ptr<Reachability> weak = weak_from_this();
    // The callback holds the monitor weakly, so keepAlive_ remains its only hold on itself.
    backend_->start([weak] {
        if (auto self = weak.lock()) self->statusMayHaveChanged();
    });
    return true;
}

void Reachability::stopNotifier() {
    // The backend stops first because releasing keepAlive_ may destroy this object.
    if (backend_) backend_->stop();
    keepAlive_.reset();  // may release the last reference; nothing is touched after this
}

NetworkStatus Reachability::currentReachabilityStatus() const {
    // A factory may return null; such a monitor always answers not reachable.
    return backend_ ? backend_->status() : NetworkStatus::NotReachable;
}

void Reachability::statusMayHaveChanged() {
    NetworkStatus now = currentReachabilityStatus();
    {
        std::lock_guard lock(mutex_);
        // Many kernel messages leave the status as it was, for example a second address on a link
        // already in use.
        if (lastStatus_ == now) return;
        lastStatus_ = now;
    }
    // The queued block does not extend the monitor's life: if it is gone when the main queue gets
    // there, nothing is posted.
    std::weak_ptr<Reachability> weak = weak_from_this();
    async(mainQueue(), [weak] {
        auto self = weak.lock();
        if (!self) return;
        NotificationCenter::defaultCenter()->post(kReachabilityChangedNotification, self.get());
    });
}

}  // namespace kit
