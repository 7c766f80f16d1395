#pragma once

// Told by the manual sync setup screen when its sign-in has succeeded. Main thread.

namespace tavrin {

class ManualSetupViewController;

class ManualSetupViewControllerDelegate {
  public:
    virtual ~ManualSetupViewControllerDelegate() = default;
    virtual void manualSetupViewControllerDidLogin(ManualSetupViewController& controller) = 0;
};

}  // namespace tavrin
