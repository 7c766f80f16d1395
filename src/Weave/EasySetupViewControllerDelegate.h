#pragma once

// What the pairing screen tells the screen that pushed it: the sign-in completed, the pairing
// was cancelled (also the dismissal of a sign-in failure's alert), an error to show, or the user
// asked to set the account up by hand. Main thread.

#include "kit/foundation/Error.h"

namespace tavrin {

class EasySetupViewController;

class EasySetupViewControllerDelegate {
  public:
    virtual ~EasySetupViewControllerDelegate() = default;

    virtual void easySetupViewControllerDidLogin(EasySetupViewController& screen) = 0;
    virtual void easySetupViewControllerDidCancel(EasySetupViewController& screen) = 0;
    virtual void easySetupViewControllerDidFailWithError(EasySetupViewController& screen,
                                                         const kit::Error& error) = 0;
    virtual void easySetupViewControllerDidRequestManualSetup(EasySetupViewController& screen) = 0;
};

}  // namespace tavrin
