/*
 * Puts the process-wide state the movie player depends on into a known condition before a test and
 * takes it back afterwards. The two functions belong in pairs, since the services, relay and zone
 * name set by the first stay in place until the second clears them.
 */
#include "media/MoviePlayerTestSupport.h"

#include "kit/device/Device.h"
#include "kit/foundation/SystemTimeZone.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/ui/KeyWindowTestSupport.h"
#include "media/MVLCMovieViewController.h"
#include "media/MediaRelay.h"
#include "media/MovieViewNibs.h"

namespace tavrin::test {

void setUpMoviePlayerTest(std::shared_ptr<MediaRelay> relay, std::function<void()> clearScreen) {
    kit::Device::resetToDefaults();
    kit::UserDefaults::resetStandardUserDefaults();
    // A fixed zone outside the codec check's exception, so the check runs wherever the tests do.
    kit::SystemTimeZone::setNameForTesting("Europe/Berlin");
    registerMovieViewNibs();
    MVLCMovieViewController::setServices({[] { return 9150; }, [] { return std::int64_t(0); },
                                          std::move(clearScreen)});
    MVLCMovieViewController::setRelay(std::move(relay));
}

void tearDownMoviePlayerTest() {
    kit::test::clearOverlays();
    // Drops the controller's reference to the test's relay, so it does not carry over into the
    // next test.
    MVLCMovieViewController::setRelay(nullptr);
    MVLCMovieViewController::setServices({});
    kit::SystemTimeZone::setNameForTesting(std::nullopt);
}

}  // namespace tavrin::test
