/*
 * Draws onto a cairo image surface in the manner of the platform's graphics context, and can log
 * the calls as named operations. Image and recording contexts have y growing down, bitmap contexts
 * y growing up. Colours, alpha and shadow live in a stack of states that moves in step with
 * cairo's save and restore, while transform, clip and line width are left to cairo. Paths build up
 * in cairo's current path, which SavedPath sets aside where a step needs its own. A process-wide
 * stack of pointers says which context is current.
 */
#include "kit/ui/GraphicsContext.h"

#include <cairo.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>

#include "kit/device/Device.h"
#include "kit/ui/FontFace.h"
#include "kit/ui/Image.h"

namespace kit {

// The part of the graphics state that cairo does not hold in this form. Cairo has one source for
// filling and stroking, so both colours wait here until a paint call sets the source. alpha is
// multiplied into the colour at that moment, so changing it does not touch what is already drawn.
// blend mirrors cairo's operator for the getter.
struct GraphicsContext::State {
    Color fill = Color::blackColor();
    Color stroke = Color::blackColor();
    double alpha = 1;
    BlendMode blend = BlendMode::normal;
    std::optional<Color> shadowColor;
    Size shadowOffset;
    double shadowBlur = 0;
};

namespace {

cairo_operator_t cairoOperator(BlendMode m) {
    switch (m) {
        case BlendMode::normal:
            return CAIRO_OPERATOR_OVER;
        case BlendMode::multiply:
            return CAIRO_OPERATOR_MULTIPLY;
        case BlendMode::screen:
            return CAIRO_OPERATOR_SCREEN;
        case BlendMode::overlay:
            return CAIRO_OPERATOR_OVERLAY;
        case BlendMode::darken:
            return CAIRO_OPERATOR_DARKEN;
        case BlendMode::lighten:
            return CAIRO_OPERATOR_LIGHTEN;
        case BlendMode::clear:
            return CAIRO_OPERATOR_CLEAR;
        case BlendMode::copy:
            return CAIRO_OPERATOR_SOURCE;
        case BlendMode::sourceIn:
            return CAIRO_OPERATOR_IN;
        case BlendMode::sourceOut:
            return CAIRO_OPERATOR_OUT;
        case BlendMode::sourceAtop:
            return CAIRO_OPERATOR_ATOP;
        case BlendMode::destinationOver:
            return CAIRO_OPERATOR_DEST_OVER;
        case BlendMode::destinationIn:
            return CAIRO_OPERATOR_DEST_IN;
        case BlendMode::destinationOut:
            return CAIRO_OPERATOR_DEST_OUT;
        case BlendMode::destinationAtop:
            return CAIRO_OPERATOR_DEST_ATOP;
        case BlendMode::xorMode:
            return CAIRO_OPERATOR_XOR;
    }
    // Reached only by a value outside the enum, which then paints like normal.
    return CAIRO_OPERATOR_OVER;
}

// Innermost context last. The entries are bare pointers that own nothing; the context's destructor
// takes its own entries out. There is one stack for the process, not one per thread.
std::vector<GraphicsContext*>& contextStack() {
    static std::vector<GraphicsContext*> stack;
    return stack;
}

// The image contexts opened by beginImageContext, innermost last.
std::vector<std::unique_ptr<GraphicsContext>>& imageContexts() {
    // The stack first, so that it outlives the contexts that leave it at exit.
    contextStack();
    static std::vector<std::unique_ptr<GraphicsContext>> contexts;
    return contexts;
}

// Keeps cairo's current path across a drawing step that needs a path of its own (the
// platform's rectangle, image and text calls leave the path alone; cairo's painting consumes
// it). The path is taken aside in device space, so a transform changed meanwhile does not
// move it, and put back when the guard ends.
class SavedPath {
  public:
    // Leaves the current path empty, so the step that follows starts with a path of its own.
    explicit SavedPath(cairo_t* cr) : cr_(cr) {
        inDeviceSpace([&] { path_ = cairo_copy_path(cr_); });
        cairo_new_path(cr_);
    }
    // Whatever path the step left behind is dropped first, otherwise it would be joined to the
    // restored one.
    ~SavedPath() {
        inDeviceSpace([&] {
            cairo_new_path(cr_);
            cairo_append_path(cr_, path_);
        });
        cairo_path_destroy(path_);
    }
    SavedPath(const SavedPath&) = delete;
    SavedPath& operator=(const SavedPath&) = delete;

