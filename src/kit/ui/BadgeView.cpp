/*
 * Measures and draws a count badge from its text and scale. Changes to the text or scale go
 * through autoSize, which recomputes the frame and asks for a redraw, while colour, frame and
 * shine changes only ask for a redraw. Measuring and drawing share font(), so the text drawn
 * matches the size that was computed for it.
 */
#include "kit/ui/BadgeView.h"

#include <algorithm>
#include <cmath>

#include "kit/ui/GraphicsContext.h"

namespace kit {

std::shared_ptr<BadgeView> BadgeView::make(const std::string& text, const Color& textColor,
                                           const Color& insetColor, bool withFrame,
                                           const Color& frameColor, double scale, bool shining) {
    auto badge = std::make_shared<BadgeView>(text);
    badge->textColor_ = textColor;
    badge->insetColor_ = insetColor;
    badge->hasFrame_ = withFrame;
    badge->frameColor_ = frameColor;
    badge->shining_ = shining;
    // The constructor sized the badge at scale 1, so this call has to resize it. It also requests
    // the redraw that the direct field assignments above do not.
    badge->setScaleFactor(scale);
    return badge;
}

BadgeView::BadgeView(const std::string& text) : text_(text) {
    // The corners outside the rounded body are not painted, so whatever lies behind must show
    // through.
    setOpaque(false);
    autoSize();
}

std::vector<std::string> BadgeView::debugDetails() const {
    return {"text=\"" + text_ + "\""};
}

void BadgeView::setText(const std::string& text) {
    text_ = text;
    autoSize();
}

void BadgeView::setTextColor(const Color& c) {
    textColor_ = c;
    setNeedsDisplay();
}

void BadgeView::setInsetColor(const Color& c) {
    insetColor_ = c;
    setNeedsDisplay();
}

void BadgeView::setHasFrame(bool f) {
    hasFrame_ = f;
    setNeedsDisplay();
}

void BadgeView::setFrameColor(const Color& c) {
    frameColor_ = c;
    setNeedsDisplay();
}

void BadgeView::setScaleFactor(double s) {
    // Zero, negative and NaN scales fall back to 1, which keeps the font size and padding
    // positive.
    scale_ = s > 0 ? s : 1;
    autoSize();
}

void BadgeView::setShining(bool s) {
    shining_ = s;
    setNeedsDisplay();
}

Font BadgeView::font() const {
    return Font::boldSystemFont(12 * scale_);
}

Size BadgeView::sizeThatFits(Size size) const {
    (void)size;
    const Font f = font();
    const double h = std::ceil(f.lineHeight() + 8 * scale_);
    const double w = std::ceil(f.widthOfText(text_) + 12 * scale_);
    // Short texts are widened to the height, which makes the ends meet in a circle. At scale 1, a
    // line height of 15 and a text width of 7 give 23 high and 19 wide, so the result is 23 by 23.
    return {std::max(w, h), h};
}

void BadgeView::autoSize() {
    const Rect f = frame();
    // The origin stays put, so the badge grows to the right and downward; a caller that centres it
    // must place it again after a text change.
    setFrame({f.origin, sizeThatFits({})});
    setNeedsDisplay();
}

void BadgeView::drawRect(GraphicsContext& context, const Rect& rect) {
    (void)rect;
    const Rect b = bounds();
    const double line = hasFrame_ ? 2 * scale_ : 0;
    // A stroke lies half on each side of its path. At scale 1 the line is 2 wide and the inset
    // 1.5, so the outer edge of the stroke ends 0.5 inside the bounds.
    const Rect body = b.insetBy(line / 2 + 0.5, line / 2 + 0.5);
    const double r = body.height() / 2;
    auto roundedPath = [&](const Rect& q, double radius) {
        context.beginPath();
        // The right half circle runs from top to bottom and the left one from bottom to top; the
        // straight edges join them. This order keeps the outline from crossing itself.
        context.addArc({q.maxX() - radius, q.minY() + radius}, radius, -M_PI / 2, M_PI / 2, false);
        context.addArc({q.minX() + radius, q.minY() + radius}, radius, M_PI / 2, 3 * M_PI / 2,
                       false);
        context.closePath();
    };
    context.saveGState();
    context.setFillColor(insetColor_);
    roundedPath(body, r);
    context.fillPath();
    if (shining_) {
        // A white sheen fading out over the upper half.
        context.saveGState();
        roundedPath(body, r);
        // The clip keeps the sheen inside the rounded shape. It has its own saved state so that it
        // is gone before the frame is stroked; otherwise the outer half of the stroke would be cut
        // off.
        context.clip();
        context.drawLinearGradient({{0, Color::white(1, 0.6)}, {1, Color::white(1, 0)}},
                                   {b.midX(), body.minY()}, {b.midX(), body.midY()},
                                   GradientDrawing::none);
        context.restoreGState();
    }
    if (hasFrame_) {
        context.setStrokeColor(frameColor_);
        context.setLineWidth(line);
        roundedPath(body, r);
        context.strokePath();
    }
    const Font f = font();
    context.drawText(text_, {b.x(), b.midY() - f.lineHeight() / 2, b.width(), f.lineHeight()}, f,
                     textColor_, LineBreakMode::clip, TextAlignment::center);
    context.restoreGState();
}

}  // namespace kit
