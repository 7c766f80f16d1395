#pragma once
// kit::BarButtonItem: one item of a navigation bar or a toolbar: a system
// item (add, edit, done, cancel, flexible or fixed space...), a titled item
// in the plain, bordered or done style, an image, or a custom view. Tapping
// the button the bar shows for it calls its action.
//
// An item is a value-like object with identity, owned by std::shared_ptr;
// the bar that shows it knows it weakly only to refresh itself when it
// changes. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kit/ui/Color.h"

namespace kit {

class Image;
class View;

enum class BarButtonSystemItem {
    done,
    cancel,
    edit,
    save,
    add,
    flexibleSpace,
    fixedSpace,
    compose,
    reply,
    action,
    organize,
    bookmarks,
    search,
    refresh,
    stop,
    camera,
    trash,
    play,
    pause,
    rewind,
    fastForward,
    undo,
    redo,
};

enum class BarButtonItemStyle { plain, bordered, done };

class BarButtonItem : public std::enable_shared_from_this<BarButtonItem> {
  public:
    using Action = std::function<void(BarButtonItem&)>;

    // A system item.
    static std::shared_ptr<BarButtonItem> makeSystem(BarButtonSystemItem item, Action action = {});
    // A titled item.
    static std::shared_ptr<BarButtonItem> makeTitled(const std::string& title,
                                                     BarButtonItemStyle style, Action action = {});
    // An item showing an image.
    static std::shared_ptr<BarButtonItem> makeImage(std::shared_ptr<Image> image,
                                                    BarButtonItemStyle style, Action action = {});
    // An item showing `view` itself (the bar does not wrap it).
    static std::shared_ptr<BarButtonItem> makeCustomView(std::shared_ptr<View> view);
    // A fixed space of `width` points.
    static std::shared_ptr<BarButtonItem> makeFixedSpace(double width);
    static std::shared_ptr<BarButtonItem> makeFlexibleSpace();

    BarButtonItem() = default;

    std::optional<BarButtonSystemItem> systemItem() const { return systemItem_; }
    // True for flexible and fixed spaces (they have no button).
    bool isSpace() const;
    // The visible title: the title, else the system item's word ("Done", "Cancel", "+", ...).
    std::string displayTitle() const;
    const std::string& title() const { return title_; }
    void setTitle(const std::string& t);
    BarButtonItemStyle style() const { return style_; }
    void setStyle(BarButtonItemStyle s);
    std::shared_ptr<Image> image() const { return image_; }
    void setImage(std::shared_ptr<Image> image);
    std::shared_ptr<View> customView() const { return customView_; }
    void setCustomView(std::shared_ptr<View> v);
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool e);
    std::optional<Color> tintColor() const { return tint_; }
    void setTintColor(std::optional<Color> c);
    // Width in points; 0 lets the bar size it.
    double width() const { return width_; }
    void setWidth(double w);
    int tag() const { return tag_; }
    void setTag(int t) { tag_ = t; }
    void setAction(Action a) { action_ = std::move(a); }
    bool hasAction() const { return static_cast<bool>(action_); }
    // Calls the action, as a tap on the item's button does (nothing when disabled).
    void sendAction();

    // The bar showing the item (refreshed when the item changes).
    void setHost(const std::weak_ptr<View>& host) { host_ = host; }
    std::shared_ptr<View> host() const { return host_.lock(); }

  private:
    void changed();

    std::optional<BarButtonSystemItem> systemItem_;
    std::string title_;
    BarButtonItemStyle style_ = BarButtonItemStyle::plain;
    std::shared_ptr<Image> image_;
    std::shared_ptr<View> customView_;
    bool enabled_ = true;
    std::optional<Color> tint_;
    double width_ = 0;
    int tag_ = 0;
    Action action_;
    std::weak_ptr<View> host_;
};

}  // namespace kit
