#include "kit/ui/OverlayStack.h"

#include <algorithm>

#include "kit/ui/UIThread.h"
#include "kit/ui/View.h"
#include "kit/ui/Window.h"

namespace kit {

namespace {
std::vector<std::shared_ptr<View>>& list() {
    static std::vector<std::shared_ptr<View>> l;
    return l;
}
}  // namespace

void OverlayStack::show(const std::shared_ptr<View>& overlay) {
    KIT_UI_ASSERT_MAIN_THREAD();
    if (!overlay || isShown(overlay.get())) return;
    list().push_back(overlay);
    if (auto w = Window::keyWindow()) {
        overlay->setFrame(overlay->frame().isEmpty() ? w->bounds() : overlay->frame());
        w->addSubview(overlay);
    }
}

void OverlayStack::hide(const View* overlay) {
    KIT_UI_ASSERT_MAIN_THREAD();
    auto& l = list();
    auto it = std::find_if(l.begin(), l.end(), [&](auto& v) { return v.get() == overlay; });
    if (it == l.end()) return;
    auto keep = *it;
    l.erase(it);
    keep->removeFromSuperview();
}

bool OverlayStack::isShown(const View* overlay) {
    auto& l = list();
    return std::any_of(l.begin(), l.end(), [&](auto& v) { return v.get() == overlay; });
}

const std::vector<std::shared_ptr<View>>& OverlayStack::overlays() {
    return list();
}

std::string OverlayStack::modalName(const std::string& kind, const std::string& title) {
    return title.empty() ? "an " + kind : "the " + kind + " \"" + title + "\"";
}

void OverlayStack::clear() {
    auto l = std::move(list());
    list().clear();
    for (auto& v : l) v->removeFromSuperview();
}

}  // namespace kit
