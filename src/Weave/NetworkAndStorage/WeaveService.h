#pragma once

// What the sync client asks of the app: error alerts, progress text, the sign-in screen, a
// refresh of the views that show synced data, and erasing the user's data.
//
// The sync client runs on threads of its own and never touches the user interface. It reaches
// the app only through this interface, which the application delegate implements and installs
// once at launch as `gWeaveService`, before any sync thread exists; so the sync library needs
// nothing of the app's. Every operation but `canConnectToInternet` belongs to the main thread:
// sync threads send them through `performOnMainThread` (which checks nothing and waits only when
// asked), and the delegate asserts the main thread in debug builds. `canConnectToInternet` may be
// called from any thread.
//
// Progress reaches the screens only through "SyncStatusChanged": a non-empty "Message" means a
// sync runs with that status text, the empty string that it has ended. Fresh synced data is
// announced with "kWeaveDataRefreshNotification", whose object is the application delegate.

#include <functional>
#include <memory>
#include <string>

#include "kit/foundation/Value.h"

namespace tavrin {

// Posted with the user info {"Message": text}; the text is empty once progress has stopped.
inline constexpr const char* kSyncStatusChangedNotification = "SyncStatusChanged";
inline constexpr const char* kSyncStatusMessageKey = "Message";
// Posted with the application delegate as object and no user info when synced data changed.
inline constexpr const char* kWeaveDataRefreshNotification = "kWeaveDataRefreshNotification";

// The keys of an error alert's description (`ErrorAlertInfo`, a dictionary of strings).
inline constexpr const char* kErrorAlertTitleKey = "title";
inline constexpr const char* kErrorAlertMessageKey = "message";

class WeaveService {
  public:
    virtual ~WeaveService() = default;

    // An alert titled "title" with the "message" and one "OK" button.
    virtual void reportErrorWithInfo(const kit::Value& errorAlertInfo) = 0;
    // An alert titled "title" with the "message", "Not Now" and "Sign In" (which signs in anew).
    virtual void reportAuthErrorWithMessage(const kit::Value& errorAlertInfo) = 0;
    // Whether the sync may try the network; any thread.
    virtual bool canConnectToInternet() = 0;
    // Progress with `message` has begun.
    virtual void startProgressSpinnersWithMessage(const std::string& message) = 0;
    // The progress text is now `message`.
    virtual void changeProgressSpinnersMessage(const std::string& message) = 0;
    // Progress has ended.
    virtual void stopProgressSpinners() = 0;
    // Forgets the sync keys and shows the sync sign-in.
    virtual void login() = 0;
    // Tells the views of synced data to reload.
    virtual void refreshViews() = 0;
    // Removes the user's own data.
    virtual void eraseAllUserData() = 0;

    // Runs `operation` on gWeaveService on the main thread, on a later turn of its run loop
    // (waiting for it when `waitUntilDone`); nothing when no service is installed. Any thread.
    static void performOnMainThread(std::function<void(WeaveService&)> operation,
                                    bool waitUntilDone = false);
};

// The installed service (the application delegate). Set once at launch, before any sync thread
// exists, and only read afterwards.
extern std::weak_ptr<WeaveService> gWeaveService;

}  // namespace tavrin
