#include "chrome/SGTabView.h"

#include <numbers>

#include "kit/ui/Button.h"
#include "kit/ui/Font.h"
#include "kit/ui/GraphicsContext.h"
#include "kit/ui/Image.h"
#include "kit/ui/ImageByApplyingAlpha.h"
#include "kit/ui/Label.h"
#include "kit/ui/ViewController.h"

namespace tavrin {
namespace {

constexpr double kPi = std::numbers::pi;
// The pressed-state picture's opacity.
constexpr double kPressedAlpha = 0.2;

kit::Font titleFont() {
    if (auto font = kit::Font::withName(SGTabView::kFontName, SGTabView::kFontSize)) return *font;
    return kit::Font::boldSystemFont(SGTabView::kFontSize);
}

}  // namespace

SGTabView::SGTabView(const kit::Rect& frame, const std::shared_ptr<kit::ViewController>& controller)
    : kit::View(frame),
      tabColor_(kit::Color::white(247.0 / 255)),
      tabDarkerColor_(kit::Color::white(222.0 / 255)) {
    setBackgroundColor(kit::Color::clearColor());
    setAutoresizingMask(kit::Autoresizing::flexibleLeftMargin | kit::Autoresizing::flexibleWidth |
                        kit::Autoresizing::flexibleRightMargin);
    setExclusiveTouch(true);
    setContentMode(kit::ContentMode::redraw);

    titleLabel_ = std::make_shared<kit::Label>();
    titleLabel_->setTextAlignment(kit::TextAlignment::center);
    titleLabel_->setLineBreakMode(kit::LineBreakMode::truncateTail);
    titleLabel_->setBackgroundColor(kit::Color::clearColor());
    titleLabel_->setAutoresizingMask(kit::Autoresizing::flexibleWidth);
    titleLabel_->setFont(titleFont());
    titleLabel_->setMinimumFontSize(kFontSize);
    titleLabel_->setTextColor(kit::Color::blackColor());
    addSubview(titleLabel_);

    closeButton_ = std::make_shared<kit::Button>(kit::Rect{}, kit::ButtonType::custom);
    closeButton_->setAutoresizingMask(kit::Autoresizing::flexibleRightMargin);
    closeButton_->setContentVerticalAlignment(kit::ControlContentVerticalAlignment::center);
    auto close = kit::Image::named("CloseTab");
    closeButton_->setImage(close, kit::ControlState::normal);
    closeButton_->setImage(kit::imageByApplyingAlpha(close, kPressedAlpha),
                           kit::ControlState::highlighted);
    closeButton_->setTitle(std::string(), kit::ControlState::normal);
    closeButton_->setShowsTouchWhenHighlighted(true);
    addSubview(closeButton_);

    setViewController(controller);
}

SGTabView::~SGTabView() = default;

std::vector<std::string> SGTabView::debugDetails() const {
    if (selected_) return {"selected"};
    return {};
}

void SGTabView::setViewController(const std::shared_ptr<kit::ViewController>& controller) {
    // The previous controller's title no longer concerns this tab.
    titleObservation_.reset();
    controller_ = controller;
    if (!controller) {
        showTitle({});
        return;
    }
    // The token is the tab's own and ends the observation when the tab goes.
    titleObservation_ =
        controller->observeTitle([this](const std::string& title) { showTitle(title); });
    showTitle(controller->title());
}

void SGTabView::showTitle(const std::string& title) {
    titleLabel_->setText(title);
    textSize_ = titleLabel_->font().sizeOfText(title);
    setNeedsLayout();
}

void SGTabView::layoutSubviews() {
    const kit::Size size = bounds().size;
    const double width = size.width, height = size.height;
    const double labelWidth = textSize_.width <= 0.75 * width ? textSize_.width : 0.75 * width - 13;
    double x = (width - labelWidth) / 2;
    if (!closeButton_->isHidden()) x += kRadius;
    titleLabel_->setFrame({x, (height - textSize_.height) / 2, labelWidth, textSize_.height});
    titleLabel_->setTextColor(selected_ ? kit::Color::blackColor() : kit::Color::lightGrayColor());
    closeButton_->setFrame({kRadius, 0, kCloseButtonWidth, height});
}

void SGTabView::addLeftHalf(kit::GraphicsContext& context, const kit::Rect& bounds) {
    const double x0 = bounds.x(), y0 = bounds.y(), bottom = bounds.maxY(), r = kRadius;
    // Angles in the top-left user space: growing angles turn clockwise on screen.
    context.moveTo({x0, y0});
    context.addArc({x0, y0 + r}, r, -kPi / 2, 0, false);
    context.addLineTo({x0 + r, bottom - r});
    context.addArc({x0 + 2 * r, bottom - r}, r, kPi, kPi / 2, true);
}

void SGTabView::setShapeShadow(kit::GraphicsContext& context) {
    context.setShadow({0, -1}, 5);
}

void SGTabView::drawRect(kit::GraphicsContext& context, const kit::Rect& rect) {
    (void)rect;
    const kit::Rect b = bounds();
    const double right = b.maxX(), y0 = b.y(), bottom = b.maxY(), r = kRadius;
    context.saveGState();
    context.beginPath();
    addLeftHalf(context, b);
    context.addLineTo({right - 2 * r, bottom});
    context.addArc({right - 2 * r, bottom - r}, r, kPi / 2, 0, true);
    context.addLineTo({right - r, y0 + r});
    context.addArc({right, y0 + r}, r, kPi, 3 * kPi / 2, false);
    context.addLineTo({b.x(), y0});
    context.closePath();
    context.setFillColor(selected_ ? tabColor_ : tabDarkerColor_);
    setShapeShadow(context);
    context.fillPath();
    context.restoreGState();
}

}  // namespace tavrin
