#include "kit/media/VLCVideoView.h"

#include <cairo.h>

#include <algorithm>
#include <cstring>

#include "kit/foundation/RunLoop.h"
#include "kit/ui/Color.h"
#include "kit/ui/GraphicsContext.h"

namespace kit {

VLCVideoView::VLCVideoView() {
    setBackgroundColor(Color::blackColor());
    setAutoresizingMask(Autoresizing::flexibleWidth | Autoresizing::flexibleHeight);
}

void VLCVideoView::takeFrame(const std::uint8_t* pixels, unsigned width, unsigned height,
                             unsigned pitch) {
    bool post = false;
    {
        std::lock_guard lock(mutex_);
        pixels_.assign(pixels, pixels + std::size_t(pitch) * height);
        width_ = width;
        height_ = height;
        pitch_ = pitch;
        post = !redrawPosted_;
        redrawPosted_ = true;
    }
    if (!post) return;
    std::weak_ptr<VLCVideoView> weak = std::static_pointer_cast<VLCVideoView>(weak_from_this().lock());
    RunLoop::main()->perform([weak] {
        auto view = weak.lock();
        if (!view) return;
        {
            std::lock_guard lock(view->mutex_);
            view->redrawPosted_ = false;
        }
        view->setNeedsDisplay();
    });
}

bool VLCVideoView::hasFrame() const {
    std::lock_guard lock(mutex_);
    return width_ > 0;
}

std::pair<unsigned, unsigned> VLCVideoView::frameSize() const {
    std::lock_guard lock(mutex_);
    return {width_, height_};
}

void VLCVideoView::drawRect(GraphicsContext& context, const Rect& rect) {
    View::drawRect(context, rect);
    std::lock_guard lock(mutex_);
    if (!width_ || !height_) return;
    cairo_t* cr = context.cairo();
    cairo_surface_t* picture = cairo_image_surface_create_for_data(
        pixels_.data(), CAIRO_FORMAT_RGB24, int(width_), int(height_), int(pitch_));
    Rect area = bounds();
    double scale = std::min(area.size.width / width_, area.size.height / height_);
    double drawnWidth = width_ * scale;
    double drawnHeight = height_ * scale;
    cairo_save(cr);
    cairo_translate(cr, area.origin.x + (area.size.width - drawnWidth) / 2,
                    area.origin.y + (area.size.height - drawnHeight) / 2);
    cairo_scale(cr, scale, scale);
    cairo_set_source_surface(cr, picture, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(picture);
}

}  // namespace kit
