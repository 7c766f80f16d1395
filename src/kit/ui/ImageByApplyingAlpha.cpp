#include "kit/ui/ImageByApplyingAlpha.h"

#include "kit/ui/GraphicsContext.h"
#include "kit/ui/Image.h"

namespace kit {

std::shared_ptr<Image> imageByApplyingAlpha(const std::shared_ptr<Image>& image, double alpha) {
    if (!image) return {};
    const Size size = image->size();
    auto context = GraphicsContext::makeImage(size, false, image->scale());
    if (!context) return {};
    // The context starts fully transparent, so multiplying onto it leaves the source colours:
    // the picture itself at the given opacity. The kit's contexts are top-left and drawInRect
    // draws upright, so no flip is needed.
    image->drawInRect(*context, {0, 0, size.width, size.height}, BlendMode::multiply, alpha);
    return Image::fromContext(*context, image->scale());
}

}  // namespace kit
