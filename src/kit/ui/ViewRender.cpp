// View::render: the raster pass over the tree, kept apart from the tree
// logic in View.cpp because it is the one place that talks to cairo.
#include <cmath>

#include "kit/ui/GraphicsContext.h"
#include "kit/ui/UIThread.h"
#include "kit/ui/View.h"

namespace kit {

namespace {
void addRoundedRect(GraphicsContext& g, const Rect& r, double radius) {
    radius = std::fmin(radius, std::fmin(r.width(), r.height()) / 2);
    g.beginPath();
    if (radius <= 0) {
        g.addRect(r);
        return;
    }
    g.moveTo({r.minX() + radius, r.minY()});
    g.addArc({r.maxX() - radius, r.minY() + radius}, radius, -M_PI / 2, 0, false);
    g.addArc({r.maxX() - radius, r.maxY() - radius}, radius, 0, M_PI / 2, false);
    g.addArc({r.minX() + radius, r.maxY() - radius}, radius, M_PI / 2, M_PI, false);
    g.addArc({r.minX() + radius, r.minY() + radius}, radius, M_PI, 3 * M_PI / 2, false);
    g.closePath();
}
}  // namespace

void View::render(GraphicsContext& g) {
    KIT_UI_ASSERT_MAIN_THREAD();
    if (hidden_ || alpha_ <= 0) return;
    g.saveGState();
    g.setAlpha(g.alpha() * alpha_);
    g.translate(-bounds_.origin.x, -bounds_.origin.y);
    Rect b = bounds_;
    double radius = layer_.cornerRadius();
    if (backgroundColor_ && backgroundColor_->alpha > 0) {
        g.setFillColor(*backgroundColor_);
        addRoundedRect(g, b, radius);
        g.fillPath();
    }
    if (clipsToBounds_) {
        addRoundedRect(g, b, radius);
        g.clip();
    }
    drawRect(g, b);
    needsDisplay_ = false;
    for (auto& v : std::vector<std::shared_ptr<View>>(subviews_)) {
        if (v->hidden_ || v->alpha_ <= 0) continue;
        g.saveGState();
        Size s = v->bounds_.size;
        g.translate(v->center_.x, v->center_.y);
        g.concat(v->transform_);
        g.translate(-s.width / 2, -s.height / 2);
        v->render(g);
        g.restoreGState();
    }
    if (layer_.borderWidth() > 0 && layer_.borderColor()) {
        double w = layer_.borderWidth();
        g.setStrokeColor(*layer_.borderColor());
        g.setLineWidth(w);
        addRoundedRect(g, b.insetBy(w / 2, w / 2), std::fmax(0, radius - w / 2));
        g.strokePath();
    }
    g.restoreGState();
}

}  // namespace kit
