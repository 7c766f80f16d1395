/*
 * Shows a centred alert with wrapped text, an optional progress bar and a column of buttons.
 * show() builds the buttons, lets layoutSubviews measure the box, then centres the alert and hands
 * it to the overlay stack. A button press runs the handler and then dismiss(), which can also be
 * called alone. layoutSubviews and drawRect each measure the texts with the same fonts and gaps,
 * so a change to one must be made in the other.
 */
#include "kit/ui/ProgressAlert.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "kit/ui/Font.h"
#include "kit/ui/GraphicsContext.h"
#include "kit/ui/OverlayButton.h"
#include "kit/ui/OverlayStack.h"
#include "kit/ui/UIThread.h"
#include "kit/ui/Window.h"

namespace kit {

namespace {
const double kWidth = 270;
const double kPadding = 16;
const double kButtonHeight = 44;
const double kBarHeight = 6;
}  // namespace

ProgressAlert::ProgressAlert(std::string title, std::string message,
                             std::optional<std::string> cancelButtonTitle,
                             std::vector<std::string> otherButtonTitles, Handler handler)
    : title_(std::move(title)), message_(std::move(message)), handler_(std::move(handler)) {
    // The cancel button is added before the others, which gives it index 0 and the top place in
    // the column.
    if (cancelButtonTitle) {
        cancelIndex_ = buttons_.add(*cancelButtonTitle);
    }
    for (auto& t : otherButtonTitles) buttons_.add(t);
    setBackgroundColor(Color::whiteColor());
    setAutoresizingMask(Autoresizing::flexibleLeftMargin | Autoresizing::flexibleRightMargin |
                        Autoresizing::flexibleTopMargin | Autoresizing::flexibleBottomMargin);
}

std::vector<std::string> ProgressAlert::debugDetails() const {
    std::vector<std::string> d{"title=\"" + title_ + "\"", "message=\"" + message_ + "\""};
    if (mode_ == ProgressAlertMode::progress) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "progress=%.2f", progress_);
        d.push_back(buf);
    }
    return d;
}

void ProgressAlert::setProgress(double p) {
    // NaN is caught first because std::clamp would let it through, and the bar's width would
    // become NaN too.
    progress_ = std::isnan(p) ? 0 : std::clamp(p, 0.0, 1.0);
    setNeedsDisplay();
}

std::string ProgressAlert::buttonTitleAtIndex(int index) const {
    return buttons_.at(index);
}

std::optional<int> ProgressAlert::indexOfButtonTitled(const std::string& title) const {
    return buttons_.indexOf(title);
}

void ProgressAlert::show() {
    KIT_UI_ASSERT_MAIN_THREAD();
    if (visible_) return;
    visible_ = true;
    // Loops over a copy, since removing a view changes the list. Buttons from an earlier showing
    // go, so they do not pile up.
    for (auto& v : std::vector(subviews())) v->removeFromSuperview();
    auto self = std::static_pointer_cast<ProgressAlert>(shared());
    for (int i = 0; i < numberOfButtons(); ++i) {
        // Without a cancel button cancelIndex_ is -1, which no index matches, so all buttons get
        // the normal role.
        auto role = i == cancelIndex_ ? OverlayButtonRole::cancel : OverlayButtonRole::normal;
        addSubview(OverlayButton::tapping(self, buttons_.at(i), role, i));
    }
    Rect screen = Window::keyWindow() ? Window::keyWindow()->bounds() : Rect{0, 0, 768, 1024};
    // Called directly because centring needs the box height, which is known only after the texts
    // are measured.
    layoutSubviews();
    setFrame({std::round((screen.width() - kWidth) / 2),
              std::round((screen.height() - box_.height()) / 2), kWidth, box_.height()});
    OverlayStack::show(shared());
}

std::string ProgressAlert::modalName() const {
    if (!visible_) return {};
    return OverlayStack::modalName("alert", title_);
}

void ProgressAlert::dismiss(bool) {
    KIT_UI_ASSERT_MAIN_THREAD();
    if (!visible_) return;
    visible_ = false;
    OverlayStack::hide(this);
}

bool ProgressAlert::tapButtonAtIndex(int index) {
    KIT_UI_ASSERT_MAIN_THREAD();
    if (!visible_ || !buttons_.contains(index)) return false;
    // Keeps the alert alive while the handler runs, even if the handler drops the last outside
    // reference.
    auto self = std::static_pointer_cast<ProgressAlert>(shared());
    if (handler_) {
        // Runs a copy, so a handler that calls setHandler does not replace the function being
        // executed.
        auto h = handler_;
        h(*this, index);
    }
    // If the handler has already dismissed the alert, this call returns at once.
    dismiss(true);
    return true;
}

void ProgressAlert::layoutSubviews() {
    Font titleFont = Font::boldSystemFont(17), messageFont = Font::systemFont(13);
    double inner = kWidth - 2 * kPadding;
    // Progress mode adds 8 + 6 = 14 points for the gap and the bar.
    double textHeight =
        kPadding +
        std::ceil(titleFont.sizeOfText(title_, {inner, 0}, LineBreakMode::wordWrap).height) + 4 +
        std::ceil(messageFont.sizeOfText(message_, {inner, 0}, LineBreakMode::wordWrap).height) +
        (mode_ == ProgressAlertMode::progress ? 8 + kBarHeight : 0) + kPadding;
    int i = 0;
    for (auto& v : subviews()) {
        // Buttons stack downwards in index order. Each subview counts as a button here, so any
        // other subview would take a row and make the box 44 points higher.
        v->setFrame({0, textHeight + i * kButtonHeight, kWidth, kButtonHeight});
        ++i;
    }
    box_ = {0, 0, kWidth, textHeight + i * kButtonHeight};
}

void ProgressAlert::drawRect(GraphicsContext& g, const Rect&) {
    Font titleFont = Font::boldSystemFont(17), messageFont = Font::systemFont(13);
    double inner = kWidth - 2 * kPadding;
    double y = kPadding;
    // drawText returns the size it used, so the message starts 4 points below the title however
    // many lines that wraps to.
    y += std::ceil(g.drawText(title_, {kPadding, y, inner, 1000}, titleFont, Color::blackColor(),
                              LineBreakMode::wordWrap, TextAlignment::center, 0)
                       .height) +
         4;
    y +=
        std::ceil(g.drawText(message_, {kPadding, y, inner, 1000}, messageFont, Color::blackColor(),
                             LineBreakMode::wordWrap, TextAlignment::center, 0)
                      .height) +
        8;
    if (mode_ == ProgressAlertMode::progress) {
        g.setFillColor(Color::white(0.85));
        g.fillRect({kPadding, y, inner, kBarHeight});
        g.setFillColor(tintColor());
        // The filled part covers the grey track from the left: the inner width is 270 - 32 = 238,
        // so a progress of 0.25 fills 59.5 points.
        g.fillRect({kPadding, y, inner * progress_, kBarHeight});
    }
}

}  // namespace kit
