/*
 * Shows a bar item as a control: it measures and draws the item's title or image and passes a
 * touch-up inside to the item's sendAction. Title, image, style and width are read from the item
 * whenever they are needed, whereas the enabled state and tint are copied once in the constructor.
 * The item must not be null.
 */
#include "kit/ui/BarItemButton.h"

#include <cmath>

#include "kit/ui/BarButtonItem.h"
#include "kit/ui/Font.h"
#include "kit/ui/GraphicsContext.h"
#include "kit/ui/Image.h"

namespace kit {

namespace {
Font barFont(const BarButtonItem& item) {
    return item.style() == BarButtonItemStyle::done ? Font::boldSystemFont(17)
                                                    : Font::systemFont(17);
}
}  // namespace

BarItemButton::BarItemButton(std::shared_ptr<BarButtonItem> item) : item_(std::move(item)) {
    setEnabled(item_->isEnabled());
    if (item_->tintColor()) setTintColor(item_->tintColor());
    addTarget([this](Control&) { item_->sendAction(); }, ControlEvent::touchUpInside);
}

std::vector<std::string> BarItemButton::debugDetails() const {
    auto d = Control::debugDetails();
    d.insert(d.begin(), "title=\"" + item_->displayTitle() + "\"");
    return d;
}

std::string BarItemButton::accessibilityLabel() const {
    auto own = Control::accessibilityLabel();
    // A label set on the control itself comes first; the item's title is the fallback.
    return own.empty() ? item_->displayTitle() : own;
}

double BarItemButton::preferredWidth() const {
    // An explicit width is used as it is, without padding or a minimum.
    if (item_->width() > 0) return item_->width();
    // An image 24 wide gives 36, and one 10 wide gives the minimum of 30. For a title, a text
    // width of 40.3 gives 41 + 16 = 57.
    if (item_->image() && item_->displayTitle().empty())
        return std::fmax(30, item_->image()->size().width + 12);
    return std::ceil(barFont(*item_).widthOfText(item_->displayTitle())) + 16;
}

void BarItemButton::drawRect(GraphicsContext& g, const Rect& rect) {
    Color c = tintColor();
    if (!isEnabled()) c = c.withAlpha(0.35);
    if (isHighlighted()) c = c.withAlpha(0.2);
    auto title = item_->displayTitle();
    // The same test as in preferredWidth, so the width fits what is drawn; an item with both a
    // title and an image shows the title.
    if (item_->image() && title.empty()) {
        Size s = item_->image()->size();
        // Drawn at its own size and centred, never scaled to the button.
        item_->image()->drawInRect(
            g, {(rect.width() - s.width) / 2, (rect.height() - s.height) / 2, s.width, s.height});
        return;
    }
    Font f = barFont(*item_);
    double y = (rect.height() - f.lineHeight()) / 2;
    g.drawText(title, {0, y, rect.width(), f.lineHeight()}, f, c, LineBreakMode::truncateTail,
               TextAlignment::center);
}

}  // namespace kit
