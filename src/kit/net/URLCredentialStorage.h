#pragma once

// The process's store of credentials by protection space, with one default credential per space.
//
// Credentials are kept in memory for the life of the process whatever their persistence: there
// is no store here that would keep a password safe at rest, so nothing is written to disk (a
// credential with persistence None is not stored at all). Thread-safe: loader threads and the
// main thread use it.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "kit/net/URLCredential.h"
#include "kit/net/URLProtectionSpace.h"

namespace kit {

class URLCredentialStorage {
  public:
    // The shared store.
    static URLCredentialStorage& shared();

    // The credentials for `space`, by user name.
    std::map<std::string, URLCredential> credentialsForProtectionSpace(
        const URLProtectionSpace& space) const;
    // Every stored credential, by space and user name.
    std::map<URLProtectionSpace, std::map<std::string, URLCredential>> allCredentials() const;
    // Stores `credential` for `space` (one per user name); persistence None stores nothing.
    void setCredential(const URLCredential& credential, const URLProtectionSpace& space);
    // Removes the credential of that user from `space` (and as its default).
    void removeCredential(const URLCredential& credential, const URLProtectionSpace& space);
    // The default credential of `space`, if any.
    std::optional<URLCredential> defaultCredentialForProtectionSpace(
        const URLProtectionSpace& space) const;
    // Stores `credential` and makes it the default of `space`.
    void setDefaultCredential(const URLCredential& credential, const URLProtectionSpace& space);
    // Forgets everything (tests, wipes).
    void removeAll();

  private:
    mutable std::mutex mutex_;
    std::map<URLProtectionSpace, std::map<std::string, URLCredential>> credentials_;
    std::map<URLProtectionSpace, std::string> defaults_;
};

}  // namespace kit
