#pragma once

// kit::Toast: short notices laid over a view.
//
// An activity indicator shown in the middle of a view until hidden (one per view), and a message
// at a position of the view that goes away by itself after its duration on the run loop's clock.
// Both are subviews of the view they are shown on: a render shows them, the tree names them
// ("ToastActivity", "Toast"). Main thread only.

#include <memory>
#include <string>

#include "kit/ui/View.h"

namespace kit {

class Toast : public View {
  public:
    enum class Position { top, center, bottom };
    static constexpr double kDefaultDuration = 3.0;

    // Shows the activity indicator on `view` (nothing when one is shown already).
    static void makeToastActivity(View& view);
    // Hides the activity indicator of `view`, if any.
    static void hideToastActivity(View& view);
    // The activity indicator shown on `view`; nil when none is.
    static std::shared_ptr<Toast> toastActivity(const View& view);
    // Shows `message` on `view` at `position` for `duration` seconds; answers the notice.
    static std::shared_ptr<Toast> makeToast(View& view, const std::string& message,
                                            double duration = kDefaultDuration,
                                            Position position = Position::bottom);

    Toast(bool activity, std::string message);
    std::string className() const override { return activity_ ? "ToastActivity" : "Toast"; }
    std::vector<std::string> debugDetails() const override;
    bool isActivity() const { return activity_; }
    const std::string& message() const { return message_; }

  private:
    bool activity_;
    std::string message_;
};

}  // namespace kit
