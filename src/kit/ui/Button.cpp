/*
 * Stores titles, title colours, images and backgrounds in maps keyed by state bits and resolves
 * them against the current state whenever they are needed. Title, colour and image changes, like
 * state changes, go through update(), which makes a missing subview and copies the current values
 * into it; layoutSubviews then places the subviews. The background image and the touch glow have
 * no view and are painted by drawRect. titleSize and imageSize feed both the placement and
 * sizeThatFits, so a change to either moves the content and alters the fitted size.
 */
#include "kit/ui/Button.h"

#include <algorithm>
#include <cmath>

#include "kit/ui/GraphicsContext.h"
#include "kit/ui/UIThread.h"

namespace kit {

std::shared_ptr<Button> Button::withType(ButtonType type) {
    return std::make_shared<Button>(Rect{}, type);
}

Button::Button(const Rect& frame, ButtonType type) : Control(frame), type_(type) {
    setOpaque(false);
}

std::vector<std::string> Button::debugDetails() const {
    auto d = Control::debugDetails();
    // The title goes to the front of the list, ahead of what Control reports; the image name goes
    // to the end.
    if (auto t = currentTitle(); t && !t->empty()) d.insert(d.begin(), "title=\"" + *t + "\"");
    if (auto i = currentImage(); i && !i->name().empty())
        d.push_back("image=\"" + i->name() + "\"");
    return d;
}

// Takes the first that exists: a label set on the control, the current title, the current image's
// name. An empty title is passed over, so an icon button is still named by its image.
std::string Button::accessibilityLabel() const {
    auto own = Control::accessibilityLabel();
    if (!own.empty()) return own;
    if (auto t = currentTitle(); t && !t->empty()) return *t;
    if (auto i = currentImage()) return i->name();
    return {};
}

unsigned Button::state() const {
    unsigned s = ControlState::normal;
    if (isHighlighted()) s |= ControlState::highlighted;
    if (!isEnabled()) s |= ControlState::disabled;
    if (isSelected()) s |= ControlState::selected;
    return s;
}

// Tries the exact bits first, then each single state, then normal. Highlighted and selected
// together are 1 | 4 = 5: without an entry for 5 it tries 1, then 4, then 0. With nothing under
// normal either, the result is empty.
template <typename T>
std::optional<T> Button::lookup(const std::map<unsigned, T>& m, unsigned state) {
    if (auto it = m.find(state); it != m.end()) return it->second;
    // A combined state falls back to its single states, highlighted first.
    for (unsigned single :
         {ControlState::highlighted, ControlState::disabled, ControlState::selected}) {
        if (state & single) {
            if (auto it = m.find(single); it != m.end()) return it->second;
        }
    }
    if (auto it = m.find(ControlState::normal); it != m.end()) return it->second;
    return std::nullopt;
}

void Button::setTitle(std::optional<std::string> title, unsigned state) {
    KIT_UI_ASSERT_MAIN_THREAD();
    // No value removes the entry, so the state falls back again. An empty string is stored as a
    // value: it stops the fallback and hides the label in that state.
    if (title) {
        titles_[state] = *title;
    } else {
        titles_.erase(state);
    }
    update();
}

std::optional<std::string> Button::titleForState(unsigned state) const {
    return lookup(titles_, state);
}

void Button::setTitleColor(std::optional<Color> color, unsigned state) {
    if (color) {
        titleColors_[state] = *color;
    } else {
        titleColors_.erase(state);
    }
    update();
}

std::optional<Color> Button::titleColorForState(unsigned state) const {
    return lookup(titleColors_, state);
}

Color Button::currentTitleColor() const {
    if (auto c = titleColorForState(state())) return *c;
    // The platform's defaults: white on a custom button, the tint on a system one.
    return type_ == ButtonType::custom ? Color::whiteColor() : tintColor();
}

void Button::setImage(std::shared_ptr<Image> image, unsigned state) {
    KIT_UI_ASSERT_MAIN_THREAD();
    if (image) {
        images_[state] = std::move(image);
    } else {
        images_.erase(state);
    }
    update();
}

std::shared_ptr<Image> Button::imageForState(unsigned state) const {
    // No entry at all becomes a null pointer, which callers treat as "no image".
    return lookup(images_, state).value_or(nullptr);
}

void Button::setBackgroundImage(std::shared_ptr<Image> image, unsigned state) {
    if (image) {
        backgrounds_[state] = std::move(image);
    } else {
        backgrounds_.erase(state);
    }
    // The background is painted by drawRect, so a redraw is enough and the subviews need no
    // update.
    setNeedsDisplay();
}

std::shared_ptr<Image> Button::backgroundImageForState(unsigned state) const {
    return lookup(backgrounds_, state).value_or(nullptr);
}

std::shared_ptr<Label> Button::titleLabel() {
    if (!titleLabel_) {
        // The member must be set before update() runs: update() calls back here while it is null,
        // and would recurse without end.
        titleLabel_ = std::make_shared<Label>();
        titleLabel_->setFont(Font::systemFont(15));
        titleLabel_->setLineBreakMode(LineBreakMode::truncateMiddle);
        addSubview(titleLabel_);
        update();
    }
    return titleLabel_;
}

std::shared_ptr<ImageView> Button::imageView() {
    if (!imageView_) {
        imageView_ = std::make_shared<ImageView>();
        imageView_->setContentMode(ContentMode::center);
        // Index 0 puts the image behind the title and other subviews, whichever of them was made
        // first.
        insertSubview(imageView_, 0);
        update();
    }
    return imageView_;
}

void Button::setContentEdgeInsets(const EdgeInsets& e) {
    contentInsets_ = e;
    setNeedsLayout();
}

void Button::setTitleEdgeInsets(const EdgeInsets& e) {
    titleInsets_ = e;
    setNeedsLayout();
}

void Button::setImageEdgeInsets(const EdgeInsets& e) {
    imageInsets_ = e;
    setNeedsLayout();
}

void Button::stateDidChange() {
    // A new state may select another title, colour or image, so the subviews have to be refilled.
    update();
}

void Button::update() {
    auto title = currentTitle();
    // Each accessor makes its view and calls update() again, so this call returns and leaves the
    // rest to the nested one. A button gaining both title and image nests twice, and the innermost
    // call fills both views.
    if (title && !title->empty() && !titleLabel_) {
        titleLabel();  // makes it and comes back here
        return;
    }
    if (currentImage() && !imageView_) {
        imageView();
        return;
    }
    if (titleLabel_) {
        // A label that exists stays in the tree when its title goes away; it is emptied and
        // hidden, ready for the next title.
        titleLabel_->setText(title.value_or(""));
        titleLabel_->setTextColor(currentTitleColor());
        titleLabel_->setHidden(!title || title->empty());
    }
    if (imageView_) {
        imageView_->setImage(currentImage());
        imageView_->setHidden(!currentImage());
    }
    setNeedsLayout();
    setNeedsDisplay();
}

Size Button::titleSize() const {
    auto title = currentTitle();
    if (!title || title->empty()) return {0, 0};
    // Measuring must not create the label, so before it exists this uses the same 15 point font
    // that titleLabel() gives it.
    const Font f = titleLabel_ ? titleLabel_->font() : Font::systemFont(15);
    Size s = f.sizeOfText(*title);
    // Rounded up to whole points, so the label's frame is not a fraction narrower than its text.
    return {std::ceil(s.width), std::ceil(s.height)};
}

Size Button::imageSize() const {
    auto image = currentImage();
    return image ? image->size() : Size{0, 0};
}

Rect Button::contentRectForBounds(const Rect& bounds) const {
    return bounds.inset(contentInsets_);
}

namespace {

// The x of a group `width` wide in `area` by the horizontal alignment.
double alignX(const Rect& area, double width, ControlContentHorizontalAlignment a) {
    // Fill places the group like left. Centring a group 60 wide in an area from 0 to 200 gives x =
    // 70.
    switch (a) {
        case ControlContentHorizontalAlignment::left:
        case ControlContentHorizontalAlignment::fill:
            return area.x();
        case ControlContentHorizontalAlignment::right:
            return area.maxX() - width;
        case ControlContentHorizontalAlignment::center:
            break;
    }
    return area.x() + (area.width() - width) / 2;
}

// The y and height of an item `height` high in `area` by the vertical alignment.
std::pair<double, double> alignY(const Rect& area, double height,
                                 ControlContentVerticalAlignment a) {
    // Fill is the one case that changes the height, stretching the item over the whole area.
    switch (a) {
        case ControlContentVerticalAlignment::top:
            return {area.y(), height};
        case ControlContentVerticalAlignment::bottom:
            return {area.maxY() - height, height};
        case ControlContentVerticalAlignment::fill:
            return {area.y(), area.height()};
        case ControlContentVerticalAlignment::center:
            break;
    }
    return {area.y() + (area.height() - height) / 2, height};
}

}  // namespace

Rect Button::imageRectForContentRect(const Rect& content) const {
    const Size img = imageSize();
    if (img.width <= 0) return {};
    const Rect area = content.inset(imageInsets_);
    // The image is aligned as the left part of the image and title group. The group is capped at
    // the area's width, so one that is too wide starts at the area's left edge under any alignment
    // instead of sticking out.
    const double group = img.width + titleSize().width;
    const double w = std::min(img.width, std::max(0.0, area.width()));
    const double x = alignX(area, std::min(group, area.width()), contentHorizontalAlignment());
    auto [y, h] = alignY(area, std::min(img.height, area.height()), contentVerticalAlignment());
    return {x, y, w, h};
}

Rect Button::titleRectForContentRect(const Rect& content) const {
    const Size title = titleSize();
    if (title.width <= 0) return {};
    const Rect area = content.inset(titleInsets_);
    const double img = imageSize().width;
    // The image keeps its width and the title gives way: with an image 16 wide and an area of 50,
    // a title of 60 gets 34. When the image alone fills the area the width is 0, not negative.
    const double w = std::max(0.0, std::min(title.width, area.width() - img));
    // Aligned as a group in the title's own inset area, then moved right past the image. A left
    // inset of 10 moves a left-aligned title by 10 but a centred one by 5, as the area also
    // shrinks by 10.
    const double x = alignX(area, img + w, contentHorizontalAlignment()) + img;
    auto [y, h] = alignY(area, title.height, contentVerticalAlignment());
    return {x, y, w, h};
}

Size Button::sizeThatFits(Size size) const {
    (void)size;
    const Size t = titleSize(), i = imageSize();
    // Widths add because image and title sit side by side; heights take the larger. Only the
    // content insets count, as title and image insets merely shift things inside. The background
    // image's size is a lower bound.
    Size s{t.width + i.width + contentInsets_.left + contentInsets_.right,
           std::max(t.height, i.height) + contentInsets_.top + contentInsets_.bottom};
    if (auto bg = currentBackgroundImage()) {
        s.width = std::max(s.width, bg->size().width);
        s.height = std::max(s.height, bg->size().height);
    }
    return s;
}

void Button::layoutSubviews() {
    // Views not made yet are skipped; making one ends in update(), which asks for layout again.
    const Rect content = contentRectForBounds(bounds());
    if (imageView_) imageView_->setFrame(imageRectForContentRect(content));
    if (titleLabel_) titleLabel_->setFrame(titleRectForContentRect(content));
}

void Button::drawRect(GraphicsContext& context, const Rect& rect) {
    (void)rect;
    if (auto bg = currentBackgroundImage()) {
        // Tinting replaces the local pointer only, so the stored image stays a template and
        // follows later tint changes.
        if (bg->isTemplate()) bg = bg->tinted(tintColor());
        bg->drawInRect(context, bounds());
    }
    if (showsTouch_ && isHighlighted()) {
        // The platform's glow: a soft white disc around the centre.
        context.saveGState();
        context.setFillColor(Color::white(1, 0.5));
        const Point c = bounds().center();
        context.fillEllipseInRect({c.x - 20, c.y - 20, 40, 40});
        context.restoreGState();
    }
}

}  // namespace kit
