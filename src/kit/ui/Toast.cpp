#include "kit/ui/Toast.h"

#include <algorithm>

#include "kit/foundation/Timer.h"
#include "kit/ui/Color.h"
#include "kit/ui/Label.h"

namespace kit {
namespace {

constexpr double kActivitySize = 80;
constexpr double kMessageHeight = 44;
constexpr double kMargin = 10;

}  // namespace

Toast::Toast(bool activity, std::string message)
    : activity_(activity), message_(std::move(message)) {
    setBackgroundColor(Color::white(0, 0.8));
}

std::vector<std::string> Toast::debugDetails() const {
    if (activity_) return {};
    return {"message=" + message_};
}

std::shared_ptr<Toast> Toast::toastActivity(const View& view) {
    for (const auto& subview : view.subviews()) {
        auto toast = std::dynamic_pointer_cast<Toast>(subview);
        if (toast && toast->isActivity()) return toast;
    }
    return {};
}

void Toast::makeToastActivity(View& view) {
    if (toastActivity(view)) return;
    auto toast = std::make_shared<Toast>(true, "");
    const Rect bounds = view.bounds();
    toast->setFrame({(bounds.width() - kActivitySize) / 2, (bounds.height() - kActivitySize) / 2,
                     kActivitySize, kActivitySize});
    view.addSubview(toast);
}

void Toast::hideToastActivity(View& view) {
    if (auto toast = toastActivity(view)) toast->removeFromSuperview();
}

std::shared_ptr<Toast> Toast::makeToast(View& view, const std::string& message, double duration,
                                        Position position) {
    auto toast = std::make_shared<Toast>(false, message);
    const Rect bounds = view.bounds();
    const double width = std::max(0.0, bounds.width() - 2 * kMargin);
    double y = bounds.height() - kMessageHeight - kMargin;
    if (position == Position::top) y = kMargin;
    if (position == Position::center) y = (bounds.height() - kMessageHeight) / 2;
    toast->setFrame({kMargin, y, width, kMessageHeight});
    auto label = std::make_shared<Label>(Rect{0, 0, width, kMessageHeight});
    label->setText(message);
    label->setTextColor(Color::whiteColor());
    label->setTextAlignment(TextAlignment::center);
    toast->addSubview(label);
    view.addSubview(toast);
    std::weak_ptr<Toast> weak = toast;
    Timer::scheduledTimer(duration, false, [weak](Timer&) {
        if (auto shown = weak.lock()) shown->removeFromSuperview();
    });
    return toast;
}

}  // namespace kit
