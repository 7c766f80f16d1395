#pragma once
// kit::AuthenticationContext: the stand-in for the device-owner check (the
// fingerprint reader). There is no reader here: whether the check is
// available and how the next evaluation ends are scripted by tests and the
// console. By default the check is not available (error -6). The reply of
// `evaluatePolicy` arrives on a background thread, as on the platform, with
// success or one of the platform's error codes -1 … -8.
//
// The script is process-wide and may be set and read from any thread.

#include <functional>
#include <optional>
#include <string>

#include "kit/foundation/Error.h"

namespace kit {

enum class AuthenticationPolicy { deviceOwnerAuthenticationWithBiometrics = 1 };

// The platform's error codes of the check.
struct AuthenticationError {
    static constexpr long authenticationFailed = -1;
    static constexpr long userCancel = -2;
    static constexpr long userFallback = -3;
    static constexpr long systemCancel = -4;
    static constexpr long passcodeNotSet = -5;
    static constexpr long notAvailable = -6;
    static constexpr long notEnrolled = -7;
    static constexpr long lockout = -8;
};

inline constexpr const char* kAuthenticationErrorDomain = "LocalAuthenticationErrorDomain";

class AuthenticationContext {
  public:
    using Reply = std::function<void(bool success, std::optional<Error> error)>;

    // ---- the script
    // Whether the check can run; when not, `unavailableCode` says why (-6, -7, -5).
    static void setAvailable(bool available,
                             long unavailableCode = AuthenticationError::notAvailable);
    // How the next evaluations end: success (nullopt) or an error code.
    static void setNextOutcome(std::optional<long> errorCode);
    // Back to "not available".
    static void resetScript();
    // How many evaluations were started (for tests).
    static int evaluationCount();

    AuthenticationContext() = default;
    // True when the check can run; otherwise false with `error` set (when given).
    bool canEvaluatePolicy(AuthenticationPolicy policy,
                           std::optional<Error>* error = nullptr) const;
    // Starts the check; `reply` runs on a background thread.
    void evaluatePolicy(AuthenticationPolicy policy, const std::string& localizedReason,
                        Reply reply) const;
};

}  // namespace kit
