#include "chrome/SGBlankController.h"

#include "kit/foundation/Localization.h"
#include "kit/ui/Color.h"
#include "kit/ui/View.h"

namespace tavrin {

SGBlankController::SGBlankController() {
    setTitle(kit::localized("Untitled"));
}

void SGBlankController::viewDidLoad() {
    view()->setBackgroundColor(kit::Color::whiteColor());
}

}  // namespace tavrin
