// The movie player's small views: the status label's display time on the run loop's clock and
// the progress marker's path through a recording context.
#include <gtest/gtest.h>

#include "kit/device/Device.h"
#include "kit/foundation/TestDrain.h"
#include "kit/ui/GraphicsContext.h"
#include "kit/ui/Image.h"
#include "media/VLCFrostedGlasView.h"
#include "media/VLCMenuButton.h"
#include "media/VLCScrubbingSlider.h"
#include "media/VLCSlider.h"
#include "media/VLCLinearProgressIndicator.h"
#include "media/VLCStatusLabel.h"

namespace tavrin {
namespace {

TEST(VLCStatusLabelTest, ASecondMessageShowsAtOnceAndHidesItsOwnDisplayTimeLater) {
    kit::test::ManualClockScope clock;
    auto parent = std::make_shared<kit::View>(kit::Rect{0, 0, 320, 100});
    auto label = std::make_shared<VLCStatusLabel>(kit::Rect{0, 40, 10, 20});
    label->setHidden(true);
    parent->addSubview(label);

    label->showStatusMessage("Speed 1.50x");
    EXPECT_EQ(label->text(), "Speed 1.50x");
    EXPECT_FALSE(label->isHidden());
    EXPECT_EQ(label->frame().y(), 40);
    EXPECT_EQ(label->frame().height(), 20);
    EXPECT_DOUBLE_EQ(label->frame().x() + label->frame().width() / 2, 160);
    clock.advance(VLCStatusLabel::kFadeDuration);
    EXPECT_EQ(label->alpha(), 1);

    clock.advance(1.0);
    label->showStatusMessage("Speed 2.00x, a longer one");
    EXPECT_EQ(label->text(), "Speed 2.00x, a longer one");
    EXPECT_FALSE(label->isHidden());
    EXPECT_EQ(label->alpha(), 1);
    EXPECT_DOUBLE_EQ(label->frame().x() + label->frame().width() / 2, 160);

    // Past the first message's time: still showing, no fade has begun.
    clock.advance(VLCStatusLabel::kDisplayTime - 0.1);
    EXPECT_FALSE(label->isHidden());
    EXPECT_EQ(label->alpha(), 1);

    clock.advance(0.1);
    EXPECT_EQ(label->alpha(), 0);
    EXPECT_FALSE(label->isHidden());
    clock.advance(VLCStatusLabel::kFadeDuration);
    EXPECT_TRUE(label->isHidden());

    // A message after it hid fades in again.
    label->showStatusMessage("Again");
    EXPECT_FALSE(label->isHidden());
}

TEST(VLCStatusLabelTest, TheBackgroundIsARoundedDarkShapeUnderTheText) {
    auto label = std::make_shared<VLCStatusLabel>(kit::Rect{0, 0, 100, 20});
    label->setText("x");
    auto context = kit::GraphicsContext::makeRecording({100, 20});
    label->drawRect(*context, label->bounds());
    auto arcs = context->operationsNamed("arc");
    ASSERT_EQ(arcs.size(), 2u);
    EXPECT_EQ(arcs[0].values[2], 10);
    auto fills = context->operationsNamed("fillPath");
    ASSERT_FALSE(fills.empty());
    EXPECT_EQ(*fills[0].color, kit::Color::white(0.2, 0.7));
}

TEST(VLCLinearProgressIndicatorTest, TheMarkersTipSitsAtTheProgress) {
    struct Case {
        double progress;
        double tipX;
    };
    const double h = 20;
    for (const Case& c : {Case{0, -h / 2}, Case{0.5, 100 - h / 2}, Case{1, 200 - h / 2}}) {
        SCOPED_TRACE(c.progress);
        VLCLinearProgressIndicator marker(kit::Rect{0, 0, 200, h});
        marker.setProgress(c.progress);
        EXPECT_EQ(marker.progress(), c.progress);
        auto context = kit::GraphicsContext::makeRecording({200, h});
        marker.drawRect(*context, marker.bounds());
        auto moves = context->operationsNamed("moveTo");
        auto lines = context->operationsNamed("lineTo");
        ASSERT_EQ(moves.size(), 2u);
        ASSERT_EQ(lines.size(), 4u);
        const double x = c.tipX + h / 2;
        EXPECT_EQ(moves[0].values, (std::vector<double>{x - h + 3, 2}));
        EXPECT_EQ(lines[0].values, (std::vector<double>{c.tipX, h - 5}));
        EXPECT_EQ(lines[1].values, (std::vector<double>{x - 3, 2}));
        EXPECT_EQ(context->operationsNamed("lineWidth").back().values, std::vector<double>{6});
        const kit::Color orange = kit::Color::rgba(0.792, 0.408, 0, 0.9);
        EXPECT_EQ(*context->operationsNamed("strokePath").at(0).color, orange);
        EXPECT_EQ(*context->operationsNamed("fillPath").at(0).color, orange);
    }
}

class VLCThemedViewsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        kit::Image::setResourceDirectory(std::string(TAVRIN_SOURCE_DIR) + "/resources");
    }
    void TearDown() override {
        kit::Image::setResourceDirectory(std::nullopt);
        kit::Device::resetToDefaults();
    }
};

