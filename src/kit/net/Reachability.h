#pragma once

// The network-reachability monitor: can a connection to the internet (or to one address) leave
// this device now, and by which kind of link?
//
// A monitor answers for the default route (`reachabilityForInternetConnection`) or for one socket
// address (`reachabilityWithAddress`). Its status is not reachable, reachable by WiFi or
// reachable by the cellular network (an interface named "ww…"; every other link counts as WiFi).
// Started, a monitor keeps itself alive and posts `kReachabilityChangedNotification`, with itself
// as the object, on the main queue whenever its status changes; stopping it ends that.
//
// On Linux the answers come from the kernel's routing tables over netlink: a route lookup and
// the route and address change messages. Nothing here ever sends a packet of any kind. Tests
// install a fake backend with `setBackendFactory`.
//
// The status may be read from any thread; start and stop belong to the main thread.

#include <netinet/in.h>
#include <sys/socket.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace kit {

// Posted on the main queue when a started monitor's status changes; the object is the monitor.
inline constexpr const char* kReachabilityChangedNotification =
    "kNetworkReachabilityChangedNotification";

enum class NetworkStatus { NotReachable, ReachableViaWiFi, ReachableViaWWAN };

// Where a monitor's answers come from.
class ReachabilityBackend {
  public:
    virtual ~ReachabilityBackend() = default;
    // The status now.
    virtual NetworkStatus status() = 0;
    // Calls `changed` on the main thread whenever the status may have changed, until stop().
    virtual void start(std::function<void()> changed) = 0;
    // Stops the calls of start().
    virtual void stop() = 0;
};

class Reachability : public std::enable_shared_from_this<Reachability> {
  public:
    // Makes the backend of a monitor: for the default route when `address` is empty, else for
    // that socket address.
    using BackendFactory = std::function<std::unique_ptr<ReachabilityBackend>(
        const std::optional<sockaddr_storage>& address)>;

    // A monitor for the default route.
    static std::shared_ptr<Reachability> reachabilityForInternetConnection();
    // A monitor for one IPv4 or IPv6 socket address (family taken from the address).
    static std::shared_ptr<Reachability> reachabilityWithAddress(const sockaddr* address);
    // True when a connection to `address` could leave now (the platform's yes/no test).
    static bool isReachableAddress(const sockaddr* address);

    // Replaces the backends of monitors made from now on; an empty factory restores netlink.
    static void setBackendFactory(BackendFactory factory);

    explicit Reachability(std::unique_ptr<ReachabilityBackend> backend);
    ~Reachability();
    Reachability(const Reachability&) = delete;
    Reachability& operator=(const Reachability&) = delete;

    // Starts posting change notifications; the monitor keeps itself alive until stopNotifier().
    bool startNotifier();
    // Stops the notifications and releases the monitor's hold on itself.
    void stopNotifier();
    // The status now.
    NetworkStatus currentReachabilityStatus() const;

  private:
    void statusMayHaveChanged();

    std::unique_ptr<ReachabilityBackend> backend_;
    mutable std::mutex mutex_;
    std::optional<NetworkStatus> lastStatus_;
    std::shared_ptr<Reachability> keepAlive_;
};

}  // namespace kit
