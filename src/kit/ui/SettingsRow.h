#pragma once
// One row of the settings-bundle screen: a title on the left and the
// current value on the right ("ON"/"OFF", a choice's title, a text); a tap
// runs its action (toggle, choose). A text entry row holds a text field
// instead of the value. Owned by the screen's view; main thread only.

#include <functional>
#include <memory>
#include <string>

#include "kit/ui/Control.h"

namespace kit {

class TextField;

class SettingsRow : public Control {
  public:
    SettingsRow(const Rect& frame, std::string title, std::function<void()> action);
    std::string className() const override { return "SettingsRow"; }
    std::vector<std::string> debugDetails() const override;
    std::string accessibilityLabel() const override { return title_; }

    const std::string& title() const { return title_; }
    const std::string& valueText() const { return value_; }
    void setValueText(std::string v) { value_ = std::move(v), setNeedsDisplay(); }
    // Puts `field` in the value's place.
    void setField(const std::shared_ptr<TextField>& field);
    std::shared_ptr<TextField> field() const { return field_; }

    void layoutSubviews() override;
    void drawRect(GraphicsContext& context, const Rect& rect) override;

  private:
    std::string title_;
    std::string value_;
    std::shared_ptr<TextField> field_;
};

}  // namespace kit
