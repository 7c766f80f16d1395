#pragma once
// Animations, headless: the block's changes are applied at once and the
// completion runs after the duration on the main run loop's clock (the manual
// clock in tests), with `finished` true. A duration of 0 still completes on a
// later turn, never inside the call. Every animation is recorded (kind,
// duration, options, delay) so that tests and the driver can see what ran.
//
// Main thread only.

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kit {

class View;

// Option bits of the platform's animations (only those the app uses are named).
struct AnimationOptions {
    static constexpr unsigned none = 0;
    static constexpr unsigned allowUserInteraction = 1u << 1;
    static constexpr unsigned beginFromCurrentState = 1u << 2;
    static constexpr unsigned allowAnimatedContent = 1u << 7;  // 128
    static constexpr unsigned curveEaseInOut = 0;
    static constexpr unsigned curveEaseIn = 1u << 16;
    static constexpr unsigned curveEaseOut = 2u << 16;
    static constexpr unsigned curveLinear = 3u << 16;
    static constexpr unsigned transitionFlipFromLeft = 1u << 20;
    static constexpr unsigned transitionFlipFromRight = 2u << 20;
    static constexpr unsigned transitionCrossDissolve = 5u << 20;
};

class Animation {
  public:
    using Block = std::function<void()>;
    using Completion = std::function<void(bool finished)>;

    // One recorded animation.
    struct Record {
        std::string kind;  // "animate", "transition", "controllerTransition"
        double duration = 0;
        double delay = 0;
        unsigned options = 0;
    };

    // Applies `animations` now and schedules `completion` after delay + duration.
    static void animate(double duration, const Block& animations, Completion completion = {},
                        unsigned options = AnimationOptions::none, double delay = 0);
    // A transition of `view`'s content: the same rule as animate.
    static void transition(const std::shared_ptr<View>& view, double duration, unsigned options,
                           const Block& animations, Completion completion = {});
    // Schedules `completion` after `seconds` and records the animation; the
    // building block of the others (controller transitions use it).
    static void complete(const std::string& kind, double seconds, unsigned options,
                         Completion completion);
    // Runs `block` with animations off: completions still come on a later turn.
    static void performWithoutAnimation(const Block& block);
    // The animations run so far (for tests and the driver), oldest first.
    static const std::vector<Record>& recorded();
    static void clearRecorded();
    // True while animation blocks are being applied.
    static bool isAnimating();
    // How many completions are still pending.
    static int pendingCompletions();
};

}  // namespace kit
