#pragma once
// kit::GraphicsContext: a drawing surface with the platform's 2-D drawing
// model (a current transform, a path, fill and stroke colours, line width,
// blend mode, alpha, shadow, clipping, a saved-state stack), backed by a
// cairo image surface of premultiplied 32-bit pixels.
//
// Three kinds exist, as on the platform:
// - image contexts (`beginImageContext`): a size in points at a scale, origin
//   at the top left, y downwards; `imageFromCurrentImageContext` takes the
//   picture. Views draw (`View::drawRect`) in the same orientation.
// - bitmap contexts (`makeBitmap`): W x H pixels, cleared, origin at the
//   bottom left, y upwards, one unit per pixel.
// - recording contexts (`makeRecording`): an image context that also keeps
//   a list of every operation with its arguments in user space, so tests
//   can check the geometry (arcs, gradients, wedges) and still read pixels.
//
// `drawImage` draws a bitmap the way the platform's bitmap call does: its
// first row at the far-y edge of the rectangle, so in a top-left context it
// lands upside down unless the context was flipped first (the platform's
// translucent-copy recipe does exactly that). `Image::drawInRect` draws
// upright. Paths are in user space: an arc with `clockwise` false runs from
// the start angle towards growing angles, as the platform's call does.
//
// A context belongs to the thread that uses it; the current-context stack
// (push, pop, image contexts) is the main thread's.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/ui/Color.h"
#include "kit/ui/Font.h"
#include "kit/ui/Geometry.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace kit {

class Image;

// How drawn colours combine with the ones already there (the platform's numbering).
enum class BlendMode {
    normal = 0,
    multiply = 1,
    screen = 2,
    overlay = 3,
    darken = 4,
    lighten = 5,
    clear = 16,
    copy = 17,
    sourceIn = 18,
    sourceOut = 19,
    sourceAtop = 20,
    destinationOver = 21,
    destinationIn = 22,
    destinationOut = 23,
    destinationAtop = 24,
    xorMode = 25,
};

// One colour stop of a gradient, at a location from 0 to 1.
struct GradientStop {
    double location = 0;
    Color color;
};

// Options of drawLinearGradient: extend the end colours beyond the ends.
struct GradientDrawing {
    static constexpr unsigned none = 0;
    static constexpr unsigned drawsBeforeStartLocation = 1;
    static constexpr unsigned drawsAfterEndLocation = 2;
};

// One recorded operation: its name ("moveTo", "arc", "fillPath", ...), its
// numeric arguments in order, a colour and a text where it has them.
struct DrawingOperation {
    std::string name;
    std::vector<double> values;
    std::optional<Color> color;
    std::string text;
    // "name v1 v2 ..." (numbers to 4 significant decimals), then the colour and text.
    std::string description() const;
};

class GraphicsContext {
  public:
    // A context of `size` points at `scale` pixels per point (0: the
    // screen's scale), origin top left; cleared to transparent, or to
    // opaque black when `opaque`. Empty when the size has no pixels.
    static std::unique_ptr<GraphicsContext> makeImage(Size size, bool opaque, double scale);
    // A bitmap of `width` x `height` pixels (8 bits per component with
    // premultiplied alpha),
    // cleared, origin bottom left. Empty for a size without pixels.
    static std::unique_ptr<GraphicsContext> makeBitmap(int width, int height);
    // An image context at scale 1 that also records every operation.
    static std::unique_ptr<GraphicsContext> makeRecording(Size size);

    ~GraphicsContext();
    GraphicsContext(const GraphicsContext&) = delete;
    GraphicsContext& operator=(const GraphicsContext&) = delete;

    // ---- the current-context stack (main thread)
    // The context drawing now (an image context, a view being drawn); null when none.
    static GraphicsContext* current();
    // Makes `context` current until the matching pop.
    static void push(GraphicsContext& context);
    static void pop();
    // Opens an image context and makes it current.
    static void beginImageContext(Size size, bool opaque, double scale);
    // The picture of the current image context; empty when there is none.
    static std::shared_ptr<Image> imageFromCurrentImageContext();
    // Closes the current image context.
    static void endImageContext();

