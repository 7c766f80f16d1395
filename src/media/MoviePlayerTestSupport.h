#pragma once

// What every movie-player test starts from and goes back to: the default device and user
// defaults, a time zone whose audio is checked, the player's interface files, the player's
// services (Tor's SOCKS port 9150, "uaspoof" 0, the test's privacy-cover hook) and the test's
// media relay. Tests only.

#include <functional>
#include <memory>

namespace tavrin {
class MediaRelay;
}

namespace tavrin::test {

void setUpMoviePlayerTest(std::shared_ptr<MediaRelay> relay, std::function<void()> clearScreen);
// Takes the overlays away and the services and relay back.
void tearDownMoviePlayerTest();

}  // namespace tavrin::test
