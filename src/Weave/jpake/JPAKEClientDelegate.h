#pragma once

// What a pairing client tells the screen that runs it, each call with the client concerned. An
// exchange ends with exactly one of `clientDidReceivePayload` and `clientDidFailWithError`
// (after `clientDidGenerateSecret` once the code is known), or with `clientDidCancel` after a
// cancel, or with nothing after an abort. Main thread.

#include <string>

#include "kit/foundation/Error.h"
#include "kit/foundation/Value.h"

namespace tavrin {

class JPAKEClient;

class JPAKEClientDelegate {
  public:
    virtual ~JPAKEClientDelegate() = default;
    // The code to show, "abcd-efgh-<channel id>", for the user to type on the other device.
    virtual void clientDidGenerateSecret(JPAKEClient& client, const std::string& code) = 0;
    // The exchange failed (domain JPAKEClient::kErrorDomain, or the HTTP client's own error).
    virtual void clientDidFailWithError(JPAKEClient& client, const kit::Error& error) = 0;
    // The other device's decrypted payload (the account's credentials).
    virtual void clientDidReceivePayload(JPAKEClient& client, const kit::Value& payload) = 0;
    // The exchange was cancelled.
    virtual void clientDidCancel(JPAKEClient& client) = 0;
};

}  // namespace tavrin
