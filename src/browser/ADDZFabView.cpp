#include "browser/ADDZFabView.h"

#include <cmath>

#include "kit/device/Device.h"
#include "kit/ui/Image.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Layer.h"
#include "kit/ui/TapGestureRecognizer.h"

namespace tavrin {
namespace {

bool isPad() {
    return kit::Device::userInterfaceIdiom() == kit::UserInterfaceIdiom::pad;
}

}  // namespace

ADDZFabView::ADDZFabView() : kit::View(kit::Rect{}) {}

std::shared_ptr<ADDZFabView> ADDZFabView::init() {
    auto fab = std::make_shared<ADDZFabView>();
    fab->isFABVisible_ = false;
    fab->verticalDirection_ = 2;
    fab->horizontalDirection_ = 2;
    const auto& picture = fab->fabCenterImageView();
    picture->addGestureRecognizer(fab->centerImageTapGesture());
    picture->layer().setCornerRadius(cornerRadius());
    picture->layer().setMasksToBounds(true);
    return fab;
}

double ADDZFabView::buttonSize() {
    return isPad() ? 75 : 50;
}

double ADDZFabView::cornerRadius() {
    return isPad() ? 37 : 25;
}

void ADDZFabView::setFABVerticalDirection(unsigned vertical, unsigned horizontal) {
    verticalDirection_ = vertical;
    horizontalDirection_ = horizontal;
}

void ADDZFabView::setFABButtons(std::vector<std::shared_ptr<ADDZFABButton>> buttons) {
    fabButtons_ = std::move(buttons);
    for (std::size_t i = 0; i < fabButtons_.size(); ++i) fabButtons_[i]->setIndex(i);
}

kit::Color ADDZFabView::scrimColor() {
    if (!scrimColor_) scrimColor_ = kit::Color::white(1.0, 0.7);
    return *scrimColor_;
}

const std::shared_ptr<kit::View>& ADDZFabView::scrimView() {
    if (!scrimView_) {
        scrimView_ = std::make_shared<kit::View>();
        scrimView_->setAlpha(1);
        scrimView_->setBackgroundColor(scrimColor());
        scrimView_->layer().setCornerRadius(cornerRadius());
        scrimView_->setClipsToBounds(true);
    }
    return scrimView_;
}

const std::shared_ptr<kit::ImageView>& ADDZFabView::fabCenterImageView() {
    if (!fabCenterImageView_) {
        fabCenterImageView_ = std::make_shared<kit::ImageView>();
        fabCenterImageView_->setImage(kit::Image::named(isPad() ? kPadImage : kPhoneImage));
        fabCenterImageView_->setBackgroundColor(kit::Color::clearColor());
        fabCenterImageView_->setUserInteractionEnabled(true);
    }
    return fabCenterImageView_;
}

const std::shared_ptr<kit::TapGestureRecognizer>& ADDZFabView::centerImageTapGesture() {
    if (!centerImageTapGesture_) {
        // The recognizer lives on the picture, which the control owns: a weak way back.
        std::weak_ptr<ADDZFabView> weak = std::static_pointer_cast<ADDZFabView>(shared());
        centerImageTapGesture_ =
            std::make_shared<kit::TapGestureRecognizer>([weak](kit::GestureRecognizer&) {
                if (auto self = weak.lock()) self->toggleFABMenu();
            });
        centerImageTapGesture_->setNumberOfTapsRequired(1);
    }
    return centerImageTapGesture_;
}

kit::Rect ADDZFabView::zeroFrame() const {
    const double s = buttonSize();
    const auto host = parentView_.lock();
    const kit::Size size = host ? host->bounds().size : kit::Size{};
    const auto place = [&](unsigned direction, double extent) {
        if (direction == 1) return kMargin;
        if (direction == 2) return extent - s - kMargin;
        return 0.0;
    };
    return {place(horizontalDirection_, size.width), place(verticalDirection_, size.height), s, s};
}

void ADDZFabView::addToView(const std::shared_ptr<kit::View>& host) {
    parentView_ = host;
    const kit::Rect frame = zeroFrame();
    scrimView()->setFrame(frame);
    host->addSubview(scrimView());
    fabCenterImageView()->setFrame(frame);
    host->addSubview(fabCenterImageView());
    isFABVisible_ = true;
}

void ADDZFabView::animateButton() {
    kit::BasicAnimation pulse;
    pulse.keyPath = "opacity";
    pulse.fromValue = 0.2;
    pulse.toValue = 1.0;
    pulse.duration = 1.0;
    pulse.autoreverses = true;
    pulse.repeatCount = HUGE_VALF;
    pulse.timingFunction = "easeIn";
    fabCenterImageView()->layer().addAnimation(pulse, kPulseKey);
}

void ADDZFabView::removeFromView() {
    if (scrimView_) scrimView_->removeFromSuperview();
    if (fabCenterImageView_) {
        fabCenterImageView_->layer().removeAnimationForKey(kPulseKey);
        fabCenterImageView_->removeFromSuperview();
    }
    isFABVisible_ = false;
}

void ADDZFabView::toggleFABMenu() {
    auto delegate = delegate_.lock();
    if (delegate && delegate->answersFabButtonClickedAtIndex()) delegate->fabButtonClickedAtIndex(0);
}

}  // namespace tavrin
