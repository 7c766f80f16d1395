/*
 * Builds the plain views and buttons from which the sync screens' layouts are put together, and
 * answers which orientations they allow.
 */
#include "Weave/SyncScreenParts.h"

#include "kit/ui/Color.h"
#include "kit/ui/DeviceProfile.h"
#include "kit/ui/View.h"

namespace tavrin::syncscreens {

bool shouldAutorotate(kit::InterfaceOrientation o) {
    return o == kit::InterfaceOrientation::portrait || kit::ui::isPad();
}

std::shared_ptr<kit::Button> addButton(kit::View& parent, const std::string& title,
                                       const kit::Rect& frame, std::function<void()> action) {
    auto button = kit::Button::withType(kit::ButtonType::system);
    button->setFrame(frame);
    button->setTitle(title);
    // Only the side margins flex, so the button keeps its width and its share of the space when
    // the parent gets wider.
    button->setAutoresizingMask(kit::Autoresizing::flexibleLeftMargin |
                                kit::Autoresizing::flexibleRightMargin);
    // The button keeps the action for its lifetime; an action that owned its controller strongly
    // could keep both alive.
    button->addTarget([action = std::move(action)](kit::Control&) { action(); },
                      kit::ControlEvent::touchUpInside);
    parent.addSubview(button);
    return button;
}

std::shared_ptr<kit::View> screenView() {
    auto view = std::make_shared<kit::View>(kit::Rect{0, 0, 540, 620});
    view->setBackgroundColor(kit::Color::white(0.95));
    view->setAutoresizingMask(kit::Autoresizing::flexibleWidth |
                              kit::Autoresizing::flexibleHeight);
    return view;
}

}  // namespace tavrin::syncscreens
