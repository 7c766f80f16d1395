// The application delegate's file-protection pass: once the device's protected data is
// available, every file the app keeps in its Library gets the protection complete-unless-open.
#include "app/SGAppDelegate.h"
#include "kit/foundation/FileManager.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/Thread.h"

namespace tavrin {

void SGAppDelegate::applicationProtectedDataDidBecomeAvailable(kit::Application&) {
    // The pass touches only file attributes below the three directories. A pass still running
    // is waited for before the next one starts, and before the delegate goes.
    if (protectionThread_) protectionThread_->join();
    protectionThread_ = std::make_shared<kit::Thread>([this] { encryptFileOnOpen(); });
    protectionThread_->setName("Upgrading files");
    protectionThread_->start();
}

void SGAppDelegate::encryptFileOnOpen() {
    KIT_LOG("Upgrading files");
    for (const auto& directory :
         {applicationUserLibraryDirectory(), applicationUserCachesDirectory(),
          applicationUserPrefsDirectory()}) {
        upgradeFilesInDirectory(directory, nullptr);
    }
}

bool SGAppDelegate::upgradeFilesInDirectory(const std::string& path, kit::Error* error) {
    auto files = kit::FileManager::defaultManager();
    // The enumerator never descends through a symbolic link, and a link's own protection is
    // recorded on the link: nothing outside the directory is touched.
    auto entries = files->enumeratorAtPath(path);
    if (!entries) return true;  // absent: nothing to change
    bool allChanged = true;
    while (auto relative = entries->nextObject()) {
        const std::string entry = path + "/" + *relative;
        if (files->protectionOfItemAtPath(entry) == kit::NSFileProtectionCompleteUnlessOpen) {
            continue;
        }
        kit::Error failure(kit::kCocoaErrorDomain, 0);
        if (!files->setProtection(kit::NSFileProtectionCompleteUnlessOpen, entry, &failure)) {
            allChanged = false;
            if (error) *error = failure;
        }
    }
    return allChanged;
}

}  // namespace tavrin
