#include "media/BarButtonItemTheme.h"

#include "kit/device/Device.h"
#include "kit/foundation/Localization.h"
#include "kit/ui/Button.h"
#include "kit/ui/Image.h"

namespace tavrin {

namespace {

bool imageStyled() { return kit::Device::systemMajorVersion() < 7; }

std::shared_ptr<VLCThemedBarButtonItem> bordered(kit::BarButtonItem::Action action) {
    auto item = std::make_shared<VLCThemedBarButtonItem>();
    item->setStyle(kit::BarButtonItemStyle::bordered);
    item->setAction(std::move(action));
    if (!imageStyled()) item->setTintColor(kit::Color::whiteColor());
    return item;
}

std::shared_ptr<kit::Image> capped(const std::string& name, const kit::EdgeInsets& insets) {
    auto image = kit::Image::named(name);
    return image ? image->resizable(insets) : nullptr;
}

// The normal and highlighted backgrounds, before system 7 only.
void setBackgrounds(VLCThemedBarButtonItem& item, std::shared_ptr<kit::Image> normal,
                    std::shared_ptr<kit::Image> highlighted) {
    if (!imageStyled()) return;
    item.setBackgroundImage(std::move(normal), kit::ControlState::normal);
    item.setBackgroundImage(std::move(highlighted), kit::ControlState::highlighted);
}

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

}  // namespace

int dayOfYear(const kit::Date& date) {
    static constexpr int kDaysBeforeMonth[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    auto c = date.localComponents();
    return kDaysBeforeMonth[c.month - 1] + c.day + (c.month > 2 && isLeapYear(c.year) ? 1 : 0);
}

std::string revealMenuImageName(int day) {
    return day >= kSeasonalMenuImageFirstDay ? "vlc-xmas" : "menuCone";
}

std::shared_ptr<VLCThemedBarButtonItem> themedDoneButton(kit::BarButtonItem::Action action) {
    auto item = bordered(std::move(action));
    item->setTitle(kit::localized("BUTTON_DONE"));
    setBackgrounds(*item, kit::Image::named("doneButton"), kit::Image::named("doneButtonHighlight"));
    if (imageStyled())
        item->setTitleAttributes({kit::Color::blackColor(), kit::Color::whiteColor()});
    return item;
}

std::shared_ptr<VLCThemedBarButtonItem> themedBackButton(kit::BarButtonItem::Action action) {
    auto item = bordered(std::move(action));
    item->setTitle(kit::localized("BUTTON_BACK"));
    const kit::EdgeInsets insets{0, 12, 0, 6};
    setBackgrounds(*item, capped("backButton", insets), capped("backButtonHighlight", insets));
    item->setTitleAttributes({kit::Color::whiteColor(), kit::Color::white(0, 0.37)});
    item->setTitlePositionAdjustment({3, 0});
    return item;
}

std::shared_ptr<VLCThemedBarButtonItem> themedRevealMenuButton(kit::BarButtonItem::Action action,
                                                              const kit::Date& today) {
    auto item = bordered(std::move(action));
    item->setImage(kit::Image::named(revealMenuImageName(dayOfYear(today))));
    setBackgrounds(*item, kit::Image::named("button"), kit::Image::named("buttonHighlight"));
    item->setAccessibilityLabel(kit::localized("OPEN_VLC_MENU"));
    item->setIsAccessibilityElement(true);
    return item;
}

std::shared_ptr<VLCThemedBarButtonItem> themedDarkToolbarButton(const std::string& title,
                                                               kit::BarButtonItem::Action action) {
    auto item = bordered(std::move(action));
    item->setTitle(title);
    const kit::EdgeInsets insets{5, 5, 5, 5};
    setBackgrounds(*item, capped("darkButton", insets), capped("darkButtonHighlight", insets));
    return item;
}

}  // namespace tavrin
