/*
 * Connects a layer's properties to its view: the setters here for corners and border store a value
 * and ask the view to redraw, while clipping and rendering are handed to the view. Animations are
 * only entries in a map.
 */
#include "kit/ui/Layer.h"

#include "kit/ui/View.h"

namespace kit {

void Layer::setCornerRadius(double r) {
    cornerRadius_ = r;
    owner_.setNeedsDisplay();
}

void Layer::setBorderWidth(double w) {
    borderWidth_ = w;
    owner_.setNeedsDisplay();
}

void Layer::setBorderColor(std::optional<Color> c) {
    borderColor_ = c;
    owner_.setNeedsDisplay();
}

bool Layer::masksToBounds() const {
    return owner_.clipsToBounds();
}
void Layer::setMasksToBounds(bool m) {
    owner_.setClipsToBounds(m);
}

void Layer::addAnimation(const BasicAnimation& animation, const std::string& key) {
    animations_[key] = animation;
}

void Layer::removeAnimationForKey(const std::string& key) {
    animations_.erase(key);
}

std::optional<BasicAnimation> Layer::animationForKey(const std::string& key) const {
    // Uses find because operator[] would insert an empty animation for an unknown key.
    auto it = animations_.find(key);
    if (it == animations_.end()) return std::nullopt;
    return it->second;
}

std::vector<std::string> Layer::animationKeys() const {
    std::vector<std::string> keys;
    // std::map iterates in key order, which is what makes the result sorted.
    for (auto& [k, v] : animations_) keys.push_back(k);
    return keys;
}

void Layer::renderInContext(GraphicsContext& context) const {
    owner_.render(context);
}

}  // namespace kit
