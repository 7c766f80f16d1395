#pragma once
// The alerts, action sheets and popovers on screen, in the order they came
// up (the last is frontmost). Each overlay is also a view in the key window
// when there is one; the list is what the driver and the console read
// ("the top alert"), and it holds the overlays while they are visible, so a
// shown alert lives until it goes away even when its creator lets go of it.
// Main thread only.

#include <memory>
#include <string>
#include <vector>

namespace kit {

class View;

class OverlayStack {
  public:
    // Adds `overlay` frontmost, into the key window when there is one.
    static void show(const std::shared_ptr<View>& overlay);
    // Takes `overlay` off the screen and out of the list.
    static void hide(const View* overlay);
    static bool isShown(const View* overlay);
    // The overlays on screen, oldest first.
    static const std::vector<std::shared_ptr<View>>& overlays();
    // The frontmost overlay of type T, if any.
    template <typename T>
    static std::shared_ptr<T> top() {
        auto& list = overlays();
        for (auto it = list.rbegin(); it != list.rend(); ++it) {
            if (auto t = std::dynamic_pointer_cast<T>(*it)) return t;
        }
        return {};
    }
    // Drops every overlay (between tests).
    static void clear();
    // How a modal overlay calls itself: "the alert \"Quit\"", or "an alert" without a title
    // (`kind` begins with a vowel).
    static std::string modalName(const std::string& kind, const std::string& title);
};

}  // namespace kit
