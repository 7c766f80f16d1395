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

// The delegate of a named animation; an empty member is not called.
struct AnimationDelegate {
    std::function<void(const std::string& name, void* context)> willStart;
    std::function<void(const std::string& name, bool finished, void* context)> didStop;
};

class Animation {
  public:
    // The duration of a named animation whose duration was not set.
    static constexpr double kDefaultDuration = 0.2;

    using Block = std::function<void()>;
    using Completion = std::function<void(bool finished)>;

    // One recorded animation.
    struct Record {
        std::string kind;  // "animate", "transition", "named", "present", ...
        double duration = 0;
        double delay = 0;
        unsigned options = 0;
        std::string name;  // a named animation's name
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
    // Begins a named animation: changes until the commit belong to it. Begins may nest; each
    // commit closes the innermost.
    static void beginAnimations(const std::string& name, void* context = nullptr);
    // The delegate and the duration of the innermost begun animation.
    static void setAnimationDelegate(AnimationDelegate delegate);
    static void setAnimationDuration(double seconds);
    // Starts the innermost begun animation.
    static void commitAnimations();
    // A view's alpha changed (View calls it): a begun animation takes the view. At its commit,
    // a running named animation that changed one of the same views stops, unfinished.
    static void noteAlphaChange(const View* view);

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
