#include "chrome/ToolbarBadge.h"

#include <string>

#include "kit/ui/BadgeView.h"
#include "kit/ui/Button.h"
#include "kit/ui/Color.h"

namespace tavrin {

void setBadgeWithNumber(kit::Button& button, std::int64_t number) {
    if (number == 0) {
        setBadge(button, nullptr);
        return;
    }
    setBadge(button, kit::BadgeView::make(std::to_string(number), kit::Color::whiteColor(),
                                          kit::Color::redColor(), true, kit::Color::whiteColor(),
                                          kToolbarBadgeScale, true));
}

void setBadge(kit::Button& button, std::shared_ptr<kit::View> badge) {
    if (const auto& old = button.attachedView()) old->removeFromSuperview();
    button.setAttachedView(badge);
    if (!badge) return;
    const kit::Size size = badge->frame().size;
    badge->setFrame({button.bounds().width() - size.width / 2, -size.height / 2, size.width,
                     size.height});
    badge->setUserInteractionEnabled(false);
    button.addSubview(badge);
    button.setClipsToBounds(false);
}

void hideBadge(kit::Button& button) {
    if (const auto& badge = button.attachedView()) badge->removeFromSuperview();
}

}  // namespace tavrin
