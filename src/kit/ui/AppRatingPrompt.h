#pragma once
// kit::AppRatingPrompt: the stand-in for the app-store rating prompt. It
// counts the app's uses (launches and returns to the foreground) and, once
// the app has been in use for the configured days and uses, asks the user
// with an alert: rate, remind me later, or no thanks. It never opens
// anything by itself: choosing to rate only tells the delegate (and
// remembers it). Its counters live in the standard user defaults; days are
// measured on the kit clock's wall time. Main thread only.

#include <functional>
#include <memory>
#include <string>

namespace kit {

class AlertView;

class AppRatingPrompt {
  public:
    struct Delegate {
        std::function<void()> didDeclineToRate;
        std::function<void()> didOptToRate;
        std::function<void()> didOptToRemindLater;
    };
    struct Configuration {
        std::string appId;
        std::string appName = "this app";
        double daysUntilPrompt = 1;
        int usesUntilPrompt = 5;
        double timeBeforeReminding = 2;  // days
    };

    static AppRatingPrompt& shared();

    void configure(Configuration c) { config_ = std::move(c); }
    const Configuration& configuration() const { return config_; }
    void setDelegate(Delegate d) { delegate_ = std::move(d); }

    // A launch: counts a use and, when `canPromptForRating`, prompts if due.
    void appLaunched(bool canPromptForRating);
    // A return to the foreground: the same.
    void appEnteredForeground(bool canPromptForRating);
    // True when the conditions for prompting hold now.
    bool ratingConditionsHaveBeenMet() const;
    int useCount() const;
    // The alert on screen, if any.
    std::shared_ptr<AlertView> prompt() const { return alert_; }
    // Forgets the counters and choices (tests).
    void reset();

  private:
    AppRatingPrompt() = default;
    void countUse(bool canPrompt);
    void showPrompt();

    Configuration config_;
    Delegate delegate_;
    std::shared_ptr<AlertView> alert_;
};

}  // namespace kit
