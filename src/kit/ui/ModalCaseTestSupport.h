#pragma once
// The modal things a screen can show (an alert, a progress alert, a phone's
// action sheet, a full-screen and a form-sheet presentation), as cases for the
// tests of the rule that nothing behind one takes a touch. Main thread only.

#include <functional>
#include <string>
#include <vector>

#include "kit/device/Device.h"

namespace kit {
class ViewController;
}

namespace kit::test {

struct ModalCase {
    const char* name;
    UserInterfaceIdiom idiom;
    // What the driver calls it (kit::test::modalCover).
    std::string expectedName;
    // True when a tap beside it reaches no view at all (else the modal view itself takes it).
    bool besideReachesNothing;
    // Puts it up over `root`'s screen; gives what takes it down again.
    std::function<std::function<void()>(ViewController& root)> show;
};

std::vector<ModalCase> modalCases();

}  // namespace kit::test
