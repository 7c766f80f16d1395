#include "kit/ui/Animation.h"

#include "kit/foundation/RunLoop.h"
#include "kit/ui/UIThread.h"
#include "kit/ui/View.h"

namespace kit {

namespace {
struct State {
    std::vector<Animation::Record> recorded;
    int depth = 0;
    int pending = 0;
    int disabled = 0;
};
State& state() {
    static State s;
    return s;
}
}  // namespace

void Animation::complete(const std::string& kind, double seconds, unsigned options,
                         Completion completion) {
    KIT_UI_ASSERT_MAIN_THREAD();
    auto& s = state();
    if (s.disabled) seconds = 0;
    s.recorded.push_back({kind, seconds, 0, options});
    ++s.pending;
    RunLoop::main()->performAfter(nullptr, seconds < 0 ? 0 : seconds,
                                  [completion = std::move(completion)] {
                                      --state().pending;
                                      if (completion) completion(true);
                                  });
}

void Animation::animate(double duration, const Block& animations, Completion completion,
                        unsigned options, double delay) {
    KIT_UI_ASSERT_MAIN_THREAD();
    auto& s = state();
    ++s.depth;
    if (animations) animations();
    --s.depth;
    complete("animate", delay + duration, options, std::move(completion));
    s.recorded.back().duration = s.disabled ? 0 : duration;
    s.recorded.back().delay = delay;
}

void Animation::transition(const std::shared_ptr<View>& view, double duration, unsigned options,
                           const Block& animations, Completion completion) {
    KIT_UI_ASSERT_MAIN_THREAD();
    auto& s = state();
    ++s.depth;
    if (animations) animations();
    --s.depth;
    if (view) view->setNeedsDisplay();
    complete("transition", duration, options, std::move(completion));
}

void Animation::performWithoutAnimation(const Block& block) {
    auto& s = state();
    ++s.disabled;
    if (block) block();
    --s.disabled;
}

const std::vector<Animation::Record>& Animation::recorded() {
    return state().recorded;
}
void Animation::clearRecorded() {
    state().recorded.clear();
}
bool Animation::isAnimating() {
    return state().depth > 0;
}
int Animation::pendingCompletions() {
    return state().pending;
}

}  // namespace kit
