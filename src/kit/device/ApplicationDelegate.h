#pragma once

// What the app answers to the platform's calls about its life.
//
// The app derives its application delegate from this class and registers it by name for
// `kit::ApplicationMain`; the application object then calls it on the main thread as the
// lifecycle moves (see Application.h). Every method is optional: the defaults do nothing, and
// the two with results answer true for a launch and false for a link.

#include <string>

#include "kit/foundation/URL.h"
#include "kit/foundation/Value.h"

namespace kit {

class Application;

// What the app answers to the platform's calls; every method is optional.
class ApplicationDelegate {
  public:
    virtual ~ApplicationDelegate() = default;

    // Launching has finished; `options` is a dictionary (empty when launched normally).
    virtual bool didFinishLaunchingWithOptions(Application& application, const Value& options);
    // The app is about to leave the front (an interruption, or on its way to the background).
    virtual void applicationWillResignActive(Application& application);
    // The app is now in the background.
    virtual void applicationDidEnterBackground(Application& application);
    // The app is about to come back from the background.
    virtual void applicationWillEnterForeground(Application& application);
    // The app is in front and receives events.
    virtual void applicationDidBecomeActive(Application& application);
    // The process is about to end.
    virtual void applicationWillTerminate(Application& application);
    // Memory is short.
    virtual void applicationDidReceiveMemoryWarning(Application& application);
    // The device was unlocked and protected files can be read.
    virtual void applicationProtectedDataDidBecomeAvailable(Application& application);
    // Another app hands in `url`; answers whether the app handles it.
    virtual bool openURL(Application& application, const URL& url,
                         const std::string& sourceApplication, const Value& annotation);
};

}  // namespace kit
