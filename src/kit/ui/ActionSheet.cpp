/*
 * Shows a list of buttons over the whole window and reports the choice to a delegate. present()
 * turns the titles into button views, layoutSubviews() places them in box_, and drawRect() paints
 * the background and title from that same box. Taps on a button or outside the box end in
 * dismissWithClickedButtonIndex(), which clears visible_ and later sends the final delegate call.
 * anchor_ separates the two forms: set, the sheet is a box beside a rect; empty, it is a strip
 * along the bottom.
 */
#include "kit/ui/ActionSheet.h"

#include <algorithm>
#include <cmath>

#include "kit/ui/Animation.h"
#include "kit/ui/DeviceProfile.h"
#include "kit/ui/Font.h"
#include "kit/ui/GraphicsContext.h"
#include "kit/ui/OverlayButton.h"
#include "kit/ui/OverlayStack.h"
#include "kit/ui/UIThread.h"
#include "kit/ui/Window.h"

namespace kit {

namespace {
const double kPadWidth = 272;
const double kButtonHeight = 44;
const double kTitleHeight = 44;
const double kDismissDuration = 0.3;
}  // namespace

ActionSheet::ActionSheet(std::string title, Delegate delegate,
                         std::optional<std::string> cancelButtonTitle,
                         std::optional<std::string> destructiveButtonTitle,
                         std::vector<std::string> otherButtonTitles)
    : title_(std::move(title)), delegate_(std::move(delegate)) {
    // The order of adding fixes the indices: a destructive button, two others and a cancel button
    // get 0, 1 and 2, and 3.
    if (destructiveButtonTitle) {
        destructiveIndex_ = 0;
        buttons_.add(*destructiveButtonTitle);
    }
    for (auto& t : otherButtonTitles) buttons_.add(t);
    if (cancelButtonTitle) {
        cancelIndex_ = buttons_.add(*cancelButtonTitle);
    }
    setAutoresizingMask(Autoresizing::flexibleWidth | Autoresizing::flexibleHeight);
}

std::vector<std::string> ActionSheet::debugDetails() const {
    return {"title=\"" + title_ + "\""};
}

int ActionSheet::addButtonWithTitle(const std::string& title) {
    int index = buttons_.add(title);
    setNeedsLayout();
    return index;
}

std::string ActionSheet::buttonTitleAtIndex(int index) const {
    return buttons_.at(index);
}

std::optional<int> ActionSheet::indexOfButtonTitled(const std::string& title) const {
    return buttons_.indexOf(title);
}

int ActionSheet::firstOtherButtonIndex() const {
    for (int i = 0; i < numberOfButtons(); ++i) {
        // An absent role has index -1, which no i equals, so it excludes nothing.
        if (i != cancelIndex_ && i != destructiveIndex_) return i;
    }
    return -1;
}

// Depends on anchor_, so present() must set that before it builds the buttons.
bool ActionSheet::showsButton(int index) const {
    return !(ui::isPad() && anchor_ && index == cancelIndex_);
}

void ActionSheet::showFromRect(const Rect& rect, const std::shared_ptr<View>& view, bool) {
    if (!ui::isPad()) return showInView(view);
    anchorView_ = view;
    anchorRect_ = rect;
    present(view ? view->convertRectToView(rect, nullptr) : rect);
}

void ActionSheet::showInView(const std::shared_ptr<View>&) {
    // Forgets the view of an earlier showFromRect, which layoutSubviews() would otherwise go on
    // following.
    anchorView_.reset();
    present(std::nullopt);
}

void ActionSheet::present(std::optional<Rect> anchor) {
    KIT_UI_ASSERT_MAIN_THREAD();
    if (visible_) return;
    visible_ = true;
    anchor_ = ui::isPad() ? anchor : std::nullopt;
    // An empty rect puts the box at the top left: x is 0 - 136 clamped to 0, and y is 0 + 8.
    if (ui::isPad() && !anchor_) anchor_ = Rect{};  // the pad always shows the popover form
    // Loops over a copy, since removing a view changes the list of subviews.
    for (auto& v : std::vector(subviews())) v->removeFromSuperview();
    auto self = std::static_pointer_cast<ActionSheet>(shared());
    for (int i = 0; i < numberOfButtons(); ++i) {
        if (!showsButton(i)) continue;
        auto role = i == cancelIndex_        ? OverlayButtonRole::cancel
                    : i == destructiveIndex_ ? OverlayButtonRole::destructive
                                             : OverlayButtonRole::normal;
        auto b = OverlayButton::tapping(self, buttons_.at(i), role, i);
        // The tag is the button's index in buttons_, which differs from its place on screen once a
        // hidden cancel button has been skipped.
        b->setTag(i);
        addSubview(b);
    }
    if (auto w = Window::keyWindow())
        setFrame(w->bounds());
    else
        setFrame(ui::screenBounds());
    // It covers the window as the window turns; the pad's box follows its anchor (layoutSubviews).
    setAutoresizingMask(Autoresizing::flexibleWidth | Autoresizing::flexibleHeight);
    OverlayStack::show(shared());
    layoutIfNeeded();
}

void ActionSheet::dismissWithClickedButtonIndex(int index, bool animated) {
    KIT_UI_ASSERT_MAIN_THREAD();
    if (!visible_) return;
    // This reference, also captured below, keeps the sheet alive through the delegate calls and
    // until didDismiss has been sent.
    auto self = std::static_pointer_cast<ActionSheet>(shared());
    if (delegate_.willDismissWithButtonIndex) delegate_.willDismissWithButtonIndex(*this, index);
    // Cleared after willDismiss, so the delegate still sees a visible sheet there; from here on a
    // second dismissal returns at once.
    visible_ = false;
    OverlayStack::hide(this);
    Animation::complete("sheetDismiss", animated ? kDismissDuration : 0, 0, [self, index](bool) {
        if (self->delegate_.didDismissWithButtonIndex)
            self->delegate_.didDismissWithButtonIndex(*self, index);
    });
}

bool ActionSheet::tapButtonAtIndex(int index) {
    KIT_UI_ASSERT_MAIN_THREAD();
    if (!visible_ || !buttons_.contains(index)) return false;
    // The delegate may drop its last reference to the sheet during the click. If it dismisses the
    // sheet itself, the dismissal below finds visible_ false and does nothing.
    auto self = shared();
    if (delegate_.clickedButtonAtIndex) delegate_.clickedButtonAtIndex(*this, index);
    dismissWithClickedButtonIndex(index, true);
    return true;
}

bool ActionSheet::tapOutside() {
    if (!visible_) return false;
    // Works on the pad too, where the cancel button is hidden: tapButtonAtIndex() asks whether the
    // index exists, not whether it is shown. The delegate therefore gets a click as well.
    if (cancelIndex_ >= 0) return tapButtonAtIndex(cancelIndex_);
    if (!ui::isPad()) return false;
    dismissWithClickedButtonIndex(-1, true);
    return true;
}

std::string ActionSheet::modalName() const {
    // While the sheet is visible, anchor_ is set exactly on the pad, so it serves as the test for
    // the form that is not modal.
    if (!visible_ || anchor_) return {};
    return OverlayStack::modalName("action sheet", title_);
}

void ActionSheet::touchesEnded(const Touches& touches) {
    if (touches.empty()) return;
    Point p = touches.front().locationInView(this);
    if (!box_.contains(p)) tapOutside();
}

void ActionSheet::layoutSubviews() {
    int shown = 0;
    // Counts the button views and not the titles, so a hidden cancel button takes no height. A
    // title and three buttons give 44 + 3 * 44 = 176.
    for (auto& v : subviews()) shown += std::dynamic_pointer_cast<OverlayButton>(v) ? 1 : 0;
    double titleHeight = title_.empty() ? 0 : kTitleHeight;
    double height = titleHeight + shown * kButtonHeight;
    Rect b = bounds();
    // If the anchor view is gone or has left its window, the last known anchor_ stays in use.
    if (auto view = anchorView_.lock(); anchor_ && view && view->window()) {
        // Where the anchor stands now, once the layout pending (a turn of the screen) is done.
        view->window()->layoutIfNeeded();
        anchor_ = view->convertRectToView(anchorRect_, nullptr);
    }
    if (anchor_) {
        // Below the anchor when there is room, else above it; kept on screen.
        double x =
            std::clamp(anchor_->midX() - kPadWidth / 2, 0.0, std::max(0.0, b.width() - kPadWidth));
        // In a window 1024 high, a sheet of 176 under an anchor from 860 to 900 would start at 908
        // and end at 1084, so it moves above, to 860 - 8 - 176 = 676.
        double y = anchor_->maxY() + 8;
        if (y + height > b.height()) y = std::max(0.0, anchor_->minY() - 8 - height);
        box_ = {x, y, kPadWidth, height};
    } else {
        box_ = {0, b.height() - height, b.width(), height};
    }
    // Counts rows, not button indices, so a hidden button leaves no gap.
    int i = 0;
    for (auto& v : subviews()) {
        if (!std::dynamic_pointer_cast<OverlayButton>(v)) continue;
        v->setFrame(
            {box_.x(), box_.y() + titleHeight + i * kButtonHeight, box_.width(), kButtonHeight});
        ++i;
    }
}

void ActionSheet::drawRect(GraphicsContext& g, const Rect& rect) {
    // Only the phone's form dims what lies behind it.
    if (!anchor_) {
        g.setFillColor(Color::white(0, 0.4));
        g.fillRect(rect);
    }
    g.setFillColor(Color::white(0.97));
    g.fillRect(box_);
    if (!title_.empty()) {
        Font f = Font::systemFont(13);
        g.drawText(title_,
                   {box_.x() + 8, box_.y() + (kTitleHeight - f.lineHeight()) / 2, box_.width() - 16,
                    f.lineHeight()},
                   f, Color::grayColor(), LineBreakMode::truncateTail, TextAlignment::center);
    }
}

}  // namespace kit
