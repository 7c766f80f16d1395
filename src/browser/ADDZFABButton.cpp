#include "browser/ADDZFABButton.h"

#include "kit/ui/Image.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"

namespace tavrin {

ADDZFABButton::ADDZFABButton() : kit::View(kit::Rect{}) {}

std::shared_ptr<ADDZFABButton> ADDZFABButton::initWithTitle(const std::string& title,
                                                             const std::string& imageName) {
    auto button = std::make_shared<ADDZFABButton>();
    button->textLabel_ = std::make_shared<kit::Label>();
    button->textLabel_->setText(title);
    button->imageView_ = std::make_shared<kit::ImageView>();
    button->imageView_->setImage(kit::Image::named(imageName));
    button->addSubview(button->textLabel_);
    button->addSubview(button->imageView_);
    return button;
}

}  // namespace tavrin
