#pragma once
// The drawing properties of one view that the platform keeps on its layer:
// rounded corners, border, shadow, and the basic animations running on it
// by key ("transform.rotation.z" for a spinning indicator).
//
// A Layer belongs to exactly one view (`View::layer()`) and lives as long as
// it. Nothing animates headlessly: an added animation is recorded until it is
// removed, so screens and tests can see what runs. Main thread only.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kit/ui/Color.h"
#include "kit/ui/Geometry.h"

namespace kit {

class GraphicsContext;
class View;

// A property animation: key path, from/to values, duration, repeat count.
struct BasicAnimation {
    std::string keyPath;
    double fromValue = 0;
    double toValue = 0;
    double duration = 0;
    double repeatCount = 0;  // HUGE_VALF for ever
    bool removedOnCompletion = true;
    bool cumulative = false;
    bool autoreverses = false;  // runs back to fromValue after each pass
    // The pacing: "linear" (also when empty), "easeIn", "easeOut", "easeInEaseOut".
    std::string timingFunction;
};

class Layer {
  public:
    explicit Layer(View& owner) : owner_(owner) {}
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double r);
    double borderWidth() const { return borderWidth_; }
    void setBorderWidth(double w);
    std::optional<Color> borderColor() const { return borderColor_; }
    void setBorderColor(std::optional<Color> c);
    std::optional<Color> shadowColor() const { return shadowColor_; }
    void setShadowColor(std::optional<Color> c) { shadowColor_ = c; }
    Size shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(Size s) { shadowOffset_ = s; }
    double shadowOpacity() const { return shadowOpacity_; }
    void setShadowOpacity(double o) { shadowOpacity_ = o; }
    double shadowRadius() const { return shadowRadius_; }
    void setShadowRadius(double r) { shadowRadius_ = r; }
    // The layer's clipping flag is the view's clipsToBounds.
    bool masksToBounds() const;
    void setMasksToBounds(bool m);

    // Adds (or replaces) the animation under `key`.
    void addAnimation(const BasicAnimation& animation, const std::string& key);
    // Removes the animation under `key`; nothing when there is none.
    void removeAnimationForKey(const std::string& key);
    void removeAllAnimations() { animations_.clear(); }
    // The animation under `key`, if any.
    std::optional<BasicAnimation> animationForKey(const std::string& key) const;
    // The keys of the running animations, sorted.
    std::vector<std::string> animationKeys() const;

    // Draws the owning view and its subviews into `context` (in the view's
    // bounds coordinates).
    void renderInContext(GraphicsContext& context) const;

  private:
    View& owner_;
    double cornerRadius_ = 0;
    double borderWidth_ = 0;
    std::optional<Color> borderColor_;
    std::optional<Color> shadowColor_;
    Size shadowOffset_{0, -3};
    double shadowOpacity_ = 0;
    double shadowRadius_ = 3;
    std::map<std::string, BasicAnimation> animations_;
};

}  // namespace kit
