#pragma once

// The registration made by NotificationCenter::addObserver(name, sender, fn), held by whoever
// observes: destroying the token (or calling remove()) ends the registration. Move-only. A token
// may outlive its centre; removing it then does nothing. Not itself shared between threads.

#include <cstdint>
#include <memory>

namespace kit {

class NotificationCenter;

class ObserverToken {
  public:
    // A token that holds no registration.
    ObserverToken() = default;
    ~ObserverToken() { remove(); }
    ObserverToken(ObserverToken&& other) noexcept;
    ObserverToken& operator=(ObserverToken&& other) noexcept;
    ObserverToken(const ObserverToken&) = delete;
    ObserverToken& operator=(const ObserverToken&) = delete;

    // Ends the registration now (waiting for a delivery to it in progress on another thread).
    void remove();
    // True while it holds a registration.
    bool isActive() const { return id_ != 0; }

  private:
    friend class NotificationCenter;
    ObserverToken(std::weak_ptr<NotificationCenter> center, std::uint64_t id)
        : center_(std::move(center)), id_(id) {}

    std::weak_ptr<NotificationCenter> center_;
    std::uint64_t id_ = 0;
};

}  // namespace kit