    // Adds the saved path to the current one, moved by (dx, dy) device units.
    void appendMoved(double dx, double dy) {
        inDeviceSpace([&] {
            cairo_translate(cr_, dx, dy);
            cairo_append_path(cr_, path_);
        });
    }

  private:
    // Runs the step under the identity matrix and puts the old matrix back. Cairo converts path
    // points through the matrix both when copying and when appending, so with the identity the
    // saved numbers are device units. The translation in appendMoved is undone here as well.
    template <typename Step>
    void inDeviceSpace(Step step) {
        cairo_matrix_t m;
        cairo_get_matrix(cr_, &m);
        cairo_identity_matrix(cr_);
        step();
        cairo_set_matrix(cr_, &m);
    }

    cairo_t* cr_;
    cairo_path_t* path_ = nullptr;
};

// Prints up to four decimals without trailing zeros: 1.5 gives "1.5000" and then "1.5", while 10
// gives "10.0000", "10." and then "10". Values that would round to zero are set to zero first, so
// that -0.00001 reads "0" and not "-0".
std::string formatNumber(double v) {
    if (std::fabs(v) < 5e-5) v = 0;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.4f", v);
    std::string s = buf;
    s.erase(s.find_last_not_of('0') + 1);
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

}  // namespace

// Joins the parts with spaces: lineTo with the values 10 and 5.5 reads "lineTo 10 5.5". A missing
// colour and an empty text leave no trace.
std::string DrawingOperation::description() const {
    std::string s = name;
    for (double v : values) s += " " + formatNumber(v);
    if (color) s += " " + color->description();
    if (!text.empty()) s += " \"" + text + "\"";
    return s;
}

// The first state is added here and restoreGState keeps it, so states_.back() is valid for the
// life of the context.
GraphicsContext::GraphicsContext(Key, Size size, double scale, int pw, int ph, bool opaque,
                                 bool bitmap, bool records)
    : size_(size),
      scale_(scale),
      pixelWidth_(pw),
      pixelHeight_(ph),
      opaque_(opaque),
      bitmap_(bitmap),
      records_(records) {
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph);
    cr_ = cairo_create(surface_);
    states_.emplace_back();
    // Opaque contexts start black, the others transparent.
    cairo_save(cr_);
    // SOURCE writes the colour with its alpha instead of blending it. The save and restore around
    // it keep this operator and source away from later drawing.
    cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr_, 0, 0, 0, opaque ? 1 : 0);
    cairo_paint(cr_);
    cairo_restore(cr_);
    if (bitmap) {
        // Puts the origin at the bottom left with y growing upwards: in a bitmap 100 pixels high,
        // y 30 lands at device y 70. The translation has to come first, as the scale would
        // otherwise flip its direction.
        cairo_translate(cr_, 0, ph);
        cairo_scale(cr_, 1, -1);
    } else {
        cairo_scale(cr_, scale, scale);
    }
    // Cairo's own default is 2.
    cairo_set_line_width(cr_, 1);
    cairo_font_options_t* options = cairo_font_options_create();
    // Without hinting, glyph shapes and advances are not snapped to the pixel grid, so text keeps
    // its proportions at different scales.
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_set_font_options(cr_, options);
    cairo_font_options_destroy(options);
}

GraphicsContext::~GraphicsContext() {
    auto& stack = contextStack();
    // Takes out each entry for this context, since one pushed twice would otherwise leave a
    // dangling pointer behind.
    std::erase(stack, this);
    if (cr_) cairo_destroy(cr_);
    if (surface_) cairo_surface_destroy(surface_);
}

