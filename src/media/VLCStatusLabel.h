#pragma once

// A short status message over the movie: `showStatusMessage` shows the text for 1.5 s on a
// rounded dark background, centred across its superview. A message while one shows replaces it
// at once and restarts the 1.5 s; the label then fades out. Main thread.

#include <memory>
#include <string>

#include "kit/foundation/Timer.h"
#include "kit/ui/Label.h"

namespace tavrin {

class VLCStatusLabel : public kit::Label {
  public:
    static constexpr double kDisplayTime = 1.5;
    static constexpr double kFadeDuration = 0.3;

    explicit VLCStatusLabel(const kit::Rect& frame = {});
    ~VLCStatusLabel() override;
    std::string className() const override { return "VLCStatusLabel"; }

    void showStatusMessage(const std::string& message);

    void drawRect(kit::GraphicsContext& context, const kit::Rect& rect) override;

  private:
    void hideAgain();
    void toggleVisibility(bool hidden);

    std::shared_ptr<kit::Timer> displayTimer_;
};

}  // namespace tavrin
