#pragma once
// kit::ProgressAlert: the block-based alert: a title, a message, a cancel
// button and optional other buttons, and a handler block that hears which
// button was pressed. In progress mode it shows a bar under the message
// filled to `progress` (0…1). Its background colour and alpha are settable
// like any view's. A button press calls the handler, then the alert goes
// away; `dismiss` takes it away without calling the handler.
// Main thread only.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kit/ui/ButtonTitles.h"
#include "kit/ui/View.h"

namespace kit {

enum class ProgressAlertMode { defaultMode, progress };

class ProgressAlert : public View {
  public:
    using Handler = std::function<void(ProgressAlert&, int buttonIndex)>;

    ProgressAlert(std::string title, std::string message,
                  std::optional<std::string> cancelButtonTitle,
                  std::vector<std::string> otherButtonTitles, Handler handler);
    std::string className() const override { return "ProgressAlert"; }
    std::vector<std::string> debugDetails() const override;

    const std::string& title() const { return title_; }
    void setTitle(std::string t) { title_ = std::move(t), setNeedsDisplay(); }
    const std::string& message() const { return message_; }
    void setMessage(std::string m) { message_ = std::move(m), setNeedsDisplay(); }
    ProgressAlertMode mode() const { return mode_; }
    void setMode(ProgressAlertMode m) { mode_ = m, setNeedsDisplay(); }
    double progress() const { return progress_; }
    // Sets the bar's fraction, clamped to 0…1.
    void setProgress(double p);
    void setHandler(Handler h) { handler_ = std::move(h); }

    int numberOfButtons() const { return buttons_.count(); }
    std::string buttonTitleAtIndex(int index) const;
    std::optional<int> indexOfButtonTitled(const std::string& title) const;
    // 0 when a cancel button was given, else -1.
    int cancelButtonIndex() const { return cancelIndex_; }

    void show();
    // Takes the alert away (no handler call).
    void dismiss(bool animated = true);
    bool isVisible() const { return visible_; }
    // A user's press of button `index`: the handler, then the alert goes away.
    bool tapButtonAtIndex(int index);

    // Modal while shown: a touch beside it reaches nothing (the window's rule).
    std::string modalName() const override;
    void layoutSubviews() override;
    void drawRect(GraphicsContext& context, const Rect& rect) override;

  private:
    std::string title_;
    std::string message_;
    ButtonTitles buttons_;
    int cancelIndex_ = -1;
    Handler handler_;
    ProgressAlertMode mode_ = ProgressAlertMode::defaultMode;
    double progress_ = 0;
    bool visible_ = false;
    Rect box_;
};

}  // namespace kit
