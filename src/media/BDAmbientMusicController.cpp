#include "media/BDAmbientMusicController.h"

#include <cstdio>

namespace tavrin {

std::shared_ptr<BDAmbientMusicController> BDAmbientMusicController::sharedAmbientMusicController() {
    static const auto controller = std::make_shared<BDAmbientMusicController>();
    return controller;
}

void BDAmbientMusicController::setVolume(double volume) {
    volume_ = volume;
    char text[32];
    std::snprintf(text, sizeof(text), "setVolume %g", volume);
    calls_.emplace_back(text);
}

void BDAmbientMusicController::play() {
    active_ = true;
    calls_.emplace_back("play");
}

void BDAmbientMusicController::stop() {
    active_ = false;
    calls_.emplace_back("stop");
}

void BDAmbientMusicController::reset() {
    volume_ = 1;
    active_ = false;
    calls_.clear();
}

}  // namespace tavrin
