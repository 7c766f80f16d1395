#pragma once

// A translucent copy of an image: the pressed-state picture of a button is its normal picture at
// a lower opacity.

#include <memory>

namespace kit {

class Image;

// A new image of the same size and scale: `image` drawn with `alpha` (0 to 1) onto a cleared
// context, upright. Alpha 1 gives the same pixels, alpha 0 a fully transparent picture. Empty for
// an empty image or one without pixels.
std::shared_ptr<Image> imageByApplyingAlpha(const std::shared_ptr<Image>& image, double alpha);

}  // namespace kit
