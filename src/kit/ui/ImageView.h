#pragma once
// kit::ImageView: a view that shows one image, placed in its bounds by its
// content mode (stretched, fitted keeping the aspect, filled, or pinned to
// an edge or corner at its own size). A template image is drawn in the
// view's tint colour. A highlighted image, when set, replaces the image
// while the view is highlighted.
//
// Like the platform's image view it takes no touches by default; made with
// an image it takes the image's size. Main thread only.

#include <memory>

#include "kit/ui/Image.h"
#include "kit/ui/View.h"

namespace kit {

class ImageView : public View {
  public:
    explicit ImageView(const Rect& frame = {});
    // A view the size of `image`, at the origin.
    explicit ImageView(std::shared_ptr<Image> image);
    std::string className() const override { return "ImageView"; }
    std::vector<std::string> debugDetails() const override;

    std::shared_ptr<Image> image() const { return image_; }
    void setImage(std::shared_ptr<Image> image);
    std::shared_ptr<Image> highlightedImage() const { return highlightedImage_; }
    void setHighlightedImage(std::shared_ptr<Image> image);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool h);

    // Where the image is drawn in `bounds` by the content mode.
    Rect imageRectForBounds(const Rect& bounds) const;

    Size sizeThatFits(Size size) const override;
    void drawRect(GraphicsContext& context, const Rect& rect) override;

  private:
    std::shared_ptr<Image> shownImage() const;

    std::shared_ptr<Image> image_;
    std::shared_ptr<Image> highlightedImage_;
    bool highlighted_ = false;
};

}  // namespace kit
