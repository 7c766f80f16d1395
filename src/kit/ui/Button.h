#pragma once
// kit::Button: a control showing an image and a title over a background
// image, each chosen by the control's state (normal, highlighted, disabled,
// selected; a state without its own value shows the normal one), and
// sending touchUpInside when tapped.
//
// The title is shown by `titleLabel()` and the image by `imageView()`,
// subviews made on first use and placed by `layoutSubviews`: image and title
// side by side as one group, aligned in the content rect (bounds inset by
// the content insets) by the content alignments, each moved by its own
// insets. A template image takes the button's tint. The background image is
// drawn stretched over the bounds (its caps kept).
//
// Main thread only.

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "kit/ui/Control.h"
#include "kit/ui/Image.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"

namespace kit {

enum class ButtonType { custom, system, detailDisclosure, infoLight, infoDark, contactAdd };

// Control states as bits (normal is none of them).
struct ControlState {
    static constexpr unsigned normal = 0;
    static constexpr unsigned highlighted = 1u << 0;
    static constexpr unsigned disabled = 1u << 1;
    static constexpr unsigned selected = 1u << 2;
};

class Button : public Control {
  public:
    // A button of `type` with a zero frame.
    static std::shared_ptr<Button> withType(ButtonType type);
    explicit Button(const Rect& frame = {}, ButtonType type = ButtonType::custom);
    std::string className() const override { return "Button"; }
    std::vector<std::string> debugDetails() const override;
    std::string accessibilityLabel() const override;

    ButtonType buttonType() const { return type_; }
    // The state bits now (highlighted, disabled, selected).
    unsigned state() const;

    void setTitle(std::optional<std::string> title, unsigned state = ControlState::normal);
    std::optional<std::string> titleForState(unsigned state) const;
    void setTitleColor(std::optional<Color> color, unsigned state = ControlState::normal);
    std::optional<Color> titleColorForState(unsigned state) const;
    void setImage(std::shared_ptr<Image> image, unsigned state = ControlState::normal);
    std::shared_ptr<Image> imageForState(unsigned state) const;
    void setBackgroundImage(std::shared_ptr<Image> image, unsigned state = ControlState::normal);
    std::shared_ptr<Image> backgroundImageForState(unsigned state) const;

    // What shows now.
    std::optional<std::string> currentTitle() const { return titleForState(state()); }
    Color currentTitleColor() const;
    std::shared_ptr<Image> currentImage() const { return imageForState(state()); }
    std::shared_ptr<Image> currentBackgroundImage() const {
        return backgroundImageForState(state());
    }

    // The title's label (its font is the title font) and the image's view.
    std::shared_ptr<Label> titleLabel();
    std::shared_ptr<ImageView> imageView();

    EdgeInsets contentEdgeInsets() const { return contentInsets_; }
    void setContentEdgeInsets(const EdgeInsets& e);
    EdgeInsets titleEdgeInsets() const { return titleInsets_; }
    void setTitleEdgeInsets(const EdgeInsets& e);
    EdgeInsets imageEdgeInsets() const { return imageInsets_; }
    void setImageEdgeInsets(const EdgeInsets& e);
    bool showsTouchWhenHighlighted() const { return showsTouch_; }
    void setShowsTouchWhenHighlighted(bool s) { showsTouch_ = s; }
    bool adjustsImageWhenHighlighted() const { return adjustsImage_; }
    void setAdjustsImageWhenHighlighted(bool a) { adjustsImage_ = a; }

    // The rects the title and image take in the bounds.
    Rect contentRectForBounds(const Rect& bounds) const;
    Rect titleRectForContentRect(const Rect& content) const;
    Rect imageRectForContentRect(const Rect& content) const;

    // One view a category of the button's users keeps with it (a badge); the button only holds it.
    const std::shared_ptr<View>& attachedView() const { return attachedView_; }
    void setAttachedView(std::shared_ptr<View> view) { attachedView_ = std::move(view); }

    Size sizeThatFits(Size size) const override;
    void layoutSubviews() override;
    void drawRect(GraphicsContext& context, const Rect& rect) override;

  protected:
    void stateDidChange() override;

  private:
    template <typename T>
    static std::optional<T> lookup(const std::map<unsigned, T>& m, unsigned state);
    Size titleSize() const;
    Size imageSize() const;
    void update();

    ButtonType type_;
    std::map<unsigned, std::string> titles_;
    std::map<unsigned, Color> titleColors_;
    std::map<unsigned, std::shared_ptr<Image>> images_;
    std::map<unsigned, std::shared_ptr<Image>> backgrounds_;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<ImageView> imageView_;
    EdgeInsets contentInsets_;
    EdgeInsets titleInsets_;
    EdgeInsets imageInsets_;
    bool showsTouch_ = false;
    bool adjustsImage_ = true;
    std::shared_ptr<View> attachedView_;
};

}  // namespace kit
