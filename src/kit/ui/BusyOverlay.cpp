/*
 * Builds the dimmed overlay, puts it over a window and takes it away again. showOver makes, fills
 * and starts it, and remove stops the spinner and detaches it, at once or after a fade. Both ways
 * out run the same finish step, so the completion follows the detaching either way.
 */
#include "kit/ui/BusyOverlay.h"

#include "kit/ui/Animation.h"
#include "kit/ui/Color.h"
#include "kit/ui/Font.h"
#include "kit/ui/Window.h"

namespace kit {

BusyOverlay::BusyOverlay()
    : label_(std::make_shared<Label>()),
      indicator_(std::make_shared<ActivityIndicatorView>(ActivityIndicatorViewStyle::whiteLarge)) {
    setBackgroundColor(Color{0, 0, 0, 0.6});
    // Flexible width and height let the dimming follow the window when its size changes.
    setAutoresizingMask(Autoresizing::flexibleWidth | Autoresizing::flexibleHeight);
    label_->setTextColor(Color::whiteColor());
    label_->setBackgroundColor(Color::clearColor());
    label_->setTextAlignment(TextAlignment::center);
    label_->setFont(Font::boldSystemFont(17));
    addSubview(indicator_);
    addSubview(label_);
}

std::vector<std::string> BusyOverlay::debugDetails() const {
    auto details = View::debugDetails();
    details.push_back("text=\"" + label_->text() + "\"");
    return details;
}

std::shared_ptr<BusyOverlay> BusyOverlay::showOver(const std::string& text,
                                                   std::shared_ptr<Window> window) {
    if (!window) window = Window::keyWindow();
    if (!window) return nullptr;
    auto overlay = std::make_shared<BusyOverlay>();
    overlay->setFrame(window->bounds());
    overlay->label_->setText(text);
    overlay->indicator_->startAnimating();
    window->addSubview(overlay);
    // Places spinner and label now, without waiting for a later layout pass.
    overlay->layoutSubviews();
    return overlay;
}

void BusyOverlay::remove(bool animated, std::function<void()> completion) {
    auto self = std::static_pointer_cast<BusyOverlay>(shared_from_this());
    // Holding self keeps the overlay alive through the fade and past removeFromSuperview.
    auto finish = [self, completion = std::move(completion)] {
        self->indicator_->stopAnimating();
        self->removeFromSuperview();
        if (completion) completion();
    };
    if (!animated) {
        finish();
        return;
    }
    Animation::animate(kFadeDuration, [self] { self->setAlpha(0); },
                       [finish](bool) { finish(); });
}

void BusyOverlay::layoutSubviews() {
    View::layoutSubviews();
    // In 320 by 568 the spinner centres on (160, 269) and the label gets {20, 299, 280, 24}.
    const Size size = bounds().size;
    indicator_->setCenter({size.width / 2, size.height / 2 - 15});
    label_->setFrame({20, size.height / 2 + 15, size.width - 40, 24});
}

}  // namespace kit
