#include "chrome/ToolbarParts.h"

#include "chrome/SGBrowserViewController.h"
#include "chrome/SGSearchField.h"
#include "kit/ui/Button.h"
#include "kit/ui/Color.h"
#include "kit/ui/GraphicsContext.h"
#include "kit/ui/Image.h"
#include "kit/ui/ImageByApplyingAlpha.h"

namespace tavrin {

std::shared_ptr<kit::Button> makeToolbarButton(const char* imageName, std::function<void()> action) {
    auto button = kit::Button::withType(kit::ButtonType::custom);
    button->setBackgroundColor(kit::Color::clearColor());
    if (imageName) {
        button->setAccessibilityLabel(imageName);
        if (auto image = kit::Image::named(imageName)) {
            button->setImage(image->withRenderingMode(kit::ImageRenderingMode::alwaysTemplate));
            button->setImage(kit::imageByApplyingAlpha(image, 0.2), kit::ControlState::highlighted);
        }
    }
    button->addTarget([action = std::move(action)](kit::Control&) { action(); },
                      kit::ControlEvent::touchUpInside);
    return button;
}

std::shared_ptr<SGSearchField> makeAddressField(kit::TextField::Delegate delegate,
                                                std::weak_ptr<SGBrowserViewController> browser) {
    auto field = SGSearchField::withDelegate(std::move(delegate));
    field->stopItem()->addTarget(
        [browser](kit::Control&) {
            if (auto b = browser.lock()) b->stop();
        },
        kit::ControlEvent::touchUpInside);
    field->reloadItem()->addTarget(
        [browser](kit::Control&) {
            if (auto b = browser.lock()) b->reload();
        },
        kit::ControlEvent::touchUpInside);
    return field;
}

const kit::Color kToolbarBottomColor{247.0 / 255, 247.0 / 255, 247.0 / 255, 1};

void drawToolbarGradient(kit::GraphicsContext& context, const kit::Rect& bounds) {
    static const kit::Color top{244.0 / 255, 245.0 / 255, 247.0 / 255, 1};
    context.drawLinearGradient({{0, top}, {1, kToolbarBottomColor}}, {bounds.midX(), 0},
                               {bounds.midX(), bounds.height()}, kit::GradientDrawing::none);
}

}  // namespace tavrin
