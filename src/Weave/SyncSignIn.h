#pragma once

// The sign-in steps both setup screens share (the pairing screen and the manual one).
//
// A screen hands `start` the account name, password and sync key; a new thread builds the sync
// account from them (`CryptoUtils::initWithAccountName`, which talks to the servers). On success
// the main thread installs the account, marks the account as set up ("showedFirstRunPage"),
// starts the sync worker and tells the screen (`signInDidSucceed`), which tells its delegate. On
// failure the main thread shows "Login Failure" with the reason (the screen's alert delegate) and
// deletes the stored sync keys. In every case the screen's `stopLoginSpinner` runs last. The
// thread waits for each of these main-thread steps.
//
// One attempt at a time in the whole process: while a sign-in thread runs, `start` (from either
// screen) does nothing but log and answer false, so two attempts never interleave the keychain
// writes of two accounts. Nothing secret is logged. Main thread unless said otherwise.

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "kit/ui/AlertView.h"

namespace kit {
class Thread;
}

namespace tavrin {

class CryptoUtils;

// What a setup screen gives the shared sign-in steps. Every call is on the main thread.
class SyncSignInScreen {
  public:
    virtual ~SyncSignInScreen() = default;
    // The account is installed and the worker started: tell the screen's delegate.
    virtual void signInDidSucceed() = 0;
    // The attempt is over (after success or failure).
    virtual void stopLoginSpinner() = 0;
    // The delegate of the "Login Failure" alert.
    virtual kit::AlertView::Delegate loginFailureAlertDelegate() = 0;
};

class SyncSignIn : public std::enable_shared_from_this<SyncSignIn> {
  public:
    // The sign-in request: "user", "pass" and "secret".
    struct Request {
        std::string user;
        std::string pass;
        std::string secret;
    };

    // The steps for `screen`, which is not kept alive by them.
    static std::shared_ptr<SyncSignIn> forScreen(std::weak_ptr<SyncSignInScreen> screen);

    // Runs `authorize` with `request` on a new thread; false (logged, nothing else) when a
    // sign-in attempt of any screen is still running.
    bool start(Request request);
    // True while a sign-in thread of any screen runs.
    static bool attemptRunning();
    // True, with the log line of an ignored attempt, while a sign-in thread runs: a screen asks
    // before it changes anything for a new attempt.
    static bool ignoredWhileRunning();
    // The thread of the last attempt started here, or null.
    std::shared_ptr<kit::Thread> thread() const { return thread_; }

    // "useCustomServer" YES and "customServerURL" `url` when `url` is a non-empty text, else
    // "useCustomServer" NO and no "customServerURL"; the user defaults are written to disk.
    static void storeCustomServer(const std::optional<std::string>& url);

    // The steps (public for the screens' tests): the thread's body, and the two main-thread
    // endings.
    void authorize(const Request& request);
    void authFailed(const std::string& reason);
    void dismissLoginScreen();

    // The alert and its texts.
    static constexpr const char* kLoginFailureTitle = "Login Failure";
    static constexpr const char* kUnspecifiedFailure = "unspecified failure";
    static constexpr const char* kCryptoInitException = "CryptoInitException";

  private:
    explicit SyncSignIn(std::weak_ptr<SyncSignInScreen> screen);

    std::weak_ptr<SyncSignInScreen> screen_;
    std::shared_ptr<kit::Thread> thread_;
    // The account being built, held until `dismissLoginScreen` hands it over.
    std::shared_ptr<CryptoUtils> newCryptoManager_;
    static std::atomic<bool> running_;
};

}  // namespace tavrin