// A scale of zero or less means the screen's. The size in pixels is rounded up, so a partly
// covered pixel gets its place; the small subtraction keeps a product such as 30.0000000001 at 30
// instead of 31.
std::unique_ptr<GraphicsContext> GraphicsContext::makeImage(Size size, bool opaque, double scale) {
    if (scale <= 0) scale = Device::screenScale();
    const double pw = std::ceil(size.width * scale - 1e-9);
    const double ph = std::ceil(size.height * scale - 1e-9);
    // Written as a negation so that NaN is turned away too, as comparisons with NaN are false. The
    // caller gets null.
    if (!(pw >= 1 && ph >= 1) || pw > 32768 || ph > 32768) return {};
    return std::make_unique<GraphicsContext>(Key{}, size, scale, static_cast<int>(pw),
                                             static_cast<int>(ph), opaque, false, false);
}

std::unique_ptr<GraphicsContext> GraphicsContext::makeBitmap(int width, int height) {
    if (width < 1 || height < 1 || width > 32768 || height > 32768) return {};
    return std::make_unique<GraphicsContext>(
        Key{}, Size{static_cast<double>(width), static_cast<double>(height)}, 1, width, height,
        false, true, false);
}

// Unlike makeImage, a zero or negative size still gives a context, on a surface at least one pixel
// wide and high, so that the calls can be logged. size_ keeps the size as asked for.
std::unique_ptr<GraphicsContext> GraphicsContext::makeRecording(Size size) {
    const int pw = std::max(1, static_cast<int>(std::ceil(size.width)));
    const int ph = std::max(1, static_cast<int>(std::ceil(size.height)));
    if (pw > 32768 || ph > 32768) return {};
    return std::make_unique<GraphicsContext>(Key{}, size, 1, pw, ph, false, false, true);
}

// ---- the current-context stack

GraphicsContext* GraphicsContext::current() {
    auto& stack = contextStack();
    return stack.empty() ? nullptr : stack.back();
}

// Takes no ownership: the caller keeps the context alive and balances this with pop.
void GraphicsContext::push(GraphicsContext& context) {
    contextStack().push_back(&context);
}

void GraphicsContext::pop() {
    auto& stack = contextStack();
    if (!stack.empty()) stack.pop_back();
}

void GraphicsContext::beginImageContext(Size size, bool opaque, double scale) {
    auto context = makeImage(size, opaque, scale);
    if (!context) return;  // like the platform: no context, drawing goes nowhere
    // The pointer on the stack stays good after the move below, as moving a unique_ptr does not
    // move the object it owns.
    push(*context);
    imageContexts().push_back(std::move(context));
}

// Answers only when the innermost image context is also the current one; with another context
// pushed on top of it the result is null.
std::shared_ptr<Image> GraphicsContext::imageFromCurrentImageContext() {
    auto& contexts = imageContexts();
    GraphicsContext* c = current();
    if (!c || contexts.empty() || contexts.back().get() != c) return {};
    return c->makeImageSnapshot();
}

void GraphicsContext::endImageContext() {
    auto& contexts = imageContexts();
    if (contexts.empty()) return;
    contexts.pop_back();  // its destructor takes it off the stack
}

// ---- the surface

Color GraphicsContext::pixel(int x, int y) const {
    // Cairo may hold back drawing; flushing is required before the surface's memory is read
    // directly.
    cairo_surface_flush(surface_);
    return Image::surfacePixel(surface_, pixelWidth_, pixelHeight_, x, y);
}

// A scale given by the caller wins over the context's own.
std::shared_ptr<Image> GraphicsContext::makeImageSnapshot(std::optional<double> scale) const {
    return Image::fromContext(*this, scale.value_or(bitmap_ ? 1 : scale_));
}

// ---- state

void GraphicsContext::record(std::string name, std::vector<double> values,
                             std::optional<Color> color, std::string text) {
    if (!records_) return;
    operations_.push_back({std::move(name), std::move(values), color, std::move(text)});
}

