#pragma once

// A credential: a user name and password, and how long it may be kept (not at all, for the
// session, permanently). The password is never part of a log line or description. A value; any
// thread.

#include <string>

namespace kit {

enum class URLCredentialPersistence : int {
    None = 0,
    ForSession = 1,
    Permanent = 2,
    Synchronizable = 3,
};

class URLCredential {
  public:
    URLCredential(std::string user, std::string password, URLCredentialPersistence persistence)
        : user_(std::move(user)), password_(std::move(password)), persistence_(persistence) {}

    const std::string& user() const { return user_; }
    const std::string& password() const { return password_; }
    bool hasPassword() const { return !password_.empty(); }
    URLCredentialPersistence persistence() const { return persistence_; }

    bool operator==(const URLCredential& other) const = default;

  private:
    std::string user_;
    std::string password_;
    URLCredentialPersistence persistence_;
};

}  // namespace kit
