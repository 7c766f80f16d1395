#pragma once

// The surface a `VLCMediaPlayer` draws into: libVLC renders each picture into memory (32-bit RGB)
// and this view draws the latest one, scaled to fit its bounds with the picture's own proportions
// kept (black around it), so a shot of the screen shows the movie. The frame arrives from libVLC's
// video thread (`takeFrame`); drawing happens on the main thread.

#include <cstdint>
#include <mutex>
#include <vector>

#include "kit/ui/View.h"

namespace kit {

class VLCVideoView : public View {
  public:
    VLCVideoView();
    std::string className() const override { return "VLCVideoView"; }

    // A new picture of `width` x `height` pixels, rows `pitch` bytes apart (any thread).
    void takeFrame(const std::uint8_t* pixels, unsigned width, unsigned height, unsigned pitch);
    // Whether a picture arrived.
    bool hasFrame() const;
    // The size of the latest picture.
    std::pair<unsigned, unsigned> frameSize() const;

    void drawRect(GraphicsContext& context, const Rect& rect) override;

  private:
    mutable std::mutex mutex_;
    std::vector<std::uint8_t> pixels_;
    unsigned width_ = 0;
    unsigned height_ = 0;
    unsigned pitch_ = 0;
    bool redrawPosted_ = false;
};

}  // namespace kit
