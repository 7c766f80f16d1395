/*
 * Plays back a scripted result for the device-owner check. The static setters change one
 * process-wide script under its mutex, and every context reads that same script. canEvaluatePolicy
 * answers at once from it, while evaluatePolicy takes a snapshot of the outcome and delivers it
 * later on the default-priority global queue. Neither looks at the policy, and the reason text is
 * ignored.
 */
#include "kit/ui/AuthenticationContext.h"

#include <atomic>
#include <mutex>

#include "kit/foundation/Queue.h"

namespace kit {

namespace {
struct Script {
    std::mutex mutex;
    bool available = false;
    long unavailableCode = AuthenticationError::notAvailable;
    // Empty means success; a value is the error code to report.
    std::optional<long> outcome;
    // Atomic because evaluatePolicy raises it and evaluationCount reads it without taking the
    // mutex.
    std::atomic<int> evaluations{0};
};
Script& script() {
    static Script s;
    return s;
}

Error makeError(long code) {
    const char* text = "Authentication failed.";
    switch (code) {
        case AuthenticationError::userCancel:
            text = "Canceled by user.";
            break;
        case AuthenticationError::userFallback:
            text = "Fallback authentication mechanism selected.";
            break;
        case AuthenticationError::systemCancel:
            text = "Canceled by system.";
            break;
        case AuthenticationError::passcodeNotSet:
            text = "Passcode not set.";
            break;
        case AuthenticationError::notAvailable:
            text = "Biometry is not available on this device.";
            break;
        case AuthenticationError::notEnrolled:
            text = "No fingers are enrolled.";
            break;
        case AuthenticationError::lockout:
            text = "Biometry is locked out.";
            break;
        // authenticationFailed and unlisted codes keep the general text; the code itself still
        // goes into the error unchanged.
        default:
            break;
    }
    return Error::withDescription(kAuthenticationErrorDomain, code, text);
}
}  // namespace

void AuthenticationContext::setAvailable(bool available, long unavailableCode) {
    std::lock_guard lock(script().mutex);
    script().available = available;
    script().unavailableCode = unavailableCode;
}

void AuthenticationContext::setNextOutcome(std::optional<long> errorCode) {
    std::lock_guard lock(script().mutex);
    // Evaluations do not use this up: it stays in force for later ones until it is set again or
    // the script is reset.
    script().outcome = errorCode;
}

void AuthenticationContext::resetScript() {
    std::lock_guard lock(script().mutex);
    script().available = false;
    script().unavailableCode = AuthenticationError::notAvailable;
    script().outcome.reset();
    script().evaluations = 0;
}

int AuthenticationContext::evaluationCount() {
    return script().evaluations;
}

bool AuthenticationContext::canEvaluatePolicy(AuthenticationPolicy,
                                              std::optional<Error>* error) const {
    std::lock_guard lock(script().mutex);
    if (script().available) return true;
    if (error) *error = makeError(script().unavailableCode);
    return false;
}

void AuthenticationContext::evaluatePolicy(AuthenticationPolicy, const std::string&,
                                           Reply reply) const {
    std::optional<long> code;
    {
        std::lock_guard lock(script().mutex);
        // Being unavailable overrides the outcome: with outcome -2 but available false and code
        // -6, the reply gets -6. The explicit optional gives both branches one type.
        code =
            script().available ? script().outcome : std::optional<long>(script().unavailableCode);
    }
    // Counted before the reply is queued, so the count is already raised when this call returns,
    // even for an empty reply.
    ++script().evaluations;
    globalQueue(QueuePriority::Default)->async([reply = std::move(reply), code] {
        if (!reply) return;
        if (code)
            reply(false, makeError(*code));
        else
            reply(true, std::nullopt);
    });
}

}  // namespace kit
