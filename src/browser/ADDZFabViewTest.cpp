// The floating button as a control: where it stands, what its pieces are, its pulse and its tap.
#include <gtest/gtest.h>

#include <cmath>

#include "browser/ADDZFabView.h"
#include "kit/device/Device.h"
#include "kit/foundation/Bundle.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/KeyWindowTestSupport.h"
#include "kit/ui/Label.h"
#include "kit/ui/Layer.h"
#include "kit/ui/TestDriver.h"

namespace tavrin {
namespace {

class Listener : public FABButtonDelegate {
  public:
    explicit Listener(bool answers) : answers_(answers) {}
    void fabButtonClickedAtIndex(std::size_t index) override { taps.push_back(index); }
    bool answersFabButtonClickedAtIndex() const override { return answers_; }
    std::vector<std::size_t> taps;

  private:
    bool answers_;
};

class ADDZFabViewTest : public kit::test::KeyWindowTest {
  protected:
    void SetUp() override {
        kit::Bundle::setMainBundlePath(TAVRIN_BUNDLE_DIR);
        KeyWindowTest::SetUp();
        host_ = std::make_shared<kit::View>(kit::Rect{0, 0, 400, 300});
        root->view()->addSubview(host_);
    }
    void TearDown() override {
        KeyWindowTest::TearDown();
        kit::Bundle::resetMainBundle();
        kit::Device::resetToDefaults();
    }
    int countIn(const std::shared_ptr<kit::View>& piece) const {
        int count = 0;
        for (const auto& view : host_->subviews()) count += view == piece;
        return count;
    }
    std::shared_ptr<kit::View> host_;
};

TEST_F(ADDZFabViewTest, TheRectangleFollowsIdiomAndDirectionsAndStaysWhereAddToViewPutIt) {
    struct Case {
        kit::UserInterfaceIdiom idiom;
        unsigned vertical, horizontal;
        kit::Rect frame;  // in a 400 x 300 host
        double radius;
        const char* image;
    };
    const Case cases[] = {
        {kit::UserInterfaceIdiom::pad, 1, 1, {30, 30, 75, 75}, 37, "tap_ipad.png"},
        {kit::UserInterfaceIdiom::pad, 2, 2, {400 - 75 - 30, 300 - 75 - 30, 75, 75}, 37,
         "tap_ipad.png"},
        {kit::UserInterfaceIdiom::phone, 1, 1, {30, 30, 50, 50}, 25, "tap.png"},
        {kit::UserInterfaceIdiom::phone, 2, 1, {30, 300 - 50 - 30, 50, 50}, 25, "tap.png"},
        {kit::UserInterfaceIdiom::phone, 1, 2, {400 - 50 - 30, 30, 50, 50}, 25, "tap.png"},
        {kit::UserInterfaceIdiom::phone, 0, 3, {0, 0, 50, 50}, 25, "tap.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.vertical) + "," + std::to_string(c.horizontal));
        kit::Device::setUserInterfaceIdiom(c.idiom);
        host_->setFrame({0, 0, 400, 300});
        auto fab = ADDZFabView::init();
        EXPECT_EQ(fab->verticalDirection(), 2u);
        EXPECT_EQ(fab->horizontalDirection(), 2u);
        EXPECT_FALSE(fab->isFAButtonOpen());
        fab->setFABVerticalDirection(c.vertical, c.horizontal);
        fab->addToView(host_);
        EXPECT_TRUE(fab->isFAButtonOpen());
        const auto& disc = fab->scrimView();
        const auto& picture = fab->fabCenterImageView();
        EXPECT_EQ(disc->frame(), c.frame);
        EXPECT_EQ(picture->frame(), c.frame);
        EXPECT_EQ(fab->zeroFrame(), c.frame);
        // the disc first, the picture above it
        ASSERT_GE(host_->subviews().size(), 2u);
        EXPECT_EQ(host_->subviews()[host_->subviews().size() - 2], disc);
        EXPECT_EQ(host_->subviews().back(), picture);
        EXPECT_EQ(disc->backgroundColor(), kit::Color::white(1.0, 0.7));
        EXPECT_EQ(disc->layer().cornerRadius(), c.radius);
        EXPECT_TRUE(disc->clipsToBounds());
        EXPECT_EQ(picture->layer().cornerRadius(), c.radius);
        EXPECT_TRUE(picture->clipsToBounds());
        EXPECT_TRUE(picture->isUserInteractionEnabled());
        ASSERT_TRUE(picture->image());
        EXPECT_EQ(picture->image(), kit::Image::named(c.image));
        EXPECT_EQ(picture->image()->size(), (kit::Size{c.frame.width(), c.frame.height()}));
        // a later change of the host's size moves neither piece
        host_->setFrame({0, 0, 700, 900});
        EXPECT_EQ(disc->frame(), c.frame);
        EXPECT_EQ(picture->frame(), c.frame);
        fab->removeFromView();
        EXPECT_EQ(countIn(disc) + countIn(picture), 0);
    }
}

TEST_F(ADDZFabViewTest, AddingTwiceLeavesOnePieceEachAndThePulseRunsOnceUnderItsKey) {
    auto fab = ADDZFabView::init();
    fab->addToView(host_);
    fab->addToView(host_);
    EXPECT_EQ(countIn(fab->scrimView()), 1);
    EXPECT_EQ(countIn(fab->fabCenterImageView()), 1);

    fab->animateButton();
    fab->animateButton();
    const auto& layer = fab->fabCenterImageView()->layer();
    EXPECT_EQ(layer.animationKeys(), std::vector<std::string>{"fadeInOut"});
    const auto pulse = layer.animationForKey("fadeInOut");
    ASSERT_TRUE(pulse);
    EXPECT_EQ(pulse->keyPath, "opacity");
    EXPECT_EQ(pulse->fromValue, 0.2);
    EXPECT_EQ(pulse->toValue, 1.0);
    EXPECT_EQ(pulse->duration, 1.0);
    EXPECT_TRUE(pulse->autoreverses);
    EXPECT_TRUE(std::isinf(pulse->repeatCount));
    EXPECT_EQ(pulse->timingFunction, "easeIn");

    fab->removeFromView();
    EXPECT_FALSE(fab->isFAButtonOpen());
    EXPECT_TRUE(layer.animationKeys().empty());
    EXPECT_EQ(countIn(fab->scrimView()) + countIn(fab->fabCenterImageView()), 0);
}

TEST_F(ADDZFabViewTest, ATapReportsIndexZeroToADelegateThatAnswersAndNothingOtherwise) {
    struct Case {
        bool answers;
        std::size_t entries;
        std::vector<std::size_t> taps;
    };
    const Case cases[] = {{true, 0, {0}}, {true, 3, {0}}, {false, 3, {}}};
    for (const auto& c : cases) {
        auto fab = ADDZFabView::init();
        std::vector<std::shared_ptr<ADDZFABButton>> entries;
        for (std::size_t i = 0; i < c.entries; ++i) {
            entries.push_back(ADDZFABButton::initWithTitle("Entry " + std::to_string(i), "x"));
        }
        fab->setFABButtons(entries);
        for (std::size_t i = 0; i < c.entries; ++i) EXPECT_EQ(fab->fabButtons()[i]->index(), i);
        auto listener = std::make_shared<Listener>(c.answers);
        fab->setDelegate(listener);
        fab->setFABVerticalDirection(1, 1);
        fab->addToView(host_);
        ASSERT_TRUE(kit::test::tap(fab->fabCenterImageView()));
        EXPECT_EQ(listener->taps, c.taps);
        fab->removeFromView();
    }
}

TEST_F(ADDZFabViewTest, AnEntryHoldsItsTitleAndPicture) {
    auto entry = ADDZFABButton::initWithTitle("Cached Stream", "x");
    EXPECT_EQ(entry->frame(), kit::Rect{});
    EXPECT_EQ(entry->textLabel()->text(), "Cached Stream");
    EXPECT_EQ(entry->imageView()->image(), kit::Image::named("x"));
    ASSERT_TRUE(entry->imageView()->image());
    ASSERT_EQ(entry->subviews().size(), 2u);
    EXPECT_EQ(entry->subviews()[0], entry->textLabel());
    EXPECT_EQ(entry->subviews()[1], entry->imageView());
}

TEST_F(ADDZFabViewTest, RemovingANeverAddedButtonChangesOnlyTheFlag) {
    auto fab = ADDZFabView::init();
    fab->showFAB();
    const std::size_t before = host_->subviews().size();
    fab->removeFromView();
    EXPECT_FALSE(fab->isFAButtonOpen());
    EXPECT_EQ(host_->subviews().size(), before);
    EXPECT_FALSE(fab->fabCenterImageView()->superview());
    EXPECT_FALSE(fab->parentView());
    fab->showFAB();
    EXPECT_TRUE(fab->isFAButtonOpen());
    fab->hideFAB();
    EXPECT_FALSE(fab->isFAButtonOpen());
}

}  // namespace
}  // namespace tavrin
