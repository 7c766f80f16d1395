/*
 * Shows the last entry of an item stack as buttons and a title. Any change to the stack goes
 * through setItems, which moves the host link to the new top item and asks for layout and redraw.
 * layoutSubviews then derives the buttons from that item, and drawRect paints the background and
 * the title text. A tap on the back button returns through backTapped, which either runs the back
 * action or pops the stack, starting the cycle again.
 */
#include "kit/ui/NavigationBar.h"

#include <algorithm>

#include "kit/ui/BarButtonItem.h"
#include "kit/ui/BarItemButton.h"
#include "kit/ui/Font.h"
#include "kit/ui/GraphicsContext.h"
#include "kit/ui/NavigationItem.h"
#include "kit/ui/UIThread.h"

namespace kit {

namespace {
// Used both at the bar's ends and as the gap after each placed view.
const double kMargin = 8;
}

NavigationBar::NavigationBar(const Rect& frame) : View(frame) {
    setAutoresizingMask(Autoresizing::flexibleWidth);
}

std::vector<std::string> NavigationBar::debugDetails() const {
    auto top = topItem();
    if (!top) return {};
    return {"title=\"" + top->title() + "\""};
}

void NavigationBar::setItems(std::vector<std::shared_ptr<NavigationItem>> items, bool) {
    KIT_UI_ASSERT_MAIN_THREAD();
    // Old hosts are cleared before the new top gets its own. In the other order, an item that
    // stays on top would lose its host.
    for (auto& i : items_) i->setHost({});
    items_ = std::move(items);
    // A bar that no shared_ptr owns yet can't hand out a weak reference, so its top item gets an
    // empty host.
    if (auto top = topItem())
        top->setHost(weak_from_this().lock() ? std::weak_ptr<View>(shared())
                                             : std::weak_ptr<View>());
    setNeedsLayout();
    setNeedsDisplay();
}

void NavigationBar::pushNavigationItem(const std::shared_ptr<NavigationItem>& item, bool animated) {
    if (!item) return;
    // Works on a copy because setItems still needs the old list in items_ to clear its hosts.
    auto items = items_;
    items.push_back(item);
    setItems(std::move(items), animated);
}

std::shared_ptr<NavigationItem> NavigationBar::popNavigationItem(bool animated) {
    if (items_.empty()) return {};
    auto items = items_;
    auto top = items.back();
    items.pop_back();
    setItems(std::move(items), animated);
    return top;
}

std::shared_ptr<NavigationItem> NavigationBar::topItem() const {
    return items_.empty() ? nullptr : items_.back();
}

std::shared_ptr<NavigationItem> NavigationBar::backItem() const {
    // The size is tested first because size() - 2 is unsigned and would wrap around for a shorter
    // list. For items A, B, C this gives B.
    return items_.size() < 2 ? nullptr : items_[items_.size() - 2];
}

void NavigationBar::backTapped() {
    auto top = topItem();
    if (!top) return;
    if (delegate_.shouldPopItem && !delegate_.shouldPopItem(*this, *top)) return;
    // With a back action set, the bar leaves its own items alone and relies on the action to
    // change them.
    if (backAction_) {
        // Calls a copy, so the action may replace backAction_ or release the bar while it runs.
        auto a = backAction_;
        a();
    } else {
        popNavigationItem(true);
    }
}

void NavigationBar::layoutSubviews() {
    // Rebuilt from the top item every time: the items are the truth, the
    // buttons only show them. Views that stay are kept (a custom view being
    // edited keeps its first responder), the rest leave.
    auto old = subviews();
    std::vector<std::shared_ptr<View>> wanted;
    auto finish = [&] {
        for (auto& v : old) {
            if (std::find(wanted.begin(), wanted.end(), v) == wanted.end())
                v->removeFromSuperview();
        }
        for (auto& v : wanted) {
            if (v->superview().get() != this) addSubview(v);
        }
    };
    // Matches by item identity, so a button is reused only for the very same item object.
    auto buttonFor = [&](const std::shared_ptr<BarButtonItem>& item) {
        for (auto& v : old) {
            if (auto b = std::dynamic_pointer_cast<BarItemButton>(v); b && b->item() == item)
                return b;
        }
        return std::make_shared<BarItemButton>(item);
    };
    auto top = topItem();
    // With no items wanted is empty, so finish removes every subview.
    if (!top) return finish();
    double h = bounds().height();
    double left = kMargin, right = bounds().width() - kMargin;
    // Places a view at the left or right cursor and moves that cursor inward. In a 320-point bar
    // the right cursor starts at 312; a 50-wide button lands at x = 262 and moves it to 254.
    auto place = [&](const std::shared_ptr<View>& v, double width, bool fromLeft) {
        // Buttons and views without a height fill the bar. Other views keep their height up to the
        // bar's: one of 30 in a 44-point bar sits at y = 7.
        double vh =
            std::min(h, v->bounds().height() > 0 && !std::dynamic_pointer_cast<BarItemButton>(v)
                            ? v->bounds().height()
                            : h);
        double x = fromLeft ? left : right - width;
        v->setFrame({x, (h - vh) / 2, width, vh});
        wanted.push_back(v);
        if (fromLeft)
            left += width + kMargin;
        else
            right -= width + kMargin;
    };
    auto button = [&](const std::shared_ptr<BarButtonItem>& item, bool fromLeft) {
        // A space moves the cursor by its own width alone, without a margin, and adds no view.
        if (item->isSpace()) {
            if (fromLeft)
                left += item->width();
            else
                right -= item->width();
            return;
        }
        if (auto custom = item->customView()) {
            place(custom, custom->bounds().width(), fromLeft);
            return;
        }
        auto b = buttonFor(item);
        b->setEnabled(item->isEnabled());
        place(b, b->preferredWidth(), fromLeft);
    };
    auto back = backItem();
    // Any left item takes the back button's place, even when there is an item to go back to.
    if (back && !top->hidesBackButton() && top->leftBarButtonItems().empty()) {
        auto backItem = back->backBarButtonItem();
        auto title =
            backItem ? backItem->displayTitle() : (back->title().empty() ? "Back" : back->title());
        std::weak_ptr<NavigationBar> weak = std::static_pointer_cast<NavigationBar>(shared());
        // This item is new on each layout, so its button is rebuilt too and the previous one
        // leaves in finish. The weak capture avoids a cycle from bar to button to action to bar.
        auto item =
            BarButtonItem::makeTitled(title, BarButtonItemStyle::plain, [weak](BarButtonItem&) {
                if (auto bar = weak.lock()) bar->backTapped();
            });
        auto b = std::make_shared<BarItemButton>(item);
        b->setAccessibilityLabel(title);
        place(b, b->preferredWidth(), true);
    }
    for (auto& item : top->leftBarButtonItems()) button(item, true);
    // The first right item ends up outermost, since placing starts at the right edge.
    for (auto& item : top->rightBarButtonItems()) button(item, false);
    if (auto tv = top->titleView()) {
        // Narrows the title view to the gap between the cursors but centres it in the bar. With
        // one 50-wide button on each side of a 320-point bar the gap is 66 to 254, so a 200-wide
        // view shrinks to 188 at x = 66.
        double w = std::min(tv->bounds().width(), std::max(0.0, right - left));
        tv->setFrame({(bounds().width() - w) / 2, (h - tv->bounds().height()) / 2, w,
                      tv->bounds().height()});
        wanted.push_back(tv);
    }
    finish();
}

void NavigationBar::drawRect(GraphicsContext& g, const Rect& rect) {
    // An explicit tint wins over the bar style; the style still picks the text colour.
    Color fill =
        barTint_.value_or(barStyle_ == BarStyle::black ? Color::white(0.1) : Color::white(0.97));
    g.setFillColor(fill);
    g.fillRect(rect);
    g.setFillColor(Color::white(0.7));
    g.fillRect({rect.x(), rect.maxY() - 0.5, rect.width(), 0.5});
    auto top = topItem();
    if (!top || top->titleView()) return;
    Font f = Font::boldSystemFont(17);
    Color text = barStyle_ == BarStyle::black ? Color::whiteColor() : Color::blackColor();
    // The title gets the middle half of the width, whatever the buttons take: 80 to 240 in a
    // 320-point bar, with longer text truncated.
    g.drawText(
        top->title(),
        {rect.width() / 4, (rect.height() - f.lineHeight()) / 2, rect.width() / 2, f.lineHeight()},
        f, text, LineBreakMode::truncateTail, TextAlignment::center);
}

}  // namespace kit
