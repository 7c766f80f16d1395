#include "chrome/SGBlankController.h"

#include "kit/ui/Color.h"
#include "kit/ui/View.h"

namespace tavrin {

void SGBlankController::viewDidLoad() {
    view()->setBackgroundColor(kit::Color::whiteColor());
}

}  // namespace tavrin
