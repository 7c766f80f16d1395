/*
 * Empty default bodies let a derived delegate override just the calls it needs, with no base
 * method to call back into. A launch is accepted with true, and a link is refused with false
 * because nothing here has handled it.
 */
#include "kit/device/ApplicationDelegate.h"

namespace kit {

bool ApplicationDelegate::didFinishLaunchingWithOptions(Application&, const Value&) {
    return true;
}
void ApplicationDelegate::applicationWillResignActive(Application&) {}
void ApplicationDelegate::applicationDidEnterBackground(Application&) {}
void ApplicationDelegate::applicationWillEnterForeground(Application&) {}
void ApplicationDelegate::applicationDidBecomeActive(Application&) {}
void ApplicationDelegate::applicationWillTerminate(Application&) {}
void ApplicationDelegate::applicationDidReceiveMemoryWarning(Application&) {}
void ApplicationDelegate::applicationProtectedDataDidBecomeAvailable(Application&) {}
bool ApplicationDelegate::openURL(Application&, const URL&, const std::string&, const Value&) {
    return false;
}

}  // namespace kit
