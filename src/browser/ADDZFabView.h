#pragma once

// The page's floating button: a small round button over the web view that offers the video link
// the page captured. It pulses while shown, and a tap tells its delegate, which opens the page's
// media menu.
//
// The control is a view but is never placed itself: `addToView` puts its two visible pieces
// straight into the host, a translucent white disc and the button's picture above it, both at
// `zeroFrame` worked out from the host's size at that moment (a later change of the host's size
// does not move them). Sizes follow the idiom: 75 points square with corner radius 37 on the
// pad, 50 with 25 otherwise. The directions choose the corner: 1 puts the button 30 points from
// the top (vertical) or left (horizontal) edge, 2 (the default) 30 points from the bottom or
// right, anything else at 0. The titled entries are kept and numbered but not shown; a tap
// always reports index 0. The page owns the control; the control does not own its delegate.
// Main thread only.

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "browser/ADDZFABButton.h"
#include "browser/FABButtonDelegate.h"
#include "kit/ui/Color.h"
#include "kit/ui/View.h"

namespace kit {
class ImageView;
class TapGestureRecognizer;
}  // namespace kit

namespace tavrin {

class ADDZFabView : public kit::View {
  public:
    // The key of the pulse on the picture's layer.
    static constexpr const char* kPulseKey = "fadeInOut";
    // The pictures by idiom (bundle images).
    static constexpr const char* kPadImage = "tap_ipad.png";
    static constexpr const char* kPhoneImage = "tap.png";
    // The distance from the chosen edges, in points.
    static constexpr double kMargin = 30;

    // Hidden, directions 2 and 2, the picture (rounded, taking touches) with its tap recognizer.
    static std::shared_ptr<ADDZFabView> init();
    ADDZFabView();
    std::string className() const override { return "ADDZFabView"; }

    void setFABVerticalDirection(unsigned vertical, unsigned horizontal);
    unsigned verticalDirection() const { return verticalDirection_; }
    unsigned horizontalDirection() const { return horizontalDirection_; }
    // Keeps the entries and numbers them from 0.
    void setFABButtons(std::vector<std::shared_ptr<ADDZFABButton>> buttons);
    const std::vector<std::shared_ptr<ADDZFABButton>>& fabButtons() const { return fabButtons_; }
    void setDelegate(std::weak_ptr<FABButtonDelegate> delegate) { delegate_ = std::move(delegate); }

    // Whether the control counts as shown.
    bool isFAButtonOpen() const { return isFABVisible_; }
    void showFAB() { isFABVisible_ = true; }
    void hideFAB() { isFABVisible_ = false; }
    // Puts the disc and then the picture into `host` at zeroFrame; the control counts as shown.
    void addToView(const std::shared_ptr<kit::View>& host);
    // Takes both pieces out of their host and stops the pulse; the control counts as hidden.
    void removeFromView();
    // Starts (or restarts) the pulse on the picture: opacity 0.2 to 1.0 in 1 s, back again, for
    // ever, easing in.
    void animateButton();
    // The tap's action: index 0 to a delegate that answers.
    void toggleFABMenu();

    // The button's rectangle in the current host's coordinates, from the host's current size.
    kit::Rect zeroFrame() const;
    // The size and corner radius by idiom.
    static double buttonSize();
    static double cornerRadius();

    const std::shared_ptr<kit::View>& scrimView();
    const std::shared_ptr<kit::ImageView>& fabCenterImageView();
    kit::Color scrimColor();
    std::shared_ptr<kit::View> parentView() const { return parentView_.lock(); }

  private:
    const std::shared_ptr<kit::TapGestureRecognizer>& centerImageTapGesture();

    bool isFABVisible_ = false;
    std::weak_ptr<FABButtonDelegate> delegate_;
    std::vector<std::shared_ptr<ADDZFABButton>> fabButtons_;
    std::optional<kit::Color> scrimColor_;
    unsigned verticalDirection_ = 2;
    unsigned horizontalDirection_ = 2;
    std::weak_ptr<kit::View> parentView_;
    std::shared_ptr<kit::View> scrimView_;
    std::shared_ptr<kit::ImageView> fabCenterImageView_;
    std::shared_ptr<kit::TapGestureRecognizer> centerImageTapGesture_;
};

}  // namespace tavrin
