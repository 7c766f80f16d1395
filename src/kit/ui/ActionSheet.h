#pragma once
// kit::ActionSheet: a list of choices for the current context. Button
// indices follow the platform: the destructive button first (index 0 when
// given), then the other buttons in order, then the cancel button; buttons
// added later come after those.
//
// On the pad the sheet is shown from a rect in a view (a popover-like box by
// it) and has no visible cancel button: a tap outside the box counts as the
// cancel button (index -1 when there is none). On the phone it slides up
// from the bottom of the view it is shown in, with the cancel button last; a
// tap outside it does the same as on the pad when a cancel button exists.
// A choice tells the delegate clickedButtonAtIndex, then willDismiss and
// (0.3 s later) didDismiss. A programmatic dismissal gives only the last
// two. Main thread only.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kit/ui/ButtonTitles.h"
#include "kit/ui/View.h"

namespace kit {

class ActionSheet : public View {
  public:
    // Optional delegate calls: an empty member means "does not answer".
    struct Delegate {
        std::function<void(ActionSheet&, int buttonIndex)> clickedButtonAtIndex;
        std::function<void(ActionSheet&, int buttonIndex)> willDismissWithButtonIndex;
        std::function<void(ActionSheet&, int buttonIndex)> didDismissWithButtonIndex;
    };

    ActionSheet(std::string title, Delegate delegate = {},
                std::optional<std::string> cancelButtonTitle = std::nullopt,
                std::optional<std::string> destructiveButtonTitle = std::nullopt,
                std::vector<std::string> otherButtonTitles = {});
    std::string className() const override { return "ActionSheet"; }
    std::vector<std::string> debugDetails() const override;

    const std::string& title() const { return title_; }
    void setTitle(std::string t) { title_ = std::move(t), setNeedsLayout(); }
    const Delegate& delegate() const { return delegate_; }
    void setDelegate(Delegate d) { delegate_ = std::move(d); }

    // Appends a button; returns its index.
    int addButtonWithTitle(const std::string& title);
    int numberOfButtons() const { return buttons_.count(); }
    // The title of button `index`; empty out of range.
    std::string buttonTitleAtIndex(int index) const;
    std::optional<int> indexOfButtonTitled(const std::string& title) const;
    int cancelButtonIndex() const { return cancelIndex_; }
    void setCancelButtonIndex(int i) { cancelIndex_ = i; }
    int destructiveButtonIndex() const { return destructiveIndex_; }
    void setDestructiveButtonIndex(int i) { destructiveIndex_ = i; }
    // The first button that is neither destructive nor cancel, or -1.
    int firstOtherButtonIndex() const;

    // Shows the sheet by `rect` (in `view`'s coordinates) on the pad, placed again from it where
    // `view` stands after the screen turns; on the phone as showInView.
    void showFromRect(const Rect& rect, const std::shared_ptr<View>& view, bool animated);
    // Shows the sheet at the bottom of `view`'s window.
    void showInView(const std::shared_ptr<View>& view);
    bool isVisible() const { return visible_; }
    void dismissWithClickedButtonIndex(int index, bool animated);
    // A user's tap on button `index`: click, then dismiss. False when not possible.
    bool tapButtonAtIndex(int index);
    // A user's tap outside the sheet; false when it does nothing.
    bool tapOutside();
    // The box the buttons are in, in window coordinates.
    Rect sheetFrame() const { return box_; }

    // The phone's sheet is modal while shown (its tap outside is its own); the pad's, shown
    // by a rect as a popover is, is not.
    std::string modalName() const override;
    void touchesEnded(const Touches& touches) override;
    void layoutSubviews() override;
    void drawRect(GraphicsContext& context, const Rect& rect) override;

  private:
    void present(std::optional<Rect> anchor);
    bool showsButton(int index) const;

    std::string title_;
    Delegate delegate_;
    ButtonTitles buttons_;
    int cancelIndex_ = -1;
    int destructiveIndex_ = -1;
    bool visible_ = false;
    std::optional<Rect> anchor_;  // in window coordinates, pad only
    std::weak_ptr<View> anchorView_;
    Rect anchorRect_;  // in anchorView_'s coordinates
    Rect box_;
};

}  // namespace kit