TEST_F(VLCThemedViewsTest, SlidersTakeTheThemeOfTheSystemVersion) {
    using kit::ControlState;
    using kit::Image;
    for (const std::string version : {"6.1", "7.1", "8.4"}) {
        SCOPED_TRACE(version);
        kit::Device::setSystemVersion(version);
        const bool modern = version != "6.1";
        VLCSlider slider(kit::Rect{0, 0, 200, 30});
        VLCScrubbingSlider scrubber(kit::Rect{0, 0, 200, 30});
        slider.awakeFromNib();
        scrubber.awakeFromNib();
        const kit::Slider plain(kit::Rect{0, 0, 200, 30});
        for (kit::Slider* s : {static_cast<kit::Slider*>(&slider), static_cast<kit::Slider*>(&scrubber)}) {
            SCOPED_TRACE(s->className());
            EXPECT_EQ(s->thumbImageForState(ControlState::normal),
                      Image::named(modern ? "modernSliderKnob" : "ballSlider"));
            EXPECT_EQ(s->minimumValueImage(), modern ? nullptr : Image::named("sliderminiValue"));
            EXPECT_EQ(s->maximumValueImage(), modern ? nullptr : Image::named("slidermaxValue"));
            EXPECT_EQ(s->minimumTrackImageForState(ControlState::normal),
                      modern ? nullptr : Image::named("sliderminimumTrack"));
            EXPECT_EQ(s->maximumTrackImageForState(ControlState::normal),
                      modern ? nullptr : Image::named("slidermaximumTrack"));
            const kit::Rect track = s->trackRectForBounds(s->bounds());
            if (modern) {
                EXPECT_EQ(track, plain.trackRectForBounds(plain.bounds()));
            } else {
                EXPECT_EQ(track, (kit::Rect{5, 7, 190, plain.trackRectForBounds(plain.bounds()).height()}));
            }
        }
        EXPECT_EQ(scrubber.thumbImageForState(ControlState::highlighted),
                  Image::named(modern ? "modernSliderKnob" : "knobSlider"));
        EXPECT_EQ(slider.thumbImageForState(ControlState::highlighted),
                  slider.thumbImageForState(ControlState::normal));
    }
}

TEST_F(VLCThemedViewsTest, TheFrostedPanelAndTheMenuButton) {
    for (const std::string version : {"6.1", "8.4"}) {
        SCOPED_TRACE(version);
        kit::Device::setSystemVersion(version);
        auto panel = std::make_shared<VLCFrostedGlasView>(kit::Rect{0, 0, 300, 80});
        auto content = std::make_shared<kit::View>(kit::Rect{0, 0, 10, 10});
        panel->addSubview(content);
        EXPECT_TRUE(panel->clipsToBounds());
        panel->awakeFromNib();
        panel->awakeFromNib();
        ASSERT_EQ(panel->subviews().size(), 2u);
        std::shared_ptr<kit::View> background =
            version == "6.1" ? std::shared_ptr<kit::View>(panel->imageview())
                             : std::shared_ptr<kit::View>(panel->toolbar());
        ASSERT_TRUE(background);
        EXPECT_EQ(panel->subviews().front(), background);
        if (version == "6.1") {
            EXPECT_EQ(panel->imageview()->image(), kit::Image::named("playbackControllerBg"));
        } else {
            EXPECT_EQ(panel->toolbar()->barStyle(), kit::BarStyle::defaultStyle);
        }
        panel->setFrame({0, 0, 400, 90});
        panel->layoutSubviews();
        EXPECT_EQ(background->frame(), (kit::Rect{0, 0, 400, 90}));
    }
    VLCMenuButton button(kit::Rect{0, 0, 80, 30});
    auto background = button.backgroundImageForState(kit::ControlState::normal);
    ASSERT_TRUE(background);
    EXPECT_EQ(background->capInsets(), (kit::EdgeInsets{5, 5, 5, 5}));
}

}  // namespace
}  // namespace tavrin
