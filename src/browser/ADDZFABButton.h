#pragma once

// One titled entry of the floating button: a label with its title and an image view with its
// picture, numbered by its place in the button's list. The button holds its entries but does not
// show them. Main thread only.

#include <cstddef>
#include <memory>
#include <string>

#include "kit/ui/View.h"

namespace kit {
class ImageView;
class Label;
}  // namespace kit

namespace tavrin {

class ADDZFABButton : public kit::View {
  public:
    // An entry with a zero frame titled `title`, showing the bundle image `imageName`.
    static std::shared_ptr<ADDZFABButton> initWithTitle(const std::string& title,
                                                         const std::string& imageName);
    ADDZFABButton();
    std::string className() const override { return "ADDZFABButton"; }

    const std::shared_ptr<kit::Label>& textLabel() const { return textLabel_; }
    const std::shared_ptr<kit::ImageView>& imageView() const { return imageView_; }
    std::size_t index() const { return index_; }
    void setIndex(std::size_t index) { index_ = index; }

  private:
    std::shared_ptr<kit::Label> textLabel_;
    std::shared_ptr<kit::ImageView> imageView_;
    std::size_t index_ = 0;
};

}  // namespace tavrin
