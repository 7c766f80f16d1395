#include "media/MovieViewNibs.h"

#include <gtest/gtest.h>

#include "kit/device/Device.h"
#include "kit/ui/Toolbar.h"
#include "media/MVLCMovieViewController.h"
#include "media/MediaRelay.h"
#include "media/MoviePlayerTestSupport.h"

namespace tavrin {
namespace {

class MovieViewNibsTest : public ::testing::Test {
  protected:
    void SetUp() override { test::setUpMoviePlayerTest(std::make_shared<MediaRelay>(), [] {}); }
    void TearDown() override { test::tearDownMoviePlayerTest(); }
};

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
        ASSERT_EQ(bars.size(), 2u);
        for (const auto& bar : bars) {
            EXPECT_EQ(bar->barStyle(), kit::BarStyle::black);
            EXPECT_TRUE(bar->isTranslucent());
        }
    }
}

}  // namespace
}  // namespace tavrin
