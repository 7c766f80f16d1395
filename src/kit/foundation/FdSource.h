#pragma once

// A watch on a file descriptor, delivered by one run loop.
//
// Sockets, pipes and libcurl's multi interface tell their owner through a source when a
// descriptor is readable or writable. The interest can change at any time (a socket that has
// nothing to send drops Writable; curl says which directions it wants per socket). Errors and
// hang-ups are always reported. The run loop keeps only a weak reference: the source lives as
// long as its owner holds it, and dropping it or calling `invalidate` ends the watch. The
// descriptor itself stays the owner's. Callbacks run on the run loop's thread; the other calls
// may come from any thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace kit {

class RunLoop;

// What a source waits for, and what happened.
enum class FdEvents : std::uint8_t {
    None = 0,
    Readable = 1,
    Writable = 2,
    // Error or hang-up: reported whatever the interest (except None, which watches nothing).
    Error = 4,
};

constexpr FdEvents operator|(FdEvents a, FdEvents b) {
    return static_cast<FdEvents>(static_cast<std::uint8_t>(a) | static_cast<std::uint8_t>(b));
}
constexpr FdEvents operator&(FdEvents a, FdEvents b) {
    return static_cast<FdEvents>(static_cast<std::uint8_t>(a) & static_cast<std::uint8_t>(b));
}
// True when `set` holds any of `bits`.
constexpr bool hasAny(FdEvents set, FdEvents bits) {
    return (set & bits) != FdEvents::None;
}

class FdSource {
  public:
    using Callback = std::function<void(FdSource& source, FdEvents events)>;

    // Made by RunLoop::addSource; one made directly is on no loop and watches nothing.
    FdSource(int fd, FdEvents interest, Callback callback);
    FdSource(const FdSource&) = delete;
    FdSource& operator=(const FdSource&) = delete;

    // The watched descriptor.
    int fd() const { return fd_; }
    // What the source currently waits for.
    FdEvents interest() const;
    // Changes what the source waits for; takes effect on the loop's next turn.
    void setInterest(FdEvents interest);
    // Ends the watch; no callback runs after this returns on the loop's thread.
    void invalidate();
    // False once invalidated (also after the descriptor was found closed).
    bool isValid() const;

    // What a run loop asks of the sources it watches (the loop calls these; others need not).

    // Joins `loop`, which wakes when the interest changes or the watch ends.
    void attachTo(const std::weak_ptr<RunLoop>& loop);
    // What to poll for while valid (None: nothing now).
    std::optional<FdEvents> pollInterest() const;
    // Runs the callback with `events`, limited to the current interest and errors, unless
    // invalidated in the meantime.
    void deliver(FdEvents events);

  private:
    const int fd_;
    mutable std::mutex mutex_;
    FdEvents interest_;
    bool valid_ = true;
    // Shared so that a delivery in progress keeps its callback while invalidate() lets go of it.
    std::shared_ptr<Callback> callback_;
    std::weak_ptr<RunLoop> loop_;
};

}  // namespace kit
