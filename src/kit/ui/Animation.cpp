#include "kit/ui/Animation.h"

#include <algorithm>
#include <cstdint>

#include "kit/foundation/RunLoop.h"
#include "kit/ui/UIThread.h"
#include "kit/ui/View.h"

namespace kit {

namespace {
// A named animation, from its begin until it stops. The views are identities only, never used.
struct Named {
    std::uint64_t id = 0;
    std::string name;
    void* context = nullptr;
    AnimationDelegate delegate;
    double duration = Animation::kDefaultDuration;
    std::vector<const View*> views;
};

struct State {
    std::vector<Animation::Record> recorded;
    int depth = 0;
    int pending = 0;
    int disabled = 0;
    std::vector<Named> begun;    // innermost last
    std::vector<Named> running;  // committed, not yet stopped
    std::uint64_t lastId = 0;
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
    s.recorded.push_back({kind, seconds, 0, options, {}});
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

void Animation::beginAnimations(const std::string& name, void* context) {
    KIT_UI_ASSERT_MAIN_THREAD();
    auto& s = state();
    Named n;
    n.id = ++s.lastId;
    n.name = name;
    n.context = context;
    s.begun.push_back(std::move(n));
    ++s.depth;
}

void Animation::setAnimationDelegate(AnimationDelegate delegate) {
    auto& s = state();
    if (!s.begun.empty()) s.begun.back().delegate = std::move(delegate);
}

void Animation::setAnimationDuration(double seconds) {
    auto& s = state();
    if (!s.begun.empty()) s.begun.back().duration = seconds < 0 ? 0 : seconds;
}

void Animation::noteAlphaChange(const View* view) {
    auto& s = state();
    if (s.begun.empty()) return;
    auto& views = s.begun.back().views;
    if (std::find(views.begin(), views.end(), view) == views.end()) views.push_back(view);
}

namespace {
// Takes the running animation `id` out and tells its delegate it stopped; nothing when it
// stopped already.
void stopNamed(std::uint64_t id, bool finished) {
    auto& running = state().running;
    auto it = std::find_if(running.begin(), running.end(),
                           [id](const Named& n) { return n.id == id; });
    if (it == running.end()) return;
    Named n = std::move(*it);
    running.erase(it);
    if (n.delegate.didStop) n.delegate.didStop(n.name, finished, n.context);
}
}  // namespace

void Animation::commitAnimations() {
    KIT_UI_ASSERT_MAIN_THREAD();
    auto& s = state();
    if (s.begun.empty()) return;
    Named n = std::move(s.begun.back());
    s.begun.pop_back();
    --s.depth;
    // Running animations of the same views give way: they stop unfinished on the next turn,
    // before this one starts.
    for (const auto& r : s.running) {
        bool shared = std::any_of(r.views.begin(), r.views.end(), [&](const View* v) {
            return std::find(n.views.begin(), n.views.end(), v) != n.views.end();
        });
        if (shared) RunLoop::main()->performAfter(nullptr, 0, [id = r.id] { stopNamed(id, false); });
    }
    const std::uint64_t id = n.id;
    RunLoop::main()->performAfter(nullptr, 0, [id] {
        for (const auto& r : state().running) {
            if (r.id != id) continue;
            // Copies: the delegate may begin and commit another animation.
            auto willStart = r.delegate.willStart;
            auto name = r.name;
            auto* context = r.context;
            if (willStart) willStart(name, context);
            return;
        }
    });
    const double duration = n.duration;
    const std::string name = n.name;
    s.running.push_back(std::move(n));
    complete("named", duration, 0, [id](bool finished) { stopNamed(id, finished); });
    s.recorded.back().name = name;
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
