#include "kit/net/URLCredentialStorage.h"

#include "kit/foundation/NoDestructor.h"

namespace kit {

URLCredentialStorage& URLCredentialStorage::shared() {
    static NoDestructor<URLCredentialStorage> storage;
    return *storage;
}

std::map<std::string, URLCredential> URLCredentialStorage::credentialsForProtectionSpace(
    const URLProtectionSpace& space) const {
    std::lock_guard lock(mutex_);
    auto it = credentials_.find(space);
    return it == credentials_.end() ? std::map<std::string, URLCredential>{} : it->second;
}

std::map<URLProtectionSpace, std::map<std::string, URLCredential>>
URLCredentialStorage::allCredentials() const {
    std::lock_guard lock(mutex_);
    return credentials_;
}

void URLCredentialStorage::setCredential(const URLCredential& credential,
                                         const URLProtectionSpace& space) {
    if (credential.persistence() == URLCredentialPersistence::None) return;
    std::lock_guard lock(mutex_);
    credentials_[space].insert_or_assign(credential.user(), credential);
}

void URLCredentialStorage::removeCredential(const URLCredential& credential,
                                            const URLProtectionSpace& space) {
    std::lock_guard lock(mutex_);
    auto it = credentials_.find(space);
    if (it != credentials_.end()) {
        it->second.erase(credential.user());
        if (it->second.empty()) credentials_.erase(it);
    }
    auto def = defaults_.find(space);
    if (def != defaults_.end() && def->second == credential.user()) defaults_.erase(def);
}

std::optional<URLCredential> URLCredentialStorage::defaultCredentialForProtectionSpace(
    const URLProtectionSpace& space) const {
    std::lock_guard lock(mutex_);
    auto def = defaults_.find(space);
    if (def == defaults_.end()) return std::nullopt;
    auto it = credentials_.find(space);
    if (it == credentials_.end()) return std::nullopt;
    auto user = it->second.find(def->second);
    if (user == it->second.end()) return std::nullopt;
    return user->second;
}

void URLCredentialStorage::setDefaultCredential(const URLCredential& credential,
                                                const URLProtectionSpace& space) {
    if (credential.persistence() == URLCredentialPersistence::None) return;
    std::lock_guard lock(mutex_);
    credentials_[space].insert_or_assign(credential.user(), credential);
    defaults_[space] = credential.user();
}

void URLCredentialStorage::removeAll() {
    std::lock_guard lock(mutex_);
    credentials_.clear();
    defaults_.clear();
}

}  // namespace kit
