#pragma once

// What the app asks of the sync client's account when it erases the user's data.
//
// Signing out and the full reset forget the sync account: the shared account object is released
// (`discardManager`) and its keys and credentials leave the keychain (`deletePrivateKeys`). The
// sync client installs its own service with `setShared`; until it does, the installed service
// does nothing, since there is no account to forget. Main thread, like the wipes that call it.

#include <memory>

namespace tavrin {

class SyncAccountService {
  public:
    virtual ~SyncAccountService() = default;

    // Releases the shared sync account object and clears the reference to it.
    virtual void discardManager() {}
    // Deletes the sync keys, credentials and passphrase from the keychain.
    virtual void deletePrivateKeys() {}

    // The installed service: the sync client's, or one that does nothing.
    static std::shared_ptr<SyncAccountService> shared();
    // Installs `service` (empty: the one that does nothing again).
    static void setShared(std::shared_ptr<SyncAccountService> service);
};

}  // namespace tavrin
