#include "kit/ui/AlertTextField.h"

#include "kit/ui/TextField.h"

namespace kit {

std::shared_ptr<View> makeAlertTextField(bool secure) {
    auto field = std::make_shared<TextField>(Rect{0, 0, 238, 30});
    field->setBorderStyle(TextBorderStyle::roundedRect);
    field->setSecureTextEntry(secure);
    return field;
}

std::shared_ptr<TextField> alertTextField(const std::shared_ptr<View>& field) {
    return std::dynamic_pointer_cast<TextField>(field);
}

}  // namespace kit
