/*
 * Shows one setting as a row with its title on the left and, on the right, either a drawn value or
 * an embedded text field. Setting a field replaces the drawn value, and layout then keeps the
 * field in the right half. Taps run the action given at construction.
 */
#include "kit/ui/SettingsRow.h"

#include "kit/ui/Font.h"
#include "kit/ui/GraphicsContext.h"
#include "kit/ui/TextField.h"

namespace kit {

SettingsRow::SettingsRow(const Rect& frame, std::string title, std::function<void()> action)
    : Control(frame), title_(std::move(title)) {
    setBackgroundColor(Color::whiteColor());
    setAutoresizingMask(Autoresizing::flexibleWidth);
    // Calling an empty std::function throws, so a row without an action gets no target.
    if (action) {
        addTarget([action = std::move(action)](Control&) { action(); },
                  ControlEvent::touchUpInside);
    }
}

std::vector<std::string> SettingsRow::debugDetails() const {
    auto d = Control::debugDetails();
    d.insert(d.begin(), "title=\"" + title_ + "\"");
    if (!field_) d.insert(d.begin() + 1, "value=\"" + value_ + "\"");
    return d;
}

void SettingsRow::setField(const std::shared_ptr<TextField>& field) {
    // The old field leaves the row first, so two never overlap; passing null brings the drawn
    // value back.
    if (field_) field_->removeFromSuperview();
    field_ = field;
    if (field_) addSubview(field_);
    setNeedsLayout();
}

void SettingsRow::layoutSubviews() {
    if (!field_) return;
    Rect b = bounds();
    // In a 320 by 44 row the field starts at 160, 7 and measures 145 by 30.
    field_->setFrame({b.width() / 2, 7, b.width() / 2 - 15, b.height() - 14});
}

void SettingsRow::drawRect(GraphicsContext& g, const Rect& rect) {
    Font f = Font::systemFont(17);
    double y = (rect.height() - f.lineHeight()) / 2;
    g.drawText(title_, {15, y, rect.width() / 2 - 15, f.lineHeight()}, f, Color::blackColor());
    if (!field_) {
        g.drawText(value_, {rect.width() / 2, y, rect.width() / 2 - 15, f.lineHeight()}, f,
                   Color::grayColor(), LineBreakMode::truncateTail, TextAlignment::right);
    }
    g.setFillColor(Color::white(0.8));
    g.fillRect({15, rect.height() - 0.5, rect.width() - 15, 0.5});
}

}  // namespace kit
