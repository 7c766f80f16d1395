/*
 * Keeps a list of registrations under one mutex and runs callbacks with that mutex released, so a
 * callback may post, register or remove. Posting copies the matching registrations, then checks
 * each again just before its call. Removal marks a registration inactive and waits on a condition
 * variable until no other thread is listed as delivering to it. Both sides therefore depend on the
 * active flag and the delivering list changing only under the mutex.
 */
#include "kit/foundation/NotificationCenter.h"

#include <algorithm>

#include "kit/foundation/NoDestructor.h"

namespace kit {

std::shared_ptr<NotificationCenter> NotificationCenter::defaultCenter() {
    // The centre has to be owned by a shared_ptr, since addObserver hands weak_from_this() to its
    // tokens.
    static NoDestructor<std::shared_ptr<NotificationCenter>> center(
        std::make_shared<NotificationCenter>());
    return *center;
}

std::uint64_t NotificationCenter::add(const void* observer, std::optional<std::string> name,
                                      const void* sender, Callback callback) {
    auto registration = std::make_shared<Registration>();
    registration->observer = observer;
    registration->name = std::move(name);
    registration->sender = sender;
    registration->callback = std::make_shared<Callback>(std::move(callback));
    std::lock_guard lock(mutex_);
    // Ids start at 1, which leaves 0 free to mean an inactive token.
    registration->id = nextId_++;
    registrations_.push_back(registration);
    return registration->id;
}

ObserverToken NotificationCenter::addObserver(std::optional<std::string> name, const void* sender,
                                              Callback callback) {
    const auto id = add(nullptr, std::move(name), sender, std::move(callback));
    return ObserverToken(weak_from_this(), id);
}

void NotificationCenter::addObserver(const void* observer, std::optional<std::string> name,
                                     const void* sender, Callback callback) {
    add(observer, std::move(name), sender, std::move(callback));
}

template <typename Match>
void NotificationCenter::removeWhere(Match match) {
    // Declared before the lock so that it is destroyed after the unlock: destroying a callback may
    // run destructors of captured objects, and one that removes a token would lock this mutex
    // again.
    std::vector<std::shared_ptr<Callback>> released;  // let go of outside the lock
    std::unique_lock lock(mutex_);
    std::vector<std::shared_ptr<Registration>> removed;
    std::erase_if(registrations_, [&](const std::shared_ptr<Registration>& registration) {
        if (!match(*registration)) {
            return false;
        }
        // A post that has already copied this registration sees the flag and skips it.
        registration->active = false;
        released.push_back(std::move(registration->callback));
        removed.push_back(registration);
        return true;
    });
    const auto self = std::this_thread::get_id();
    // The calling thread's own deliveries are not waited for; otherwise a callback removing its
    // own registration would wait for itself forever.
    deliveryEnded_.wait(lock, [&] {
        for (const auto& registration : removed) {
            for (const auto& thread : registration->delivering) {
                if (thread != self) {
                    return false;
                }
            }
        }
        return true;
    });
}

void NotificationCenter::removeById(std::uint64_t id) {
    removeWhere([id](const Registration& registration) { return registration.id == id; });
}

void NotificationCenter::removeObserver(ObserverToken& token) {
    // A token from another centre is left untouched, because ids are unique only within one
    // centre.
    if (token.center_.lock().get() == this) {
        token.remove();
    }
}

void NotificationCenter::removeObserver(const void* observer) {
    // Token registrations store a null observer, so matching null would end all of them.
    if (observer == nullptr) {
        return;
    }
    removeWhere(
        [observer](const Registration& registration) { return registration.observer == observer; });
}

void NotificationCenter::removeObserver(const void* observer,
                                        const std::optional<std::string>& name,
                                        const void* sender) {
    if (observer == nullptr) {
        return;
    }
    removeWhere([&](const Registration& registration) {
        // A given name matches only registrations made for exactly that name; one made for every
        // name holds nullopt and stays.
        return registration.observer == observer && (!name || registration.name == name) &&
               (sender == nullptr || registration.sender == sender);
    });
}

void NotificationCenter::post(const std::string& name, const void* object, Value userInfo) {
    post(Notification(name, object, std::move(userInfo)));
}

void NotificationCenter::post(const Notification& notification) {
    // Iterating over a copy lets callbacks change the list, and observers added meanwhile are not
    // in it.
    std::vector<std::shared_ptr<Registration>> matching;
    {
        std::lock_guard lock(mutex_);
        for (const auto& registration : registrations_) {
            if ((!registration->name || *registration->name == notification.name()) &&
                (registration->sender == nullptr ||
                 registration->sender == notification.object())) {
                matching.push_back(registration);
            }
        }
    }
    const auto self = std::this_thread::get_id();
    for (const auto& registration : matching) {
        std::shared_ptr<Callback> callback;
        {
            std::lock_guard lock(mutex_);
            if (!registration->active) {
                continue;  // removed by an earlier observer of this delivery, or elsewhere
            }
            callback = registration->callback;
            registration->delivering.push_back(self);
        }
        // The destructor ends the delivery even if the callback throws, so a remover is not left
        // waiting. It erases a single entry: if a callback posts again to itself, the list holds
        // the thread twice and the inner delivery's end leaves one.
        struct EndDelivery {
            NotificationCenter& center;
            Registration& registration;
            std::thread::id thread;
            ~EndDelivery() {
                std::lock_guard lock(center.mutex_);
                auto& threads = registration.delivering;
                threads.erase(std::find(threads.begin(), threads.end(), thread));
                center.deliveryEnded_.notify_all();
            }
        } end{*this, *registration, self};
        if (callback && *callback) {
            (*callback)(notification);
        }
    }
}

}  // namespace kit
