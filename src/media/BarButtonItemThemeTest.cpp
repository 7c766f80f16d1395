// The player's themed bar buttons by system version, and the seasonal reveal-menu image.
#include "media/BarButtonItemTheme.h"

#include <gtest/gtest.h>

#include "kit/device/Device.h"
#include "kit/foundation/Localization.h"
#include "kit/ui/Button.h"
#include "kit/ui/Image.h"

namespace tavrin {
namespace {

class BarButtonItemThemeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        kit::Image::setResourceDirectory(std::string(TAVRIN_SOURCE_DIR) + "/resources");
        kit::setLocalizationTablePath(std::string(TAVRIN_SOURCE_DIR) + "/resources/Localizable.strings");
    }
    void TearDown() override {
        kit::Image::setResourceDirectory(std::nullopt);
        kit::useBundleLocalizationTable();
        kit::Device::resetToDefaults();
    }
};

kit::Date localDay(int year, int month, int day) {
    kit::DateComponents c;
    c.year = year;
    c.month = month;
    c.day = day;
    c.hour = 12;
    return *kit::Date::fromLocalComponents(c);
}

TEST_F(BarButtonItemThemeTest, TheRevealMenuImageFollowsTheDayOfTheYear) {
    struct Case {
        kit::Date date;
        int ordinal;
        std::string image;
    };
    const std::vector<Case> cases = {
        {localDay(2025, 12, 31), 365, "vlc-xmas"}, {localDay(2025, 12, 20), 354, "vlc-xmas"},
        {localDay(2025, 12, 19), 353, "menuCone"}, {localDay(2024, 12, 19), 354, "vlc-xmas"},
        {localDay(2025, 1, 1), 1, "menuCone"},     {localDay(2024, 3, 1), 61, "menuCone"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ordinal);
        EXPECT_EQ(dayOfYear(c.date), c.ordinal);
        EXPECT_EQ(revealMenuImageName(c.ordinal), c.image);
        auto item = themedRevealMenuButton({}, c.date);
        ASSERT_TRUE(item->image());
        EXPECT_EQ(item->image(), kit::Image::named(c.image));
    }
}

TEST_F(BarButtonItemThemeTest, TitlesTintsAndImagesBySystemVersion) {
    for (const std::string version : {"7.1", "8.4", "6.1"}) {
        SCOPED_TRACE(version);
        kit::Device::setSystemVersion(version);
        const bool images = version == "6.1";
        const std::optional<kit::Color> tint =
            images ? std::nullopt : std::optional<kit::Color>(kit::Color::whiteColor());
        int tapped = 0;
        auto count = [&](kit::BarButtonItem&) { ++tapped; };

        auto done = themedDoneButton(count);
        auto back = themedBackButton(count);
        auto menu = themedRevealMenuButton(count, localDay(2025, 6, 1));
        auto dark = themedDarkToolbarButton("Aspect", count);
        EXPECT_EQ(done->title(), "Done");
        EXPECT_EQ(back->title(), "Back");
        EXPECT_EQ(dark->title(), "Aspect");
        EXPECT_EQ(menu->image(), kit::Image::named("menuCone"));
        EXPECT_EQ(menu->accessibilityLabel(), "Open menu");
        EXPECT_TRUE(menu->isAccessibilityElement());
        for (const auto& item : {done, back, menu, dark}) {
            EXPECT_EQ(item->style(), kit::BarButtonItemStyle::bordered);
            EXPECT_EQ(item->tintColor(), tint);
            EXPECT_EQ(static_cast<bool>(item->backgroundImageForState(kit::ControlState::normal)), images);
            EXPECT_EQ(static_cast<bool>(item->backgroundImageForState(kit::ControlState::highlighted)),
                      images);
            item->sendAction();
        }
        EXPECT_EQ(tapped, 4);

        // The back button's title is always white with a faint shadow, nudged 3 points.
        EXPECT_EQ(back->titleAttributes().textColor, kit::Color::whiteColor());
        EXPECT_EQ(back->titleAttributes().shadowColor, kit::Color::white(0, 0.37));
        EXPECT_EQ(back->titlePositionAdjustment().x, 3);
        EXPECT_EQ(back->titlePositionAdjustment().y, 0);
        if (images) {
            EXPECT_EQ(done->backgroundImageForState(kit::ControlState::normal),
                      kit::Image::named("doneButton"));
            EXPECT_EQ(done->titleAttributes().textColor, kit::Color::blackColor());
            EXPECT_EQ(back->backgroundImageForState(kit::ControlState::normal)->capInsets(),
                      (kit::EdgeInsets{0, 12, 0, 6}));
            EXPECT_EQ(dark->backgroundImageForState(kit::ControlState::highlighted)->capInsets(),
                      (kit::EdgeInsets{5, 5, 5, 5}));
            EXPECT_EQ(menu->backgroundImageForState(kit::ControlState::highlighted),
                      kit::Image::named("buttonHighlight"));
        } else {
            EXPECT_FALSE(done->titleAttributes().textColor);
        }
    }
}

}  // namespace
}  // namespace tavrin
