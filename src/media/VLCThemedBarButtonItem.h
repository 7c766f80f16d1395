#pragma once

// A bar button item of the player's theme: besides a plain item it carries background images by
// state (for the default bar metrics), the title's text and shadow colours, a horizontal and
// vertical nudge of the title, and an accessibility label. Before system 7 the theme styles its
// buttons with images; from 7 on with a white tint. Main thread.

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "kit/ui/BarButtonItem.h"
#include "kit/ui/Color.h"
#include "kit/ui/Geometry.h"

namespace kit {
class Image;
}

namespace tavrin {

class VLCThemedBarButtonItem : public kit::BarButtonItem {
  public:
    struct TitleAttributes {
        std::optional<kit::Color> textColor;
        std::optional<kit::Color> shadowColor;
    };

    void setBackgroundImage(std::shared_ptr<kit::Image> image, unsigned state);
    // The image for `state`; null when none was set for it.
    std::shared_ptr<kit::Image> backgroundImageForState(unsigned state) const;
    const TitleAttributes& titleAttributes() const { return titleAttributes_; }
    void setTitleAttributes(TitleAttributes attributes) { titleAttributes_ = attributes; }
    kit::Point titlePositionAdjustment() const { return titleAdjustment_; }
    void setTitlePositionAdjustment(kit::Point adjustment) { titleAdjustment_ = adjustment; }
    const std::string& accessibilityLabel() const { return accessibilityLabel_; }
    void setAccessibilityLabel(std::string label) { accessibilityLabel_ = std::move(label); }
    bool isAccessibilityElement() const { return accessibilityElement_; }
    void setIsAccessibilityElement(bool element) { accessibilityElement_ = element; }

  private:
    std::map<unsigned, std::shared_ptr<kit::Image>> backgrounds_;
    TitleAttributes titleAttributes_;
    kit::Point titleAdjustment_;
    std::string accessibilityLabel_;
    bool accessibilityElement_ = false;
};

}  // namespace tavrin
