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

// Named animations: will-start on the next turn, did-stop after the default duration; a later
// one that changes a view an earlier one changed makes it stop at once, unfinished, and leaves
// the animations of other views alone.
TEST(Animation, NamedAnimationsTellTheirDelegateAndGiveWayToLaterOnesOfTheSameView) {
    test::ManualClockScope clock;
    Animation::clearRecorded();
    std::vector<std::string> log;
    std::vector<void*> contexts;
    AnimationDelegate delegate;
    delegate.willStart = [&](const std::string& name, void* context) {
        log.push_back("start " + name);
        contexts.push_back(context);
    };
    delegate.didStop = [&](const std::string& name, bool finished, void* context) {
        log.push_back("stop " + name + (finished ? " finished" : " unfinished"));
        contexts.push_back(context);
    };
    auto hud = std::make_shared<View>(Rect{0, 0, 10, 10});
    auto other = std::make_shared<View>(Rect{0, 0, 10, 10});
    int context = 0;

    Animation::beginAnimations("out", &context);
    hud->setAlpha(0);
    EXPECT_TRUE(Animation::isAnimating());
    Animation::setAnimationDelegate(delegate);
    Animation::commitAnimations();
    EXPECT_FALSE(Animation::isAnimating());
    EXPECT_EQ(hud->alpha(), 0) << "the change is there at once";
    EXPECT_TRUE(log.empty()) << "the delegate is never called inside the commit";
    clock.advance(0);
    EXPECT_EQ(log, std::vector<std::string>{"start out"});
    clock.advance(Animation::kDefaultDuration - 0.01);
    EXPECT_EQ(log.size(), 1u);
    clock.advance(0.01);
    EXPECT_EQ(log.back(), "stop out finished");
    EXPECT_EQ(contexts, (std::vector<void*>{&context, &context}));
    ASSERT_FALSE(Animation::recorded().empty());
    EXPECT_EQ(Animation::recorded().back().kind, "named");
    EXPECT_EQ(Animation::recorded().back().name, "out");
    EXPECT_EQ(Animation::recorded().back().duration, Animation::kDefaultDuration);

    log.clear();
    Animation::beginAnimations("fade", nullptr);
    Animation::setAnimationDelegate(delegate);
    Animation::setAnimationDuration(1);
    other->setAlpha(0.5);
    Animation::commitAnimations();
    Animation::beginAnimations("out", nullptr);
    Animation::setAnimationDelegate(delegate);
    hud->setAlpha(0);
    Animation::commitAnimations();
    Animation::beginAnimations("in", nullptr);
    Animation::setAnimationDelegate(delegate);
    hud->setAlpha(1);
    Animation::commitAnimations();
    clock.advance(0);
    EXPECT_EQ(log, (std::vector<std::string>{"start fade", "start out", "stop out unfinished",
                                             "start in"}));
    clock.advance(Animation::kDefaultDuration);
    EXPECT_EQ(log.back(), "stop in finished");
    EXPECT_EQ(log.size(), 5u) << "the stopped animation does not stop again";
    clock.advance(1);
    EXPECT_EQ(log.back(), "stop fade finished");
    EXPECT_EQ(Animation::pendingCompletions(), 0);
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
