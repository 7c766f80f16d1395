#pragma once
// kit::Image: an immutable picture: a bitmap of premultiplied 32-bit pixels
// with a scale (pixels per point), an orientation, a rendering mode (a
// template image is drawn in its view's tint, keeping only its alpha) and,
// for stretchable images, cap insets that keep the corners unscaled.
//
// Images come by name from the app bundle (as the platform looks them up:
// "name", "name.png", "name@2x.png" at scale 2), from a PNG file or PNG
// data, or from a drawing context. PNG is the one file format of files and
// the bundle; data from elsewhere (a web page's picture) may also be JPEG or
// GIF. Bytes that do not decode give no image (and are reported in the log
// line of the caller's choice), never a crash.
//
// Images hold no thread affinity once made; lookups by name are cached and
// guarded, so any thread may ask.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/ui/Color.h"
#include "kit/ui/Geometry.h"

typedef struct _cairo_surface cairo_surface_t;

namespace kit {

class GraphicsContext;
enum class BlendMode;

// How the bitmap is turned for display (the platform's numbering).
enum class ImageOrientation {
    up = 0,
    down = 1,
    left = 2,
    right = 3,
    upMirrored = 4,
    downMirrored = 5,
    leftMirrored = 6,
    rightMirrored = 7,
};

enum class ImageRenderingMode { automatic, alwaysOriginal, alwaysTemplate };

class Image {
  public:
    // The bundle's image of that name (".png" added when the name has no
    // extension; the "@2x" file preferred at a screen scale of 2); empty when
    // there is none or it does not decode. Repeated lookups share one image.
    static std::shared_ptr<Image> named(const std::string& name);
    // The image in a PNG file; empty when missing or unreadable.
    static std::shared_ptr<Image> fromFile(const std::string& path, double scale = 1);
    // The image in PNG bytes; empty when they do not decode.
    static std::shared_ptr<Image> fromPNGData(const std::vector<std::uint8_t>& data,
                                              double scale = 1);
    // The image in PNG, JPEG or GIF bytes (a GIF's first frame); empty for anything else or
    // when they do not decode.
    static std::shared_ptr<Image> fromData(const std::vector<std::uint8_t>& data,
                                           double scale = 1);
    // The picture of a context (its pixels copied) with a scale and an orientation.
    static std::shared_ptr<Image> fromContext(const GraphicsContext& context, double scale = 1,
                                              ImageOrientation orientation = ImageOrientation::up);
    // An image of `pixelWidth` x `pixelHeight` filled with one colour.
    static std::shared_ptr<Image> filled(int pixelWidth, int pixelHeight, const Color& color,
                                         double scale = 1);
    // The directory `named` looks in: the main bundle's resources, unless
    // set here (tests); an empty optional goes back to the bundle.
    static std::string resourceDirectory();
    static void setResourceDirectory(std::optional<std::string> directory);

    ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    // The size in points (pixels / scale, turned by the orientation).
    Size size() const;
    double scale() const { return scale_; }
    int pixelWidth() const { return pixelWidth_; }
    int pixelHeight() const { return pixelHeight_; }
    ImageOrientation orientation() const { return orientation_; }
    ImageRenderingMode renderingMode() const { return renderingMode_; }
    // True when drawn in the tint colour.
    bool isTemplate() const { return renderingMode_ == ImageRenderingMode::alwaysTemplate; }
    EdgeInsets capInsets() const { return capInsets_; }
    // The name it was looked up by ("" when made otherwise).
    const std::string& name() const { return name_; }

    // The same bitmap with another rendering mode, scale and orientation, or caps.
    std::shared_ptr<Image> withRenderingMode(ImageRenderingMode mode) const;
    std::shared_ptr<Image> withScale(double scale, ImageOrientation orientation) const;
    // Stretchable with caps in points: the left cap as given and the right
    // cap one point less than the rest of the width (the platform's rule;
    // 0 means not stretchable in that direction).
    std::shared_ptr<Image> stretchable(int leftCapWidth, int topCapHeight) const;
    std::shared_ptr<Image> resizable(const EdgeInsets& capInsets) const;
    // The part of the bitmap inside a pixel rect (clipped to the bitmap),
    // scale 1, orientation up; empty when nothing is left.
    std::shared_ptr<Image> cropped(const Rect& pixelRect) const;
    // A copy where every pixel takes `color`, keeping its own alpha (how a
    // template image is drawn in a tint).
    std::shared_ptr<Image> tinted(const Color& color) const;

    // The PNG encoding of the bitmap; empty on failure.
    std::vector<std::uint8_t> pngData() const;
    // Writes the PNG encoding to `path`; false on failure.
    bool writePNG(const std::string& path) const;
    // One pixel of the bitmap (row 0 at the top), unpremultiplied.
    Color pixel(int x, int y) const;
    // One pixel of a `width` x `height` image surface (row 0 at the top), unpremultiplied;
    // clear outside it. The surface's drawing must have been flushed.
    static Color surfacePixel(cairo_surface_t* surface, int width, int height, int x, int y);

    // Draws the image upright into `rect` (in a top-left user space),
    // turned by its orientation, stretched between its caps.
    void drawInRect(GraphicsContext& context, const Rect& rect) const;
    // The same into the current context (nothing when there is none).
    void drawInRect(const Rect& rect) const;
    void drawInRect(GraphicsContext& context, const Rect& rect, BlendMode mode, double alpha) const;

    // The bitmap, for the drawing backend.
    cairo_surface_t* cairoSurface() const { return surface_; }

    // Made only through the factories (the key cannot be named elsewhere).
    class Key {
        friend class Image;
        Key() = default;
    };
    Image(Key, cairo_surface_t* surface, double scale);

  private:
    std::shared_ptr<Image> copyWith(double scale, ImageOrientation o, ImageRenderingMode m,
                                    const EdgeInsets& caps) const;

    cairo_surface_t* surface_ = nullptr;  // owned reference
    int pixelWidth_ = 0;
    int pixelHeight_ = 0;
    double scale_ = 1;
    ImageOrientation orientation_ = ImageOrientation::up;
    ImageRenderingMode renderingMode_ = ImageRenderingMode::automatic;
    EdgeInsets capInsets_;
    std::string name_;
};

}  // namespace kit
