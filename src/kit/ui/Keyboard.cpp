#include "kit/ui/Keyboard.h"

#include "kit/ui/DeviceProfile.h"
#include "kit/ui/Window.h"

namespace kit {

double keyboardHeight(InterfaceOrientation orientation) {
    const bool landscape = isLandscape(orientation);
    if (ui::isPad()) return landscape ? 352 : 264;
    return landscape ? 162 : 216;
}

namespace {

Value rectValue(const Rect& r) {
    return Value::dictionary(
        {{"X", r.x()}, {"Y", r.y()}, {"Width", r.width()}, {"Height", r.height()}});
}

Rect rectOf(const Value& userInfo, const char* key) {
    const Value& b = userInfo[key];
    if (!b.isDictionary()) return {};
    return {b["X"].doubleValue(), b["Y"].doubleValue(), b["Width"].doubleValue(),
            b["Height"].doubleValue()};
}

}  // namespace

Value keyboardUserInfo(const Rect& bounds, const std::optional<Rect>& beginFrame) {
    auto info = Value::dictionary({{kKeyboardBoundsUserInfoKey, rectValue(bounds)}});
    if (beginFrame) info.set(kKeyboardFrameBeginUserInfoKey, rectValue(*beginFrame));
    return info;
}

Rect keyboardBounds(const Value& userInfo) { return rectOf(userInfo, kKeyboardBoundsUserInfoKey); }

Rect keyboardFrameBegin(const Value& userInfo) {
    return rectOf(userInfo, kKeyboardFrameBeginUserInfoKey);
}

void placeInputAccessory(View& accessory, Window* window, bool show) {
    if (!show || !window) {
        accessory.removeFromSuperview();
        return;
    }
    const Rect wb = window->bounds();
    const double h = accessory.frame().height();
    accessory.setFrame({0, wb.height() - window->keyboardBounds().height() - h, wb.width(), h});
    window->addSubview(accessory.shared());
}

}  // namespace kit
