#pragma once
// kit::Label: a view that shows a read-only text in one font and colour.
//
// The text is laid out in the label's bounds: vertically centred, placed
// horizontally by the alignment, broken into at most `numberOfLines` lines
// (0: as many as fit) and cut by the line-break mode. With
// `adjustsFontSizeToFitWidth` a single line shrinks its font, down to the
// minimum font size (or the minimum scale factor), before it is cut. An
// optional shadow is the text once more in the shadow colour, moved by the
// shadow offset, under the text.
//
// `sizeThatFits` measures with the same font calls, rounded up to whole
// points as the platform does; an empty text fits in a zero size. Like the
// platform's label it takes no touches by default and has no background.
// Main thread only.

#include <optional>
#include <string>

#include "kit/ui/Font.h"
#include "kit/ui/View.h"

namespace kit {

class Label : public View {
  public:
    explicit Label(const Rect& frame = {});
    std::string className() const override { return "Label"; }
    std::vector<std::string> debugDetails() const override;
    std::string accessibilityLabel() const override;

    const std::string& text() const { return text_; }
    void setText(std::string text);
    const Font& font() const { return font_; }
    void setFont(const Font& font);
    Color textColor() const { return textColor_; }
    void setTextColor(const Color& c);
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment a);
    LineBreakMode lineBreakMode() const { return lineBreakMode_; }
    void setLineBreakMode(LineBreakMode m);
    // 0 means any number of lines.
    int numberOfLines() const { return numberOfLines_; }
    void setNumberOfLines(int n);
    bool adjustsFontSizeToFitWidth() const { return adjustsFontSize_; }
    void setAdjustsFontSizeToFitWidth(bool a);
    double minimumFontSize() const { return minimumFontSize_; }
    void setMinimumFontSize(double size);
    double minimumScaleFactor() const { return minimumScaleFactor_; }
    void setMinimumScaleFactor(double factor);
    std::optional<Color> shadowColor() const { return shadowColor_; }
    void setShadowColor(std::optional<Color> c);
    Size shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(Size offset);
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool e);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool h);
    std::optional<Color> highlightedTextColor() const { return highlightedTextColor_; }
    void setHighlightedTextColor(std::optional<Color> c) { highlightedTextColor_ = c; }

    // The font the text is drawn in within `width` (smaller than `font()`
    // only when adjusting to fit).
    Font fittingFont(double width) const;
    // The rect the text occupies in `bounds` (vertically centred, rounded up).
    virtual Rect textRectForBounds(const Rect& bounds, int numberOfLines) const;
    // Draws the text (and its shadow) in `rect`; subclasses may draw otherwise.
    virtual void drawTextInRect(GraphicsContext& context, const Rect& rect);

    Size sizeThatFits(Size size) const override;
    void drawRect(GraphicsContext& context, const Rect& rect) override;

  private:
    std::string text_;
    Font font_ = Font::systemFont(17);
    Color textColor_ = Color::blackColor();
    TextAlignment alignment_ = TextAlignment::left;
    LineBreakMode lineBreakMode_ = LineBreakMode::truncateTail;
    int numberOfLines_ = 1;
    bool adjustsFontSize_ = false;
    double minimumFontSize_ = 0;
    double minimumScaleFactor_ = 0;
    std::optional<Color> shadowColor_;
    Size shadowOffset_{0, -1};
    bool enabled_ = true;
    bool highlighted_ = false;
    std::optional<Color> highlightedTextColor_;
};

}  // namespace kit
