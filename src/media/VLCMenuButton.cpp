/*
 * Sets its background once, at construction; if the image can't be found, the button is left
 * without one.
 */
#include "media/VLCMenuButton.h"

#include "kit/ui/Image.h"

namespace tavrin {

VLCMenuButton::VLCMenuButton(const kit::Rect& frame) : Button(frame, kit::ButtonType::custom) {
    if (auto image = kit::Image::named("menuButton"))
        setBackgroundImage(image->resizable({5, 5, 5, 5}), kit::ControlState::normal);
}

}  // namespace tavrin