std::vector<DrawingOperation> GraphicsContext::operationsNamed(const std::string& name) const {
    std::vector<DrawingOperation> out;
    for (const auto& op : operations_) {
        if (op.name == name) out.push_back(op);
    }
    return out;
}

// states_ and cairo's own stack must grow and shrink together; restoreGState relies on their equal
// depth.
void GraphicsContext::saveGState() {
    record("save", {});
    states_.push_back(states_.back());
    cairo_save(cr_);
}

void GraphicsContext::restoreGState() {
    record("restore", {});
    // Cairo would treat a restore without a save as an error and stop drawing on this context, so
    // the count is checked before cairo is called.
    if (states_.size() <= 1) return;  // unbalanced restore: ignored as the platform does
    states_.pop_back();
    // The platform keeps the path where it was drawn, whatever transform comes back.
    SavedPath path(cr_);
    cairo_restore(cr_);
}

void GraphicsContext::translate(double dx, double dy) {
    record("translate", {dx, dy});
    cairo_translate(cr_, dx, dy);
}

void GraphicsContext::scaleBy(double sx, double sy) {
    record("scale", {sx, sy});
    if (sx == 0 || sy == 0) return;  // a singular transform would end cairo's drawing
    cairo_scale(cr_, sx, sy);
}

void GraphicsContext::rotate(double radians) {
    record("rotate", {radians});
    cairo_rotate(cr_, radians);
}

// The new map applies to points before the transform already in force, so later drawing uses the
// coordinates it sets up. A determinant of zero is skipped for the same reason as in scaleBy:
// scale factors 2 and 0 give 2 * 0 - 0 * 0 = 0.
void GraphicsContext::concat(const AffineTransform& t) {
    record("concat", {t.a, t.b, t.c, t.d, t.tx, t.ty});
    if (t.a * t.d - t.b * t.c == 0) return;
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    cairo_transform(cr_, &m);
}

