/*
 * Holds the contents of one bar entry and tells the bar when they change. The content setters
 * store their value and then call changed, which marks the host view for layout. The host is held
 * weakly, so an item does not keep its bar alive, and it is passed on to the button items.
 */
#include "kit/ui/NavigationItem.h"

#include "kit/ui/BarButtonItem.h"
#include "kit/ui/View.h"

namespace kit {

void NavigationItem::setTitle(const std::string& t) {
    title_ = t, changed();
}
void NavigationItem::setTitleView(std::shared_ptr<View> v) {
    titleView_ = std::move(v), changed();
}
void NavigationItem::setPrompt(const std::string& p) {
    prompt_ = p, changed();
}

std::shared_ptr<BarButtonItem> NavigationItem::leftBarButtonItem() const {
    return left_.empty() ? nullptr : left_.front();
}
std::shared_ptr<BarButtonItem> NavigationItem::rightBarButtonItem() const {
    return right_.empty() ? nullptr : right_.front();
}

void NavigationItem::setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item, bool animated) {
    std::vector<std::shared_ptr<BarButtonItem>> items;
    // A null item leaves the list empty, which clears this side of the bar.
    if (item) items.push_back(std::move(item));
    setLeftBarButtonItems(std::move(items), animated);
}

void NavigationItem::setRightBarButtonItem(std::shared_ptr<BarButtonItem> item, bool animated) {
    std::vector<std::shared_ptr<BarButtonItem>> items;
    if (item) items.push_back(std::move(item));
    setRightBarButtonItems(std::move(items), animated);
}

void NavigationItem::setLeftBarButtonItems(std::vector<std::shared_ptr<BarButtonItem>> items,
                                           bool) {
    left_ = std::move(items);
    // New items take over the current host, since the bar may have been attached before they were
    // set.
    for (auto& i : left_) i->setHost(host_);
    changed();
}

void NavigationItem::setRightBarButtonItems(std::vector<std::shared_ptr<BarButtonItem>> items,
                                            bool) {
    right_ = std::move(items);
    for (auto& i : right_) i->setHost(host_);
    changed();
}

void NavigationItem::setBackBarButtonItem(std::shared_ptr<BarButtonItem> item) {
    back_ = std::move(item), changed();
}
void NavigationItem::setHidesBackButton(bool h, bool) {
    hidesBackButton_ = h, changed();
}

// Only passes the host on and requests no layout itself.
void NavigationItem::setHost(const std::weak_ptr<View>& host) {
    host_ = host;
    for (auto& i : left_) i->setHost(host);
    for (auto& i : right_) i->setHost(host);
    if (back_) back_->setHost(host);
}

void NavigationItem::changed() {
    // Without a live host the new value is just stored.
    if (auto h = host_.lock()) h->setNeedsLayout();
}

}  // namespace kit