    // ---- the surface
    // The size in user units at creation (points, or pixels for bitmaps).
    Size size() const { return size_; }
    double scale() const { return scale_; }
    int pixelWidth() const { return pixelWidth_; }
    int pixelHeight() const { return pixelHeight_; }
    bool isOpaque() const { return opaque_; }
    // True for a bitmap context (origin bottom left).
    bool isBitmap() const { return bitmap_; }
    // The colour of one pixel (row 0 at the top of the picture), unpremultiplied.
    Color pixel(int x, int y) const;
    // The picture drawn so far, as an image of `scale` (default: the context's).
    std::shared_ptr<Image> makeImageSnapshot(std::optional<double> scale = std::nullopt) const;

    // ---- state
    void saveGState();
    void restoreGState();
    void translate(double dx, double dy);
    void scaleBy(double sx, double sy);
    void rotate(double radians);
    void concat(const AffineTransform& t);
    // The user-space to device (pixel, top-left) transform.
    AffineTransform currentTransform() const;
    void setBlendMode(BlendMode mode);
    BlendMode blendMode() const;
    void setAlpha(double alpha);
    double alpha() const;
    void setFillColor(const Color& c);
    void setStrokeColor(const Color& c);
    void setLineWidth(double width);
    double lineWidth() const;
    // A shadow under everything drawn next: offset, blur radius and colour
    // (the platform's default is black at one third opacity).
    void setShadow(Size offset, double blur, std::optional<Color> color = std::nullopt);
    void clearShadow();
    // Intersects the clip with a rectangle, or with the current path (which it consumes).
    void clipToRect(const Rect& r);
    void clip();

    // ---- paths
    void beginPath();
    void moveTo(Point p);
    void addLineTo(Point p);
    // An arc around `center`; a line joins it to the current point first.
    void addArc(Point center, double radius, double startAngle, double endAngle, bool clockwise);
    void addCurveTo(Point control1, Point control2, Point end);
    void addRect(const Rect& r);
    void addEllipseInRect(const Rect& r);
    void closePath();
    bool isPathEmpty() const;

    // ---- painting
    void fillPath();
    void strokePath();
    void fillRect(const Rect& r);
    void strokeRect(const Rect& r);
    // Makes the rectangle transparent (whatever the blend mode).
    void clearRect(const Rect& r);
    void fillEllipseInRect(const Rect& r);
    void strokeEllipseInRect(const Rect& r);
    // A linear gradient from `start` to `end` over the clip (stops in device RGB).
    void drawLinearGradient(const std::vector<GradientStop>& stops, Point start, Point end,
                            unsigned options);
    // Draws `image`'s bitmap into `rect` with the platform's bitmap-call orientation.
    void drawImage(const Rect& rect, const Image& image);
    // Draws `text` in `rect`: broken into at most `numberOfLines` lines (0:
    // any), cut by `mode`, placed by `alignment`, from the top of the rect.
    // Gives the size of the drawn text.
    Size drawText(const std::string& text, const Rect& rect, const Font& font, const Color& color,
                  LineBreakMode mode = LineBreakMode::truncateTail,
                  TextAlignment alignment = TextAlignment::left, int numberOfLines = 1);

    // ---- recording
    // The operations so far (a recording context only; empty otherwise).
    const std::vector<DrawingOperation>& operations() const { return operations_; }
    // The operations named `name`, in order.
    std::vector<DrawingOperation> operationsNamed(const std::string& name) const;
    void clearOperations() { operations_.clear(); }

    // The cairo drawing state, for the image backend.
    cairo_t* cairo() const { return cr_; }
    cairo_surface_t* surface() const { return surface_; }

    // Made only through the factories (the key cannot be named elsewhere).
    class Key {
        friend class GraphicsContext;
        Key() = default;
    };
    GraphicsContext(Key, Size size, double scale, int pw, int ph, bool opaque, bool bitmap,
                    bool records);

  private:
    struct State;
    void record(std::string name, std::vector<double> values, std::optional<Color> color = {},
                std::string text = {});
    void applyFill();
    // Runs `paint` twice when a shadow is set: offset in the shadow colour, then normally.
    template <typename Paint>
    void withShadow(Paint paint);

    Size size_;
    double scale_ = 1;
    int pixelWidth_ = 0;
    int pixelHeight_ = 0;
    bool opaque_ = false;
    bool bitmap_ = false;
    bool records_ = false;
    cairo_surface_t* surface_ = nullptr;
    cairo_t* cr_ = nullptr;
    std::vector<State> states_;
    std::vector<DrawingOperation> operations_;
};

}  // namespace kit
