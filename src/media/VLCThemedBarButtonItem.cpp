#include "media/VLCThemedBarButtonItem.h"

namespace tavrin {

void VLCThemedBarButtonItem::setBackgroundImage(std::shared_ptr<kit::Image> image, unsigned state) {
    backgrounds_[state] = std::move(image);
}

std::shared_ptr<kit::Image> VLCThemedBarButtonItem::backgroundImageForState(unsigned state) const {
    auto found = backgrounds_.find(state);
    return found == backgrounds_.end() ? nullptr : found->second;
}

}  // namespace tavrin
