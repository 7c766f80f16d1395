/*
 * Draws the marker afresh from the stored progress and the current bounds, on a clear background
 * so that what lies behind shows through.
 */
#include "media/VLCLinearProgressIndicator.h"

#include "kit/ui/GraphicsContext.h"

namespace tavrin {

VLCLinearProgressIndicator::VLCLinearProgressIndicator(const kit::Rect& frame) : View(frame) {
    setBackgroundColor(kit::Color::clearColor());
}

void VLCLinearProgressIndicator::drawRect(kit::GraphicsContext& context, const kit::Rect& rect) {
    context.clearRect(rect);
    const double x = static_cast<float>(progress_ * bounds().width());
    const double h = bounds().height();
    const kit::Color orange = kit::Color::rgba(0.792, 0.408, 0, 0.9);
    // Stroking consumes the path: the triangle is laid down once for the stroke, once for the fill.
    auto triangle = [&] {
        context.beginPath();
        // With a width of 200, a height of 20 and progress 0.5, x is 100 and the corners are (83,
        // 2), (90, 15) and (97, 2). The 6-point stroke adds 3 points around them.
        context.moveTo({x - h + 3, 2});
        context.addLineTo({x - h / 2, h - 5});
        context.addLineTo({x - 3, 2});
        context.closePath();
    };
    context.setLineWidth(6);
    context.setStrokeColor(orange);
    context.setFillColor(orange);
    triangle();
    context.strokePath();
    triangle();
    context.fillPath();
}

}  // namespace tavrin
