/*
 * Ties a registration to the token's lifetime through a weak pointer and an id, where id 0 means
 * nothing is held.
 */
#include "kit/foundation/ObserverToken.h"

#include <utility>

#include "kit/foundation/NotificationCenter.h"

namespace kit {

ObserverToken::ObserverToken(ObserverToken&& other) noexcept
    : center_(std::move(other.center_)), id_(std::exchange(other.id_, 0)) {}

ObserverToken& ObserverToken::operator=(ObserverToken&& other) noexcept {
    if (this != &other) {
        remove();
        center_ = std::move(other.center_);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

void ObserverToken::remove() {
    // Clearing the id first makes a repeated call, or one made during the removal, return at once.
    const auto id = std::exchange(id_, 0);
    if (id == 0) {
        return;
    }
    if (auto center = center_.lock()) {
        center->removeById(id);
    }
    center_.reset();
}

}  // namespace kit
