#include "kit/ui/Toolbar.h"

#include <algorithm>

#include "kit/ui/BarButtonItem.h"
#include "kit/ui/BarItemButton.h"
#include "kit/ui/GraphicsContext.h"
#include "kit/ui/UIThread.h"

namespace kit {

Toolbar::Toolbar(const Rect& frame) : View(frame) {
    setAutoresizingMask(Autoresizing::flexibleWidth);
}

void Toolbar::setItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool) {
    KIT_UI_ASSERT_MAIN_THREAD();
    items_ = std::move(items);
    std::weak_ptr<View> host =
        weak_from_this().lock() ? std::weak_ptr<View>(shared()) : std::weak_ptr<View>();
    for (auto& i : items_) i->setHost(host);
    setNeedsLayout();
}

void Toolbar::layoutSubviews() {
    auto old = subviews();
    std::vector<std::shared_ptr<View>> wanted;
    const double margin = 8;
    double h = bounds().height();
    // First the fixed widths, then the flexible spaces share what is left.
    std::vector<std::shared_ptr<View>> views(items_.size());
    std::vector<double> widths(items_.size(), 0);
    double used = margin * 2;
    int flexible = 0;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        auto& item = items_[i];
        if (item->systemItem() == BarButtonSystemItem::flexibleSpace) {
            ++flexible;
            continue;
        }
        if (item->systemItem() == BarButtonSystemItem::fixedSpace) {
            widths[i] = item->width();
        } else if (auto custom = item->customView()) {
            views[i] = custom;
            widths[i] = custom->bounds().width();
        } else {
            std::shared_ptr<BarItemButton> b;
            for (auto& v : old) {
                if (auto ob = std::dynamic_pointer_cast<BarItemButton>(v); ob && ob->item() == item)
                    b = ob;
            }
            if (!b) b = std::make_shared<BarItemButton>(item);
            b->setEnabled(item->isEnabled());
            views[i] = b;
            widths[i] = b->preferredWidth();
        }
        used += widths[i];
        if (i + 1 < items_.size()) used += margin;
    }
    double flex = flexible ? std::max(0.0, bounds().width() - used) / flexible : 0;
    double x = margin;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (items_[i]->systemItem() == BarButtonSystemItem::flexibleSpace) {
            x += flex;
            continue;
        }
        if (auto& v = views[i]) {
            bool custom = static_cast<bool>(items_[i]->customView());
            double vh = custom && v->bounds().height() > 0 ? std::min(h, v->bounds().height()) : h;
            v->setFrame({x, (h - vh) / 2, widths[i], vh});
            wanted.push_back(v);
        }
        x += widths[i] + margin;
    }
    for (auto& v : old) {
        if (std::find(wanted.begin(), wanted.end(), v) == wanted.end()) v->removeFromSuperview();
    }
    for (auto& v : wanted) {
        if (v->superview().get() != this) addSubview(v);
    }
}

void Toolbar::drawRect(GraphicsContext& g, const Rect& rect) {
    g.setFillColor(
        barTint_.value_or(barStyle_ == BarStyle::black ? Color::white(0.1) : Color::white(0.97)));
    g.fillRect(rect);
    g.setFillColor(Color::white(0.7));
    g.fillRect({rect.x(), rect.y(), rect.width(), 0.5});
}

}  // namespace kit