// Includes the base transform of the constructor: a fresh image context of scale 2 gives a = 2 and
// d = 2, and a fresh bitmap 100 pixels high gives d = -1 and ty = 100.
AffineTransform GraphicsContext::currentTransform() const {
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    return {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
}

// The mode goes to two places, the state for blendMode and cairo for painting; restoreGState
// brings both back together.
void GraphicsContext::setBlendMode(BlendMode mode) {
    record("blendMode", {static_cast<double>(mode)});
    states_.back().blend = mode;
    cairo_set_operator(cr_, cairoOperator(mode));
}

BlendMode GraphicsContext::blendMode() const {
    return states_.back().blend;
}

void GraphicsContext::setAlpha(double alpha) {
    record("alpha", {alpha});
    states_.back().alpha = std::clamp(alpha, 0.0, 1.0);
}

double GraphicsContext::alpha() const {
    return states_.back().alpha;
}

void GraphicsContext::setFillColor(const Color& c) {
    record("fillColor", {}, c);
    states_.back().fill = c;
}

void GraphicsContext::setStrokeColor(const Color& c) {
    record("strokeColor", {}, c);
    states_.back().stroke = c;
}

void GraphicsContext::setLineWidth(double width) {
    record("lineWidth", {width});
    cairo_set_line_width(cr_, std::max(0.0, width));
}

double GraphicsContext::lineWidth() const {
    return cairo_get_line_width(cr_);
}

// Without a colour the shadow is black at one third alpha, and the log shows that resolved colour.
// A colour with alpha zero draws no shadow.
void GraphicsContext::setShadow(Size offset, double blur, std::optional<Color> color) {
    Color c = color.value_or(Color::rgba(0, 0, 0, 1.0 / 3));
    record("shadow", {offset.width, offset.height, blur}, c);
    auto& s = states_.back();
    s.shadowColor = c;
    s.shadowOffset = offset;
    s.shadowBlur = blur;
}

void GraphicsContext::clearShadow() {
    record("shadow", {0, 0, 0});
    states_.back().shadowColor.reset();
}

// Clips add up: the new area is the part shared with the clip already set. It widens again only
// through restoreGState.
void GraphicsContext::clipToRect(const Rect& r) {
    record("clipToRect", {r.x(), r.y(), r.width(), r.height()});
    SavedPath path(cr_);
    cairo_rectangle(cr_, r.x(), r.y(), r.width(), r.height());
    cairo_clip(cr_);
}

// Uses up the current path: cairo_clip leaves it empty.
void GraphicsContext::clip() {
    record("clip", {});
    cairo_clip(cr_);
}

// ---- paths

void GraphicsContext::beginPath() {
    record("beginPath", {});
    cairo_new_path(cr_);
}

void GraphicsContext::moveTo(Point p) {
    record("moveTo", {p.x, p.y});
    cairo_move_to(cr_, p.x, p.y);
}

void GraphicsContext::addLineTo(Point p) {
    record("lineTo", {p.x, p.y});
    if (!cairo_has_current_point(cr_)) {
        cairo_move_to(cr_, p.x, p.y);  // the platform starts the path there too
        return;
    }
    cairo_line_to(cr_, p.x, p.y);
}

// Cairo runs from startAngle towards growing angles, or shrinking ones when clockwise is set,
// adding full turns to the end angle as needed. From 0 to pi/2 the plain arc covers a quarter and
// the clockwise one three quarters. With y growing down, the two directions look swapped on
// screen. If there is a current point, a line joins it to the start of the arc.
void GraphicsContext::addArc(Point center, double radius, double startAngle, double endAngle,
                             bool clockwise) {
    record("arc", {center.x, center.y, radius, startAngle, endAngle, clockwise ? 1.0 : 0.0});
    if (radius < 0) return;
    if (clockwise) {
        cairo_arc_negative(cr_, center.x, center.y, radius, startAngle, endAngle);
    } else {
        cairo_arc(cr_, center.x, center.y, radius, startAngle, endAngle);
    }
}

void GraphicsContext::addCurveTo(Point control1, Point control2, Point end) {
    record("curveTo", {control1.x, control1.y, control2.x, control2.y, end.x, end.y});
    // A curve with no current point starts at its first control point.
    if (!cairo_has_current_point(cr_)) cairo_move_to(cr_, control1.x, control1.y);
    cairo_curve_to(cr_, control1.x, control1.y, control2.x, control2.y, end.x, end.y);
}

void GraphicsContext::addRect(const Rect& r) {
    record("rect", {r.x(), r.y(), r.width(), r.height()});
    cairo_rectangle(cr_, r.x(), r.y(), r.width(), r.height());
}

// Draws a unit circle under a stretched transform: for the rect 0, 0, 40, 20 the centre is (20,
// 10) and the scale 20 by 10. Standardising first lets a negative size give the same ellipse.
void GraphicsContext::addEllipseInRect(const Rect& r) {
    record("ellipse", {r.x(), r.y(), r.width(), r.height()});
    Rect s = r.standardized();
    if (s.width() <= 0 || s.height() <= 0) return;
    // Without a new sub-path, cairo would draw a line from the current point to the start of the
    // arc.
    cairo_new_sub_path(cr_);
    cairo_save(cr_);
    cairo_translate(cr_, s.midX(), s.midY());
    cairo_scale(cr_, s.width() / 2, s.height() / 2);
    cairo_arc(cr_, 0, 0, 1, 0, 2 * M_PI);
    // Restored before painting: the points are already placed, and a stroke made under the
    // stretched transform would get an uneven width.
    cairo_restore(cr_);
    cairo_close_path(cr_);
}

void GraphicsContext::closePath() {
    record("closePath", {});
    cairo_close_path(cr_);
}

// A lone moveTo counts as content, since it sets a current point. The extents cover the opposite
// case, a path with segments whose current point has been cleared, as a new sub-path does.
bool GraphicsContext::isPathEmpty() const {
    double x1, y1, x2, y2;
    cairo_path_extents(cr_, &x1, &y1, &x2, &y2);
    return !cairo_has_current_point(cr_) && x1 == x2 && y1 == y2;
}

// ---- painting

void GraphicsContext::applyFill() {
    const auto& s = states_.back();
    cairo_set_source_rgba(cr_, s.fill.red, s.fill.green, s.fill.blue, s.fill.alpha * s.alpha);
}

// Expects the shape as the current path and leaves it there for paint. The guard ends with the
// block, before paint runs, and brings the path back after the shadow's fill has consumed it.
template <typename Paint>
void GraphicsContext::withShadow(Paint paint) {
    const auto& s = states_.back();
    if (s.shadowColor && s.shadowColor->alpha > 0) {
        // The shadow: the same path in the shadow colour, moved by the
        // offset in device space (offsets ignore the current transform).
        // The blur radius is recorded but not rendered. The path stays for the paint.
        SavedPath path(cr_);
        // Turns points into pixels: an offset of 3 at scale 2 moves the shadow by 6 device pixels.
        const double k = bitmap_ ? 1 : scale_;
        path.appendMoved(s.shadowOffset.width * k, s.shadowOffset.height * k);
        const Color& c = *s.shadowColor;
        cairo_set_source_rgba(cr_, c.red, c.green, c.blue, c.alpha * s.alpha);
        cairo_fill(cr_);
    }
    paint();
}

// The path is gone afterwards, as cairo_fill consumes it.
void GraphicsContext::fillPath() {
    record("fillPath", {}, states_.back().fill);
    withShadow([this] {
        applyFill();
        cairo_fill(cr_);
    });
}

// Strokes do not go through withShadow, so a shadow in the state has no effect here. The path is
// consumed.
void GraphicsContext::strokePath() {
    const auto& s = states_.back();
    record("strokePath", {}, s.stroke);
    cairo_set_source_rgba(cr_, s.stroke.red, s.stroke.green, s.stroke.blue,
                          s.stroke.alpha * s.alpha);
    cairo_stroke(cr_);
}

void GraphicsContext::fillRect(const Rect& r) {
    record("fillRect", {r.x(), r.y(), r.width(), r.height()}, states_.back().fill);
    // Guards the caller's path. withShadow makes a second guard of its own inside, which holds the
    // rectangle.
    SavedPath path(cr_);
    cairo_rectangle(cr_, r.x(), r.y(), r.width(), r.height());
    withShadow([this] {
        applyFill();
        cairo_fill(cr_);
    });
}

void GraphicsContext::strokeRect(const Rect& r) {
    const auto& s = states_.back();
    record("strokeRect", {r.x(), r.y(), r.width(), r.height()}, s.stroke);
    SavedPath path(cr_);
    cairo_rectangle(cr_, r.x(), r.y(), r.width(), r.height());
    cairo_set_source_rgba(cr_, s.stroke.red, s.stroke.green, s.stroke.blue,
                          s.stroke.alpha * s.alpha);
    cairo_stroke(cr_);
}

void GraphicsContext::clearRect(const Rect& r) {
    record("clearRect", {r.x(), r.y(), r.width(), r.height()});
    SavedPath path(cr_);
    // The save confines the CLEAR operator to this call; without it the blend mode in cairo would
    // no longer match the state.
    cairo_save(cr_);
    cairo_set_operator(cr_, CAIRO_OPERATOR_CLEAR);
    cairo_rectangle(cr_, r.x(), r.y(), r.width(), r.height());
    cairo_fill(cr_);
    cairo_restore(cr_);
}

// Unlike fillRect, this drops the caller's path and leaves it empty.
void GraphicsContext::fillEllipseInRect(const Rect& r) {
    record("fillEllipse", {r.x(), r.y(), r.width(), r.height()}, states_.back().fill);
    const bool was = records_;
    // Recording pauses so that the log shows one fillEllipse, without the ellipse entry of the
    // helper. The old value is put back, as the context may not record at all.
    records_ = false;
    cairo_new_path(cr_);
    addEllipseInRect(r);
    withShadow([this] {
        applyFill();
        cairo_fill(cr_);
    });
    records_ = was;
}

void GraphicsContext::strokeEllipseInRect(const Rect& r) {
    record("strokeEllipse", {r.x(), r.y(), r.width(), r.height()}, states_.back().stroke);
    const bool was = records_;
    // Both addEllipseInRect and strokePath would otherwise add entries of their own.
    records_ = false;
    cairo_new_path(cr_);
    addEllipseInRect(r);
    strokePath();
    records_ = was;
}

// Paints the whole clip area, not a path, and discards the current path. The log holds start, end
// and options, then five numbers for each stop: two stops give 5 + 10 = 15 values. Locations are
// logged as given but clamped to 0 to 1 for cairo.
void GraphicsContext::drawLinearGradient(const std::vector<GradientStop>& stops, Point start,
                                         Point end, unsigned options) {
    std::vector<double> values{start.x, start.y, end.x, end.y, static_cast<double>(options)};
    for (const auto& stop : stops) {
        values.insert(values.end(), {stop.location, stop.color.red, stop.color.green,
                                     stop.color.blue, stop.color.alpha});
    }
    record("linearGradient", values);
    if (stops.empty()) return;
    const double alpha = states_.back().alpha;
    cairo_pattern_t* pattern = cairo_pattern_create_linear(start.x, start.y, end.x, end.y);
    for (const auto& stop : stops) {
        cairo_pattern_add_color_stop_rgba(pattern, std::clamp(stop.location, 0.0, 1.0),
                                          stop.color.red, stop.color.green, stop.color.blue,
                                          stop.color.alpha);
    }
    const bool before = options & GradientDrawing::drawsBeforeStartLocation;
    const bool after = options & GradientDrawing::drawsAfterEndLocation;
    cairo_save(cr_);
    cairo_new_path(cr_);
    if (before || after) {
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
        // Padding extends both ends; a one-sided option clips the other side away.
        if (before != after) {
            // (ux, uy) is the unit vector along the gradient and (-uy, ux) is at right angles to
            // it. From (0, 0) to (100, 0) with only the before option, the edge is (100, 0) and
            // dir is -1, so the clip keeps x up to 100: the first colour runs on to the left and
            // nothing is painted past the end.
            const double dx = end.x - start.x, dy = end.y - start.y;
            const double len = std::hypot(dx, dy);
            // With start and end at the same point there is no direction to divide by, so no clip
            // is set.
            if (len > 0) {
                const double ux = dx / len, uy = dy / len;
                const double big = 1e6;
                // The half plane on the extended side of the line through the kept end.
                Point edge = before ? end : start;
                const double dir = before ? -1 : 1;
                cairo_move_to(cr_, edge.x - uy * big, edge.y + ux * big);
                cairo_line_to(cr_, edge.x + uy * big, edge.y - ux * big);
                cairo_line_to(cr_, edge.x + uy * big + dir * ux * big,
                              edge.y - ux * big + dir * uy * big);
                cairo_line_to(cr_, edge.x - uy * big + dir * ux * big,
                              edge.y + ux * big + dir * uy * big);
                cairo_close_path(cr_);
                cairo_clip(cr_);
            }
        }
    } else {
        // Leaves the area outside the two ends transparent.
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_NONE);
    }
    cairo_set_source(cr_, pattern);
    cairo_paint_with_alpha(cr_, alpha);
    cairo_restore(cr_);
    // The source set above holds its own reference, so this gives up just the one from creation.
    cairo_pattern_destroy(pattern);
}

