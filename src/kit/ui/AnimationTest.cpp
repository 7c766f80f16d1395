#include "kit/ui/Animation.h"

#include <gtest/gtest.h>

#include "kit/foundation/TestDrain.h"
#include "kit/ui/View.h"

namespace kit {
namespace {

TEST(Animation, ChangesApplyAtOnceAndCompletionsFollowTheClockInDueOrder) {
    test::ManualClockScope clock;
    Animation::clearRecorded();
    std::vector<std::string> log;
    auto view = std::make_shared<View>(Rect{0, 0, 10, 10});
    Animation::animate(
        0.5, [&] { view->setAlpha(0); },
        [&](bool finished) { log.push_back(finished ? "slow finished" : "slow"); });
    EXPECT_EQ(view->alpha(), 0) << "the change is there at once";
    Animation::animate(
        0.2,
        [&] {
            view->setFrame({5, 5, 10, 10});
        },
        [&](bool) { log.push_back("fast"); }, AnimationOptions::allowUserInteraction, 0.1);
    Animation::transition(view, 0, AnimationOptions::allowAnimatedContent, {},
                          [&](bool) { log.push_back("instant"); });
    EXPECT_TRUE(log.empty()) << "no completion runs inside the call";
    EXPECT_EQ(Animation::pendingCompletions(), 3);

    clock.advance(0);
    EXPECT_EQ(log, std::vector<std::string>{"instant"});
    clock.advance(0.29);
    EXPECT_EQ(log.size(), 1u);
    clock.advance(0.01);  // delay 0.1 + duration 0.2
    EXPECT_EQ(log.back(), "fast");
    clock.advance(0.2);
    EXPECT_EQ(log.back(), "slow finished");
    EXPECT_EQ(Animation::pendingCompletions(), 0);

    auto& r = Animation::recorded();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].kind, "animate");
    EXPECT_EQ(r[0].duration, 0.5);
    EXPECT_EQ(r[1].delay, 0.1);
    EXPECT_EQ(r[1].options, AnimationOptions::allowUserInteraction);
    EXPECT_EQ(r[2].kind, "transition");
    EXPECT_EQ(r[2].options, 128u);
}

TEST(Animation, WithoutAnimationCompletesOnTheNextTurn) {
    test::ManualClockScope clock;
    bool done = false;
    Animation::performWithoutAnimation(
        [&] { Animation::animate(5, {}, [&](bool) { done = true; }); });
    EXPECT_FALSE(done);
    clock.advance(0);
    EXPECT_TRUE(done);
}

}  // namespace
}  // namespace kit
