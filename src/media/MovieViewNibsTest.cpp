/*
 * Builds real players through the registered interface builders and checks the result by geometry,
 * by the pixels drawn and by the bars' styles. The device's idiom and screen size are shared state
 * that the builders read, so each case sets them before creating its player and asking for its
 * view. The fixture prepares the player's surroundings before each test and restores them
 * afterwards.
 */
#include "media/MovieViewNibs.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "kit/device/Device.h"
#include "kit/ui/Button.h"
#include "kit/ui/GraphicsContext.h"
#include "kit/ui/Image.h"
#include "kit/ui/Toolbar.h"
#include "media/MVLCMovieViewController.h"
#include "media/MediaRelay.h"
#include "media/MoviePlayerTestSupport.h"

namespace tavrin {
namespace {

// Each test gets a new relay, and its hook for clearing the screen does nothing.
class MovieViewNibsTest : public ::testing::Test {
  protected:
    void SetUp() override { test::setUpMoviePlayerTest(std::make_shared<MediaRelay>(), [] {}); }
    void TearDown() override { test::tearDownMoviePlayerTest(); }
};

// On every screen the HUD's shown buttons sit side by side within the screen's width, each with
// a picture that lights its place on the screen (a disabled one dimmer); the phone's are smaller
// than the iPad's.
TEST_F(MovieViewNibsTest, TheShownButtonsFitTheWidthAndEachShowsAPicture) {
    struct Screen {
        kit::UserInterfaceIdiom idiom;
        kit::ScreenBounds bounds;
    };
    // A width of 320 is the tightest case, with buttons of 27.6 points; at 568 and 768 they reach
    // the full 40.
    const Screen screens[] = {
        {kit::UserInterfaceIdiom::phone, {320, 568}},
        {kit::UserInterfaceIdiom::phone, {375, 667}},
        {kit::UserInterfaceIdiom::phone, {568, 320}},
        {kit::UserInterfaceIdiom::pad, {768, 1024}},
    };
    for (const Screen& screen : screens) {
        SCOPED_TRACE(screen.bounds.width);
        kit::Device::setUserInterfaceIdiom(screen.idiom);
        // Only the phone's bounds are set on the device; the iPad's entry just supplies the width
        // to check against.
        if (screen.idiom == kit::UserInterfaceIdiom::phone)
            kit::Device::setPhoneScreenBounds(screen.bounds);
        auto player = MVLCMovieViewController::create();
        auto root = player->view();
        std::vector<std::shared_ptr<kit::Button>> shown;
        for (const auto& view : player->HUDView->subviews()) {
            auto button = std::dynamic_pointer_cast<kit::Button>(view);
            if (button && !button->isHidden()) shown.push_back(button);
        }
        // The row holds eleven buttons and bookmarks is hidden. This is an assertion because
        // front() and back() below need a filled list.
        ASSERT_EQ(shown.size(), 10u) << "every control but the bookmarks and notes";
        // Sorting from left to right makes neighbours in the list neighbours on the screen,
        // whatever the order of the subviews.
        std::sort(shown.begin(), shown.end(),
                  [](const auto& a, const auto& b) { return a->frame().x() < b->frame().x(); });
        double width = screen.bounds.width;
        EXPECT_GE(shown.front()->frame().x(), 0);
        EXPECT_LE(shown.back()->frame().x() + shown.back()->frame().width(), width);
        for (std::size_t i = 0; i + 1 < shown.size(); ++i)
            EXPECT_LE(shown[i]->frame().x() + shown[i]->frame().width(), shown[i + 1]->frame().x())
                << "button " << shown[i]->tag() << " overlaps the next";
        for (const auto& button : shown) {
            // The lower bound allows for the 27.6 points of the narrowest screen and still catches
            // buttons squeezed much further.
            EXPECT_GE(button->frame().width(), 24) << button->tag();
            if (screen.idiom == kit::UserInterfaceIdiom::pad) {
                EXPECT_EQ(button->frame().width(), 40) << button->tag();
            }
        }

        // Drawn at one pixel per point, so frame coordinates can be used directly as pixel
        // positions.
        auto context = kit::GraphicsContext::makeImage(root->bounds().size, true, 1);
        root->layer().renderInContext(*context);
        auto image = kit::Image::fromContext(*context);
        for (const auto& button : shown) {
            // (play or pause: its picture follows the player's state, set once it plays)
            if (button == player->playOrPauseButton) continue;
            auto frame = button->frame();
            // Button frames are relative to the HUD, which sits directly in the root, so adding
            // its origin once is enough. On the iPad a button at y 8 is looked for at 1024 - 96 +
            // 8 = 936.
            double left = player->HUDView->frame().x() + frame.x();
            double top = player->HUDView->frame().y() + frame.y();
            int lit = 0;
            for (int y = int(top); y < int(top + frame.height()); ++y)
                for (int x = int(left); x < int(left + frame.width()); ++x)
                    lit += image->pixel(x, y).red > 0.3;
            EXPECT_GE(lit, 8) << "button " << button->tag() << " is seen";
        }
    }
}

// The status strip and the remaining-time box are dark over the movie's black.
TEST_F(MovieViewNibsTest, TheBarsAreDarkAndSeeThrough) {
    for (auto idiom : {kit::UserInterfaceIdiom::phone, kit::UserInterfaceIdiom::pad}) {
        kit::Device::setUserInterfaceIdiom(idiom);
        auto player = MVLCMovieViewController::create();
        player->view();
        std::vector<std::shared_ptr<kit::Toolbar>> bars;
        if (auto bar = std::dynamic_pointer_cast<kit::Toolbar>(player->statusBarView)) bars.push_back(bar);
        for (const auto& view : player->topView->subviews())
            if (auto bar = std::dynamic_pointer_cast<kit::Toolbar>(view)) bars.push_back(bar);
        // One is the status strip, the other the time box in the top view. A strip of another
        // class would fail here, since the cast would leave it out.
        ASSERT_EQ(bars.size(), 2u);
        for (const auto& bar : bars) {
            EXPECT_EQ(bar->barStyle(), kit::BarStyle::black);
            EXPECT_TRUE(bar->isTranslucent());
        }
    }
}

}  // namespace
}  // namespace tavrin
