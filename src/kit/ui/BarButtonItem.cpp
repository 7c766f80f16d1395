/*
 * Builds bar items and tells the bar showing them when they change. The factories fill the fields
 * directly, since a new item has no host yet; the setters defined here store the value and then
 * call changed(), which asks the host for a new layout. A tap comes back through sendAction, which
 * runs the stored action with the item itself as argument.
 */
#include "kit/ui/BarButtonItem.h"

#include "kit/ui/UIThread.h"
#include "kit/ui/View.h"

namespace kit {

std::shared_ptr<BarButtonItem> BarButtonItem::makeSystem(BarButtonSystemItem item, Action action) {
    auto b = std::make_shared<BarButtonItem>();
    b->systemItem_ = item;
    // Only the done item gets the done style by itself; other system items stay plain.
    if (item == BarButtonSystemItem::done) b->style_ = BarButtonItemStyle::done;
    b->action_ = std::move(action);
    return b;
}

std::shared_ptr<BarButtonItem> BarButtonItem::makeTitled(const std::string& title,
                                                         BarButtonItemStyle style, Action action) {
    auto b = std::make_shared<BarButtonItem>();
    b->title_ = title;
    b->style_ = style;
    b->action_ = std::move(action);
    return b;
}

std::shared_ptr<BarButtonItem> BarButtonItem::makeImage(std::shared_ptr<Image> image,
                                                        BarButtonItemStyle style, Action action) {
    auto b = std::make_shared<BarButtonItem>();
    b->image_ = std::move(image);
    b->style_ = style;
    b->action_ = std::move(action);
    return b;
}

std::shared_ptr<BarButtonItem> BarButtonItem::makeCustomView(std::shared_ptr<View> view) {
    auto b = std::make_shared<BarButtonItem>();
    b->customView_ = std::move(view);
    // No action is set here, so sendAction does nothing for this item unless setAction is called
    // later.
    return b;
}

std::shared_ptr<BarButtonItem> BarButtonItem::makeFixedSpace(double width) {
    // Going through makeSystem sets the system item, which is what isSpace() tests; a width alone
    // would not make the item a space.
    auto b = makeSystem(BarButtonSystemItem::fixedSpace);
    b->width_ = width;
    return b;
}

std::shared_ptr<BarButtonItem> BarButtonItem::makeFlexibleSpace() {
    return makeSystem(BarButtonSystemItem::flexibleSpace);
}

bool BarButtonItem::isSpace() const {
    // An empty optional compares unequal to any value, so titled, image and custom items give
    // false here.
    return systemItem_ == BarButtonSystemItem::flexibleSpace ||
           systemItem_ == BarButtonSystemItem::fixedSpace;
}

std::string BarButtonItem::displayTitle() const {
    // An explicit title wins over the system word: a save item titled "Send" shows "Send". Without
    // a system item the title is returned even when empty, which lets a button tell that it should
    // draw the image.
    if (!title_.empty() || !systemItem_) return title_;
    switch (*systemItem_) {
        case BarButtonSystemItem::done:
            return "Done";
        case BarButtonSystemItem::cancel:
            return "Cancel";
        case BarButtonSystemItem::edit:
            return "Edit";
        case BarButtonSystemItem::save:
            return "Save";
        case BarButtonSystemItem::add:
            return "+";
        case BarButtonSystemItem::undo:
            return "Undo";
        case BarButtonSystemItem::redo:
            return "Redo";
        case BarButtonSystemItem::compose:
            return "Compose";
        case BarButtonSystemItem::reply:
            return "Reply";
        case BarButtonSystemItem::action:
            return "Action";
        case BarButtonSystemItem::organize:
            return "Organize";
        case BarButtonSystemItem::bookmarks:
            return "Bookmarks";
        case BarButtonSystemItem::search:
            return "Search";
        case BarButtonSystemItem::refresh:
            return "Refresh";
        case BarButtonSystemItem::stop:
            return "Stop";
        case BarButtonSystemItem::camera:
            return "Camera";
        case BarButtonSystemItem::trash:
            return "Trash";
        case BarButtonSystemItem::play:
            return "Play";
        case BarButtonSystemItem::pause:
            return "Pause";
        case BarButtonSystemItem::rewind:
            return "Rewind";
        case BarButtonSystemItem::fastForward:
            return "Fast Forward";
        case BarButtonSystemItem::flexibleSpace:
        case BarButtonSystemItem::fixedSpace:
            return "";
    }
    // Every enumerator returns above, so only a value outside the enumeration gets here.
    return "";
}

void BarButtonItem::setTitle(const std::string& t) {
    // The comma operator runs left to right, so the new value is in place before the host is
    // notified. The setters below rely on the same order.
    title_ = t, changed();
}
void BarButtonItem::setStyle(BarButtonItemStyle s) {
    style_ = s, changed();
}
void BarButtonItem::setImage(std::shared_ptr<Image> image) {
    image_ = std::move(image), changed();
}
void BarButtonItem::setCustomView(std::shared_ptr<View> v) {
    customView_ = std::move(v), changed();
}
void BarButtonItem::setEnabled(bool e) {
    enabled_ = e, changed();
}
void BarButtonItem::setTintColor(std::optional<Color> c) {
    tint_ = c, changed();
}
void BarButtonItem::setWidth(double w) {
    width_ = w, changed();
}

void BarButtonItem::sendAction() {
    KIT_UI_ASSERT_MAIN_THREAD();
    if (!enabled_ || !action_) return;
    // The action may drop the last outside reference to the item, and this one keeps it alive
    // until the call returns. It requires the item to be owned by a shared_ptr; shared_from_this
    // throws otherwise.
    auto keep = shared_from_this();
    // A copy is run so that the action may call setAction on its own item without destroying the
    // function being executed.
    auto action = action_;
    action(*this);
}

void BarButtonItem::changed() {
    // An item that is not in a bar, or whose bar is gone, fails the lock and changes silently.
    if (auto h = host_.lock()) h->setNeedsLayout();
}

}  // namespace kit
