#pragma once
// kit::BusyOverlay: a dimmed view over a whole window with a spinning activity indicator and a
// label under it, shown while the app does something the user must wait for. It is modal, so a
// touch reaches nothing beneath it, and the test driver and the console name it ("the busy
// overlay") among what covers the screen. Removing it fades it out. Main thread only.

#include <functional>
#include <memory>
#include <string>

#include "kit/ui/ActivityIndicatorView.h"
#include "kit/ui/Label.h"
#include "kit/ui/View.h"

namespace kit {

class Window;

class BusyOverlay : public View {
  public:
    static constexpr double kFadeDuration = 0.3;

    BusyOverlay();
    std::string className() const override { return "BusyOverlay"; }
    std::string modalName() const override { return "the busy overlay"; }
    std::vector<std::string> debugDetails() const override;

    // A new overlay with `text` covering `window` (the key window when null), spinning; empty
    // when there is no window.
    static std::shared_ptr<BusyOverlay> showOver(const std::string& text,
                                                 std::shared_ptr<Window> window = nullptr);
    // Takes the overlay off its window, fading it out when `animated`; `completion` runs once it
    // is gone.
    void remove(bool animated, std::function<void()> completion = {});

    std::shared_ptr<Label> label() const { return label_; }
    std::shared_ptr<ActivityIndicatorView> indicator() const { return indicator_; }

    void layoutSubviews() override;

  private:
    std::shared_ptr<Label> label_;
    std::shared_ptr<ActivityIndicatorView> indicator_;
};

}  // namespace kit
