#include "kit/ui/Label.h"

#include <algorithm>
#include <cmath>

#include "kit/ui/GraphicsContext.h"
#include "kit/ui/UIThread.h"

namespace kit {

Label::Label(const Rect& frame) : View(frame) {
    setUserInteractionEnabled(false);
    setOpaque(false);
}

std::vector<std::string> Label::debugDetails() const {
    std::vector<std::string> d{"text=\"" + text_ + "\""};
    if (!enabled_) d.push_back("disabled");
    return d;
}

std::string Label::accessibilityLabel() const {
    auto own = View::accessibilityLabel();
    return own.empty() ? text_ : own;
}

void Label::setText(std::string text) {
    KIT_UI_ASSERT_MAIN_THREAD();
    text_ = std::move(text);
    setNeedsDisplay();
}

void Label::setFont(const Font& font) {
    font_ = font;
    setNeedsDisplay();
}

void Label::setTextColor(const Color& c) {
    textColor_ = c;
    setNeedsDisplay();
}

void Label::setTextAlignment(TextAlignment a) {
    alignment_ = a;
    setNeedsDisplay();
}

void Label::setLineBreakMode(LineBreakMode m) {
    lineBreakMode_ = m;
    setNeedsDisplay();
}

void Label::setNumberOfLines(int n) {
    numberOfLines_ = std::max(0, n);
    setNeedsDisplay();
}

void Label::setAdjustsFontSizeToFitWidth(bool a) {
    adjustsFontSize_ = a;
    setNeedsDisplay();
}

void Label::setMinimumFontSize(double size) {
    minimumFontSize_ = std::max(0.0, size);
    setNeedsDisplay();
}

void Label::setMinimumScaleFactor(double factor) {
    minimumScaleFactor_ = std::clamp(factor, 0.0, 1.0);
    setNeedsDisplay();
}

void Label::setShadowColor(std::optional<Color> c) {
    shadowColor_ = c;
    setNeedsDisplay();
}

void Label::setShadowOffset(Size offset) {
    shadowOffset_ = offset;
    setNeedsDisplay();
}

void Label::setEnabled(bool e) {
    enabled_ = e;
    setNeedsDisplay();
}

void Label::setHighlighted(bool h) {
    highlighted_ = h;
    setNeedsDisplay();
}

Font Label::fittingFont(double width) const {
    if (!adjustsFontSize_ || numberOfLines_ != 1 || width <= 0) return font_;
    double minimum = minimumFontSize_;
    if (minimumScaleFactor_ > 0)
        minimum = std::max(minimum, font_.pointSize() * minimumScaleFactor_);
    if (minimum <= 0 || minimum >= font_.pointSize()) return font_;
    const double natural = font_.widthOfText(text_);
    if (natural <= width) return font_;
    // Width is proportional to the size, so the fitting size is direct.
    const double size = std::max(minimum, std::floor(font_.pointSize() * width / natural * 2) / 2);
    return font_.withSize(size);
}

Rect Label::textRectForBounds(const Rect& bounds, int numberOfLines) const {
    const Font f = fittingFont(bounds.width());
    const double lh = f.lineHeight();
    int maxLines = numberOfLines;
    if (bounds.height() > 0 && lh > 0) {
        const int fit = std::max(1, static_cast<int>(std::floor(bounds.height() / lh + 1e-9)));
        maxLines = maxLines <= 0 ? fit : std::min(maxLines, fit);
    }
    auto lines = f.lines(text_, bounds.width(), lineBreakMode_, maxLines);
    double w = 0;
    for (const auto& l : lines) w = std::max(w, f.widthOfText(l));
    w = std::min(std::ceil(w), bounds.width());
    const double h = std::ceil(lh * static_cast<double>(lines.size()));
    double x = bounds.x();
    if (alignment_ == TextAlignment::center) {
        x += (bounds.width() - w) / 2;
    } else if (alignment_ == TextAlignment::right) {
        x += bounds.width() - w;
    }
    return {x, bounds.y() + (bounds.height() - h) / 2, w, h};
}

Size Label::sizeThatFits(Size size) const {
    if (text_.empty()) return {0, 0};
    const double width = numberOfLines_ == 1 ? 0 : size.width;
    auto lines = font_.lines(text_, width, lineBreakMode_, numberOfLines_);
    double w = 0;
    for (const auto& l : lines) w = std::max(w, font_.widthOfText(l));
    return {std::ceil(w), std::ceil(font_.lineHeight() * static_cast<double>(lines.size()))};
}

void Label::drawTextInRect(GraphicsContext& context, const Rect& rect) {
    if (text_.empty()) return;
    const Font f = fittingFont(rect.width());
    Rect textRect = textRectForBounds(rect, numberOfLines_);
    // Lay out over the whole width so that alignment is the label's own.
    Rect area{rect.x(), textRect.y(), rect.width(), textRect.height()};
    Color color = highlighted_ && highlightedTextColor_ ? *highlightedTextColor_ : textColor_;
    if (!enabled_) color = color.withAlpha(color.alpha * 0.44);
    if (shadowColor_ && shadowColor_->alpha > 0) {
        context.drawText(text_, area.offsetBy(shadowOffset_.width, shadowOffset_.height), f,
                         *shadowColor_, lineBreakMode_, alignment_, numberOfLines_);
    }
    context.drawText(text_, area, f, color, lineBreakMode_, alignment_, numberOfLines_);
}

void Label::drawRect(GraphicsContext& context, const Rect& rect) {
    (void)rect;
    drawTextInRect(context, bounds());
}

}  // namespace kit
