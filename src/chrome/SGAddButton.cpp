/*
 * Lays a transparent view's plus button over a tab-coloured shape that the view draws itself. The
 * constructor builds the button once; each draw traces the shape anew from the current bounds,
 * taking the curve and shadow from SGTabView.
 */
#include "chrome/SGAddButton.h"

#include "chrome/SGTabView.h"
#include "kit/ui/Button.h"
#include "kit/ui/GraphicsContext.h"
#include "kit/ui/Image.h"
#include "kit/ui/ImageByApplyingAlpha.h"

namespace tavrin {

SGAddButton::SGAddButton(const kit::Rect& frame)
    : kit::View(frame), tabColor_(kit::Color::white(247.0 / 255)) {
    setBackgroundColor(kit::Color::clearColor());
    // The button starts one radius in and is one radius narrower, so its right edge still meets
    // the frame's.
    const double inset = SGTabView::kRadius;
    button_ = std::make_shared<kit::Button>(
        kit::Rect{inset, 0, frame.width() - inset, frame.height()}, kit::ButtonType::custom);
    auto plus = kit::Image::named("Plus");
    if (plus) {
        button_->setImage(plus->withRenderingMode(kit::ImageRenderingMode::alwaysTemplate),
                          kit::ControlState::normal);
    }
    button_->setImage(kit::imageByApplyingAlpha(plus, 0.2), kit::ControlState::highlighted);
    button_->setShowsTouchWhenHighlighted(true);
    addSubview(button_);
}

void SGAddButton::drawRect(kit::GraphicsContext& context, const kit::Rect& rect) {
    (void)rect;
    const kit::Rect b = bounds();
    // Saving the state keeps the fill colour and the shadow out of later drawing in this context.
    context.saveGState();
    context.beginPath();
    SGTabView::addLeftHalf(context, b);
    context.addLineTo({b.maxX(), b.maxY()});
    context.addLineTo({b.maxX(), b.y()});
    context.addLineTo({b.x(), b.y()});
    context.closePath();
    context.setFillColor(tabColor_);
    SGTabView::setShapeShadow(context);
    context.fillPath();
    context.restoreGState();
}

}  // namespace tavrin
