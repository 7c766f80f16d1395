#pragma once
// An observable property: a value with observers that hear every new value
// (the stand-in for key-value observing). `observe` returns a token; the
// observation lasts as long as the token, and destroying (or resetting) the
// token removes it, also while a notification is being delivered.
//
// Owned by the object whose property it is; main thread only.

#include <functional>
#include <map>
#include <memory>
#include <utility>

namespace kit {

// Keeps one observation alive; destroying it ends the observation.
class ObservationToken {
  public:
    ObservationToken() = default;
    explicit ObservationToken(std::function<void()> remove) : remove_(std::move(remove)) {}
    ObservationToken(ObservationToken&& other) noexcept
        : remove_(std::exchange(other.remove_, {})) {}
    ObservationToken& operator=(ObservationToken&& other) noexcept {
        if (this != &other) {
            reset();
            remove_ = std::exchange(other.remove_, {});
        }
        return *this;
    }
    ObservationToken(const ObservationToken&) = delete;
    ObservationToken& operator=(const ObservationToken&) = delete;
    ~ObservationToken() { reset(); }
    // Ends the observation now.
    void reset() {
        if (auto r = std::exchange(remove_, {})) r();
    }
    explicit operator bool() const { return static_cast<bool>(remove_); }

  private:
    std::function<void()> remove_;
};

template <typename T>
class Observable {
  public:
    using Observer = std::function<void(const T& newValue)>;

    Observable() : observers_(std::make_shared<Map>()) {}
    explicit Observable(T initial)
        : value_(std::move(initial)), observers_(std::make_shared<Map>()) {}
    Observable(const Observable&) = delete;
    Observable& operator=(const Observable&) = delete;

    const T& get() const { return value_; }
    // Stores `value` and tells every observer (also when it is equal, as the platform does).
    void set(T value) {
        value_ = std::move(value);
        auto snapshot = *observers_;  // observers may remove themselves while notified
        for (auto& [id, observer] : snapshot) {
            if (observers_->count(id)) observer(value_);
        }
    }
    // Starts observing; with `initial` the observer first hears the current value.
    [[nodiscard]] ObservationToken observe(Observer observer, bool initial = false) {
        auto id = nextId_++;
        if (initial) observer(value_);
        (*observers_)[id] = std::move(observer);
        std::weak_ptr<Map> weak = observers_;
        return ObservationToken([weak, id] {
            if (auto map = weak.lock()) map->erase(id);
        });
    }
    std::size_t observerCount() const { return observers_->size(); }

  private:
    using Map = std::map<unsigned long, Observer>;
    T value_{};
    std::shared_ptr<Map> observers_;
    unsigned long nextId_ = 1;
};

}  // namespace kit
