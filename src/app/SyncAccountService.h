#pragma once

// What the app asks of the sync client's account when it erases the user's data.
//
// Signing out and the full reset forget the sync account: the shared account object is released
// (`CryptoUtils::discardManager`) and its keys and credentials leave the keychain
// (`CryptoUtils::deletePrivateKeys`). That is what the default service does; tests install a
// recording subclass with `setShared` as their seam. Main thread, like the wipes that call it.

#include <memory>

namespace tavrin {

class SyncAccountService {
  public:
    virtual ~SyncAccountService() = default;

    // Releases the shared sync account object and clears the reference to it.
    virtual void discardManager();
    // Deletes the sync keys, credentials and passphrase from the keychain.
    virtual void deletePrivateKeys();

    // The installed service, or the default one that reaches the sync account.
    static std::shared_ptr<SyncAccountService> shared();
    // Installs `service` (empty: the default again).
    static void setShared(std::shared_ptr<SyncAccountService> service);
};

}  // namespace tavrin
