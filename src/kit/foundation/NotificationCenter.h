#pragma once

// The notification centre: broadcasts named notifications to whoever registered for them.
//
// An observer registers for a name (or every name, with nullopt) and for one sender or any (a
// null sender). `post` delivers synchronously, on the posting thread, to the registrations that
// existed when it was posted, in the order they were made; one removed during the delivery (by
// itself or another observer) is not called after its removal. A registration is held either by
// an ObserverToken (RAII) or under an observer identity and removed with removeObserver(observer).
// Removing a registration from another thread waits until a delivery to it in progress has
// returned, so an observer can be destroyed right after removing itself; a callback therefore must
// not wait for a thread that is removing its own registration. Every call may come from any
// thread. `defaultCenter()` is the app's centre; tests may make their own with std::make_shared.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kit/foundation/Notification.h"
#include "kit/foundation/ObserverToken.h"
#include "kit/foundation/Value.h"

namespace kit {

class NotificationCenter : public std::enable_shared_from_this<NotificationCenter> {
  public:
    using Callback = std::function<void(const Notification& notification)>;

    // The process's centre.
    static std::shared_ptr<NotificationCenter> defaultCenter();

    NotificationCenter() = default;
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // Registers `callback` for `name` (nullopt: every name) from `sender` (null: any sender); the
    // registration lasts as long as the returned token.
    [[nodiscard]] ObserverToken addObserver(std::optional<std::string> name, const void* sender,
                                            Callback callback);
    // Registers `callback` under the identity `observer` until removeObserver(observer).
    void addObserver(const void* observer, std::optional<std::string> name, const void* sender,
                     Callback callback);
    // Ends the registration held by `token` (the token becomes inactive).
    void removeObserver(ObserverToken& token);
    // Ends every registration made under `observer`.
    void removeObserver(const void* observer);
    // Ends the registrations of `observer` for `name` (nullopt: any) and `sender` (null: any).
    void removeObserver(const void* observer, const std::optional<std::string>& name,
                        const void* sender);
    // Delivers a notification to the matching observers before returning.
    void post(const std::string& name, const void* object = nullptr, Value userInfo = Value());
    // Delivers `notification` to the matching observers before returning.
    void post(const Notification& notification);

  private:
    friend class ObserverToken;

    struct Registration {
        std::uint64_t id;
        const void* observer;  // null for token registrations
        std::optional<std::string> name;
        const void* sender;
        std::shared_ptr<Callback> callback;
        bool active = true;
        // Threads delivering to it right now (a thread appears once per nested delivery).
        std::vector<std::thread::id> delivering;
    };

    std::uint64_t add(const void* observer, std::optional<std::string> name, const void* sender,
                      Callback callback);
    void removeById(std::uint64_t id);
    // Removes those `match` selects and waits out their deliveries on other threads.
    template <typename Match>
    void removeWhere(Match match);

    std::mutex mutex_;
    std::condition_variable deliveryEnded_;
    std::uint64_t nextId_ = 1;
    std::vector<std::shared_ptr<Registration>> registrations_;  // in the order made
};

}  // namespace kit
