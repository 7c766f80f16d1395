#pragma once
// kit::PopoverController: shows a content controller in a box that points
// at a rect of some view (the pad's popovers). While it is up, a tap outside
// the box dismisses it — unless the tap lands on one of the pass-through
// views, which then get the tap as usual. Only that user's outside tap asks
// the delegate shouldDismiss and tells it didDismiss; a programmatic
// `dismissPopoverAnimated` tells the delegate nothing, as on the platform.
//
// The popover's box is a view in the key window (OverlayStack), so the
// content controller appears and disappears as its view enters and leaves
// the window. Owned by std::shared_ptr; main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "kit/ui/Geometry.h"

namespace kit {

class BarButtonItem;
class PopoverView;
class View;
class ViewController;

struct PopoverArrowDirection {
    static constexpr unsigned up = 1u << 0;
    static constexpr unsigned down = 1u << 1;
    static constexpr unsigned left = 1u << 2;
    static constexpr unsigned right = 1u << 3;
    static constexpr unsigned any = up | down | left | right;
};

class PopoverController : public std::enable_shared_from_this<PopoverController> {
  public:
    // Optional delegate calls: an empty member means "does not answer".
    struct Delegate {
        std::function<bool(PopoverController&)> shouldDismissPopover;
        std::function<void(PopoverController&)> didDismissPopover;
    };

    explicit PopoverController(std::shared_ptr<ViewController> content);
    ~PopoverController();
    PopoverController(const PopoverController&) = delete;
    PopoverController& operator=(const PopoverController&) = delete;

    std::shared_ptr<ViewController> contentViewController() const { return content_; }
    void setContentViewController(std::shared_ptr<ViewController> content, bool animated = false);
    const Delegate& delegate() const { return delegate_; }
    void setDelegate(Delegate d) { delegate_ = std::move(d); }
    // Views that keep getting taps while the popover is up.
    const std::vector<std::weak_ptr<View>>& passthroughViews() const { return passthrough_; }
    void setPassthroughViews(const std::vector<std::shared_ptr<View>>& views);
    // The content's size: the set one, else the content controller's preferred size.
    Size popoverContentSize() const;
    void setPopoverContentSize(Size s, bool animated = false);

    // Shows the popover pointing at `rect` in `view`'s coordinates. When the window turns, the
    // popover is placed again from that rect where `view` then stands.
    void presentPopoverFromRect(const Rect& rect, const std::shared_ptr<View>& view,
                                unsigned arrowDirections, bool animated);
    // Shows the popover pointing at the button a bar shows for `item` (at the
    // window's top edge when the item has no button on screen).
    void presentPopoverFromBarButtonItem(const std::shared_ptr<BarButtonItem>& item,
                                         unsigned arrowDirections, bool animated);
    // Takes the popover away; the delegate hears nothing.
    void dismissPopoverAnimated(bool animated);
    bool isPopoverVisible() const { return visible_; }
    // A user's tap outside the box (what the driver calls): asks the delegate,
    // dismisses, tells it. False when the popover stayed or was not up.
    bool tapOutside();
    // The box, in window coordinates (empty when not visible).
    Rect popoverFrame() const;
    // The view on screen (empty when not visible).
    std::shared_ptr<PopoverView> popoverView() const { return view_; }

    // Places the box again from the rect it was presented from (the popover's view does this
    // when the window's size changes).
    void placeAgain();

  private:
    void hideView();
    Rect boxFor(const Rect& anchorInWindow, const Rect& windowBounds, unsigned arrows) const;

    std::shared_ptr<ViewController> content_;
    Delegate delegate_;
    std::vector<std::weak_ptr<View>> passthrough_;
    std::optional<Size> contentSize_;
    std::shared_ptr<PopoverView> view_;
    bool visible_ = false;
    std::weak_ptr<View> anchorView_;
    Rect anchorRect_;
    unsigned arrowDirections_ = PopoverArrowDirection::any;
};

}  // namespace kit
