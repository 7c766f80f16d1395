#pragma once
// kit::BadgeView: a ready-made count badge: a text in a rounded, filled
// label (the inset colour), with an optional frame in its own colour, a
// scale factor for its size and an optional shine on its upper half. It is
// sized to its text: one line of the bold system font at 12 points times the
// scale, with padding, never narrower than it is high.
//
// A badge is touchable like any view; whoever puts it on a control turns
// that off so that touches reach the control. Main thread only.

#include <memory>
#include <string>

#include "kit/ui/Font.h"
#include "kit/ui/View.h"

namespace kit {

class BadgeView : public View {
  public:
    // A badge with `text`, sized to it.
    static std::shared_ptr<BadgeView> make(const std::string& text, const Color& textColor,
                                           const Color& insetColor, bool withFrame,
                                           const Color& frameColor, double scale, bool shining);
    explicit BadgeView(const std::string& text = "");
    std::string className() const override { return "BadgeView"; }
    std::vector<std::string> debugDetails() const override;

    const std::string& text() const { return text_; }
    // Sets the text and resizes the badge to it (keeping its origin).
    void setText(const std::string& text);
    Color textColor() const { return textColor_; }
    void setTextColor(const Color& c);
    Color insetColor() const { return insetColor_; }
    void setInsetColor(const Color& c);
    bool hasFrame() const { return hasFrame_; }
    void setHasFrame(bool f);
    Color frameColor() const { return frameColor_; }
    void setFrameColor(const Color& c);
    double scaleFactor() const { return scale_; }
    // Sets the scale and resizes the badge.
    void setScaleFactor(double s);
    bool isShining() const { return shining_; }
    void setShining(bool s);

    // The text font at the badge's scale.
    Font font() const;
    // Resizes the badge to its text, keeping its origin.
    void autoSize();

    Size sizeThatFits(Size size) const override;
    void drawRect(GraphicsContext& context, const Rect& rect) override;

  private:
    std::string text_;
    Color textColor_ = Color::whiteColor();
    Color insetColor_ = Color::redColor();
    bool hasFrame_ = true;
    Color frameColor_ = Color::whiteColor();
    double scale_ = 1;
    bool shining_ = true;
};

}  // namespace kit
