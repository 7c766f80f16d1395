#include "kit/ui/ImageView.h"

#include <algorithm>

#include "kit/ui/GraphicsContext.h"
#include "kit/ui/UIThread.h"

namespace kit {

ImageView::ImageView(const Rect& frame) : View(frame) {
    setUserInteractionEnabled(false);
    setOpaque(false);
}

ImageView::ImageView(std::shared_ptr<Image> image)
    : ImageView(image ? Rect({0, 0}, image->size()) : Rect()) {
    image_ = std::move(image);
}

std::vector<std::string> ImageView::debugDetails() const {
    auto shown = shownImage();
    if (!shown) return {"image=none"};
    return {"image=\"" + shown->name() + "\""};
}

void ImageView::setImage(std::shared_ptr<Image> image) {
    KIT_UI_ASSERT_MAIN_THREAD();
    image_ = std::move(image);
    setNeedsDisplay();
}

void ImageView::setHighlightedImage(std::shared_ptr<Image> image) {
    highlightedImage_ = std::move(image);
    setNeedsDisplay();
}

void ImageView::setHighlighted(bool h) {
    highlighted_ = h;
    setNeedsDisplay();
}

std::shared_ptr<Image> ImageView::shownImage() const {
    if (highlighted_ && highlightedImage_) return highlightedImage_;
    return image_;
}

Size ImageView::sizeThatFits(Size size) const {
    auto shown = shownImage();
    return shown ? shown->size() : size;
}

Rect ImageView::imageRectForBounds(const Rect& b) const {
    auto shown = shownImage();
    if (!shown) return {};
    const Size s = shown->size();
    if (s.width <= 0 || s.height <= 0) return {};
    switch (contentMode()) {
        case ContentMode::scaleToFill:
        case ContentMode::redraw:
            return b;
        case ContentMode::scaleAspectFit:
        case ContentMode::scaleAspectFill: {
            const double kx = b.width() / s.width, ky = b.height() / s.height;
            const double k =
                contentMode() == ContentMode::scaleAspectFit ? std::min(kx, ky) : std::max(kx, ky);
            const double w = s.width * k, h = s.height * k;
            return {b.x() + (b.width() - w) / 2, b.y() + (b.height() - h) / 2, w, h};
        }
        case ContentMode::center:
            return {b.midX() - s.width / 2, b.midY() - s.height / 2, s.width, s.height};
        case ContentMode::top:
            return {b.midX() - s.width / 2, b.y(), s.width, s.height};
        case ContentMode::bottom:
            return {b.midX() - s.width / 2, b.maxY() - s.height, s.width, s.height};
        case ContentMode::left:
            return {b.x(), b.midY() - s.height / 2, s.width, s.height};
        case ContentMode::right:
            return {b.maxX() - s.width, b.midY() - s.height / 2, s.width, s.height};
        case ContentMode::topLeft:
            return {b.x(), b.y(), s.width, s.height};
        case ContentMode::topRight:
            return {b.maxX() - s.width, b.y(), s.width, s.height};
        case ContentMode::bottomLeft:
            return {b.x(), b.maxY() - s.height, s.width, s.height};
        case ContentMode::bottomRight:
            return {b.maxX() - s.width, b.maxY() - s.height, s.width, s.height};
    }
    return b;
}

void ImageView::drawRect(GraphicsContext& context, const Rect& rect) {
    (void)rect;
    auto shown = shownImage();
    if (!shown) return;
    if (shown->isTemplate()) shown = shown->tinted(tintColor());
    shown->drawInRect(context, imageRectForBounds(bounds()));
}

}  // namespace kit
