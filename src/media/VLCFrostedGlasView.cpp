/*
 * Creates one background view on waking, chosen by system version, and resizes it to the bounds at
 * each layout.
 */
#include "media/VLCFrostedGlasView.h"

#include "kit/device/Device.h"
#include "kit/ui/Image.h"

namespace tavrin {

VLCFrostedGlasView::VLCFrostedGlasView(const kit::Rect& frame) : View(frame) {
    setClipsToBounds(true);
}

void VLCFrostedGlasView::awakeFromNib() {
    if (kit::Device::systemMajorVersion() < 7) {
        if (imageview_) return;
        imageview_ = std::make_shared<kit::ImageView>(bounds());
        imageview_->setImage(kit::Image::named("playbackControllerBg"));
        // Index 0 puts the background beneath subviews that are already there, so it can't cover
        // the panel's controls.
        insertSubview(imageview_, 0);
    } else {
        if (toolbar_) return;
        toolbar_ = std::make_shared<kit::Toolbar>(bounds());
        toolbar_->setBarStyle(kit::BarStyle::defaultStyle);
        insertSubview(toolbar_, 0);
    }
}

void VLCFrostedGlasView::layoutSubviews() {
    if (kit::Device::systemMajorVersion() < 7) {
        // Layout may run before the view is woken, when there is no background yet.
        if (imageview_) imageview_->setFrame(bounds());
    } else if (toolbar_) {
        toolbar_->setFrame(bounds());
    }
}

}  // namespace tavrin
