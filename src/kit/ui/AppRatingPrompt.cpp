/*
 * Counts uses of the app in the standard user defaults and shows a rating alert once the stored
 * dates, count and earlier choices allow it. Both entry points run through countUse, which records
 * the use before it checks the conditions, so the current use counts toward the threshold. The
 * alert's button handler writes the choice under the keys that the next check reads.
 */
#include "kit/ui/AppRatingPrompt.h"

#include "kit/foundation/Clock.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/UIThread.h"

namespace kit {

namespace {
const char* kFirstUse = "kitAppRatingFirstUseDate";
const char* kUses = "kitAppRatingUseCount";
const char* kDeclined = "kitAppRatingDeclined";
const char* kRated = "kitAppRatingRated";
const char* kReminder = "kitAppRatingReminderDate";
const double kDay = 86400;
}  // namespace

AppRatingPrompt& AppRatingPrompt::shared() {
    static AppRatingPrompt p;
    return p;
}

void AppRatingPrompt::appLaunched(bool canPrompt) {
    countUse(canPrompt);
}
void AppRatingPrompt::appEnteredForeground(bool canPrompt) {
    countUse(canPrompt);
}

int AppRatingPrompt::useCount() const {
    return static_cast<int>(UserDefaults::standard()->integerForKey(kUses));
}

void AppRatingPrompt::countUse(bool canPrompt) {
    KIT_UI_ASSERT_MAIN_THREAD();
    auto d = UserDefaults::standard();
    // Written once and then left alone, so the waiting days run from the first counted use and not
    // from the latest one.
    if (d->objectForKey(kFirstUse).isNull()) d->setDouble(wallNow(), kFirstUse);
    d->setInteger(d->integerForKey(kUses) + 1, kUses);
    d->synchronize();
    if (canPrompt && ratingConditionsHaveBeenMet()) showPrompt();
}

bool AppRatingPrompt::ratingConditionsHaveBeenMet() const {
    auto d = UserDefaults::standard();
    // Either answer stops the prompt until reset() removes the flags.
    if (d->boolForKey(kDeclined) || d->boolForKey(kRated)) return false;
    if (alert_ && alert_->isVisible()) return false;
    double now = wallNow();
    if (d->objectForKey(kFirstUse).isNull()) return false;
    // The stored dates are in seconds: with the default of 1 day, 86399 seconds is too early and
    // 86400 passes.
    if (now - d->doubleForKey(kFirstUse) < config_.daysUntilPrompt * kDay) return false;
    if (d->integerForKey(kUses) < config_.usesUntilPrompt) return false;
    // A reminder date exists only after the third button was chosen; without one there is no extra
    // wait.
    if (!d->objectForKey(kReminder).isNull() &&
        now - d->doubleForKey(kReminder) < config_.timeBeforeReminding * kDay)
        return false;
    return true;
}

void AppRatingPrompt::showPrompt() {
    AlertView::Delegate d;
    d.clickedButtonAtIndex = [this](AlertView& a, int index) {
        // Each branch stores the choice before it calls the delegate, so a delegate that reads the
        // defaults already finds it there.
        auto defaults = UserDefaults::standard();
        if (index == a.cancelButtonIndex()) {
            defaults->setBool(true, kDeclined);
            if (delegate_.didDeclineToRate) delegate_.didDeclineToRate();
        } else if (index == a.firstOtherButtonIndex()) {
            defaults->setBool(true, kRated);
            if (delegate_.didOptToRate) delegate_.didOptToRate();
        } else {
            defaults->setDouble(wallNow(), kReminder);
            if (delegate_.didOptToRemindLater) delegate_.didOptToRemindLater();
        }
        defaults->synchronize();
    };
    // Kept in alert_ so that the visibility check can hold back a second alert while this one is
    // up.
    alert_ = std::make_shared<AlertView>(
        "Rate " + config_.appName,
        "If you enjoy using " + config_.appName +
            ", would you mind taking a moment to rate it? Thanks for your support!",
        d, "No, Thanks", std::vector<std::string>{"Rate It Now", "Remind Me Later"});
    alert_->show();
}

void AppRatingPrompt::reset() {
    auto d = UserDefaults::standard();
    for (auto* k : {kFirstUse, kUses, kDeclined, kRated, kReminder}) d->removeObject(k);
    alert_.reset();
}

}  // namespace kit