void GraphicsContext::drawImage(const Rect& rect, const Image& image) {
    record("drawImage", {rect.x(), rect.y(), rect.width(), rect.height()}, {}, image.name());
    if (rect.width() == 0 || rect.height() == 0 || !image.cairoSurface()) return;
    SavedPath path(cr_);
    cairo_save(cr_);
    // The first row goes to the far-y edge of the rect.
    cairo_translate(cr_, rect.x(), rect.y() + rect.height());
    // The negative factor turns the image over: 40 rows in a rect at y 10 with height 20 run from
    // y 30 back to y 10, at half a point per row. In a bitmap context, where y grows upwards, the
    // image therefore stands upright.
    cairo_scale(cr_, rect.width() / image.pixelWidth(), -rect.height() / image.pixelHeight());
    cairo_set_source_surface(cr_, image.cairoSurface(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_GOOD);
    // Stops the filter from mixing transparent surroundings into the edge pixels of a scaled
    // image. Padding would also spread those pixels without end, so the clip below limits painting
    // to the image.
    cairo_pattern_set_extend(cairo_get_source(cr_), CAIRO_EXTEND_PAD);
    cairo_rectangle(cr_, 0, 0, image.pixelWidth(), image.pixelHeight());
    cairo_clip(cr_);
    cairo_paint_with_alpha(cr_, states_.back().alpha);
    cairo_restore(cr_);
}

// Breaks the text into lines, places each by alignment and draws it glyph by glyph, leaving the
// caller's path alone. Returns the size taken up by the lines.
Size GraphicsContext::drawText(const std::string& text, const Rect& rect, const Font& font,
                               const Color& color, LineBreakMode mode, TextAlignment alignment,
                               int numberOfLines) {
    record("drawText",
           {rect.x(), rect.y(), rect.width(), rect.height(), font.pointSize(),
            static_cast<double>(mode), static_cast<double>(alignment),
            static_cast<double>(numberOfLines)},
           color, text);
    int maxLines = numberOfLines;
    const double lh = font.lineHeight();
    if (rect.height() > 0 && lh > 0) {
        // Whole lines that fit: height 50 at line height 20 gives 2. One line is allowed even in a
        // lower rect, and the small addition saves a quotient such as 2.9999999999 from losing its
        // last line. A numberOfLines of zero or less means as many as fit; without a positive
        // height the count is passed on unchanged.
        int fit = std::max(1, static_cast<int>(std::floor(rect.height() / lh + 1e-9)));
        maxLines = maxLines <= 0 ? fit : std::min(maxLines, fit);
    }
    const auto lines = font.lines(text, rect.width(), mode, maxLines);
    const double alpha = states_.back().alpha;
    SavedPath path(cr_);
    cairo_save(cr_);
    cairo_set_source_rgba(cr_, color.red, color.green, color.blue, color.alpha * alpha);
    cairo_set_font_size(cr_, font.pointSize());
    double widest = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const double w = font.widthOfText(lines[i]);
        widest = std::max(widest, w);
        double x = rect.x();
        if (alignment == TextAlignment::center) {
            x += (rect.width() - w) / 2;
        } else if (alignment == TextAlignment::right) {
            x += rect.width() - w;
        }
        // Glyphs are placed by their baseline, so the ascender is added to the top of the line:
        // with y 10, line height 20 and ascender 15, the second line sits at 10 + 20 + 15 = 45.
        const double baseline = rect.y() + static_cast<double>(i) * lh + font.ascender();
        // One run of glyphs per face.
        auto glyphs = font.glyphs(lines[i]);
        std::size_t j = 0;
        // Cairo draws with one face at a time, so neighbouring glyphs of the same face are
        // gathered into a run. k starts at j, so a run has at least one glyph and the outer loop
        // moves on.
        while (j < glyphs.size()) {
            std::size_t k = j;
            std::vector<cairo_glyph_t> run;
            while (k < glyphs.size() && glyphs[k].face == glyphs[j].face) {
                run.push_back({glyphs[k].index, x + glyphs[k].x, baseline});
                ++k;
            }
            // Changing the face keeps the font size set before the loop.
            cairo_set_font_face(cr_, glyphs[j].face->cairoFace());
            cairo_show_glyphs(cr_, run.data(), static_cast<int>(run.size()));
            j = k;
        }
    }
    cairo_restore(cr_);
    // A widest line of 120 in a rect 100 wide reports 100; without a positive width the measured
    // 120 stands. Three lines of height 20 report 60, even where the rect is lower.
    return {std::min(widest, rect.width() > 0 ? rect.width() : widest),
            lh * static_cast<double>(lines.size())};
}

}  // namespace kit
