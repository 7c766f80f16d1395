#include "Weave/AboutScreen.h"

#include "Weave/NetworkAndStorage/Riruzoze.h"
#include "Weave/SyncScreenParts.h"
#include "Weave/TabBrowserController.h"
#include "Weave/URLStringHandler.h"
#include "kit/foundation/Localization.h"
#include "kit/ui/NibRegistry.h"
#include "kit/ui/View.h"

namespace tavrin {

AboutScreen::AboutScreen() : kit::ViewController(kNibName) { registerNibs(); }

void AboutScreen::registerNibs() {
    if (kit::NibRegistry::hasNib(kNibName)) return;
    kit::NibRegistry::registerNib(kNibName, [](kit::ViewController& owner) {
        auto view = syncscreens::screenView();
        syncscreens::addButton(*view, kit::localized("Terms of Service"), {170, 60, 200, 44},
                               syncscreens::action(owner, &AboutScreen::termsOfService));
        syncscreens::addButton(*view, kit::localized("Privacy policy"), {170, 120, 200, 44},
                               syncscreens::action(owner, &AboutScreen::privacyPolicy));
        return view;
    });
}

void AboutScreen::viewDidLoad() {
    kit::ViewController::viewDidLoad();
    setTitle(kit::localized("TavrinBrowser"));
}

void AboutScreen::termsOfService() { open(kTOSURLPath, "Terms of Service"); }

void AboutScreen::privacyPolicy() { open(kPPURLPath, "Privacy policy"); }

void AboutScreen::open(const char* pathKey, const std::string& title) {
    const std::string url = Riruzoze::getURIForKey(pathKey).value_or("");
    if (!openSyncedEntry(URLStringHandler::current().get(), url, title)) return;
    if (auto parent = parentViewController()) {
        parent->dismissViewController(true);
    } else {
        dismissViewController(true);
    }
}

kit::InterfaceOrientation AboutScreen::preferredInterfaceOrientationForPresentation() const {
    return kit::InterfaceOrientation::portrait;
}

bool AboutScreen::shouldAutorotateToInterfaceOrientation(kit::InterfaceOrientation o) const {
    return syncscreens::shouldAutorotate(o);
}

}  // namespace tavrin
