/*
 * Makes, caches, edits and draws bitmaps held as cairo ARGB32 surfaces. A name resolves to a file,
 * the file to bytes, and the bytes to a decoded surface that toARGB copies into the one pixel
 * layout surfacePixel can read; a context's drawing takes the same copy. Each Image owns one
 * reference to its surface, so variants that change just scale, orientation, mode or caps share
 * pixels, while cropping and tinting paint new ones. One mutex guards the directory override and
 * the cache of named images. Drawing maps raw pixels into the target rect whole, or in nine parts
 * when caps apply.
 */
#include "kit/ui/Image.h"

#include <cairo.h>

#include <sys/stat.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>

#include "kit/device/Device.h"
#include "kit/foundation/Bundle.h"
#include "kit/ui/GraphicsContext.h"

namespace kit {

namespace {

// Guards both statics below. It is not recursive, so a caller must let go of it before calling
// resourceDirectory, which locks it too.
std::mutex& imageMutex() {
    static std::mutex m;
    return m;
}

std::optional<std::string>& resourceDirectoryOverride() {
    static std::optional<std::string> dir;
    return dir;
}

// Keys join directory, name and screen scale, so a change of any of them misses. The cache holds a
// strong reference, which keeps an image alive until setResourceDirectory clears the map.
std::map<std::string, std::shared_ptr<Image>>& namedCache() {
    static std::map<std::string, std::shared_ptr<Image>> cache;
    return cache;
}

// Directories and other special files are refused, so named moves on to its next candidate.
bool isFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A new ARGB32 surface holding `source` (any format), or null when cairo failed.
cairo_surface_t* toARGB(cairo_surface_t* source) {
    if (!source || cairo_surface_status(source) != CAIRO_STATUS_SUCCESS) return nullptr;
    const int w = cairo_image_surface_get_width(source);
    const int h = cairo_image_surface_get_height(source);
    if (w <= 0 || h <= 0) return nullptr;
    cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    // Cairo reports failure through an error surface rather than null, and that surface still has
    // to be destroyed.
    if (cairo_surface_status(out) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(out);
        return nullptr;
    }
    cairo_t* cr = cairo_create(out);
    // SOURCE replaces the target's pixels, alpha included, instead of blending over them.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, source, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(out);
    return out;
}

struct ReadCursor {
    const std::vector<std::uint8_t>* data;
    std::size_t offset = 0;
};

// Cairo asks for exact lengths. A request past the end is an error, so a cut-off PNG leaves the
// decoded surface in an error state, which toARGB turns into null.
cairo_status_t readFromVector(void* closure, unsigned char* out, unsigned int length) {
    auto* cursor = static_cast<ReadCursor*>(closure);
    if (cursor->offset + length > cursor->data->size()) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(out, cursor->data->data() + cursor->offset, length);
    cursor->offset += length;
    return CAIRO_STATUS_SUCCESS;
}

cairo_status_t writeToVector(void* closure, const unsigned char* data, unsigned int length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

// The size is tested first because std::equal reads eight bytes unconditionally.
bool hasPNGSignature(const std::vector<std::uint8_t>& data) {
    static const std::uint8_t sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return data.size() >= 8 && std::equal(sig, sig + 8, data.begin());
}

// Raw pixel to displayed pixel, for each orientation (w, h: the raw size).
cairo_matrix_t orientationMatrix(ImageOrientation o, double w, double h) {
    // The arguments run xx, yx, xy, yy, x0, y0, giving x' = xx*x + xy*y + x0 and y' = yx*x + yy*y
    // + y0. The offsets bring the turned picture back to non-negative coordinates. For `left` with
    // a 4 x 2 bitmap, x' = y and y' = 4 - x, so the raw top-right corner (4, 0) lands on (0, 0)
    // and the result is 2 wide and 4 high.
    cairo_matrix_t m;
    switch (o) {
        case ImageOrientation::up:
            cairo_matrix_init(&m, 1, 0, 0, 1, 0, 0);
            break;
        case ImageOrientation::down:
            cairo_matrix_init(&m, -1, 0, 0, -1, w, h);
            break;
        case ImageOrientation::left:
            cairo_matrix_init(&m, 0, -1, 1, 0, 0, w);
            break;
        case ImageOrientation::right:
            cairo_matrix_init(&m, 0, 1, -1, 0, h, 0);
            break;
        case ImageOrientation::upMirrored:
            cairo_matrix_init(&m, -1, 0, 0, 1, w, 0);
            break;
        case ImageOrientation::downMirrored:
            cairo_matrix_init(&m, 1, 0, 0, -1, 0, h);
            break;
        case ImageOrientation::leftMirrored:
            cairo_matrix_init(&m, 0, 1, 1, 0, 0, 0);
            break;
        case ImageOrientation::rightMirrored:
            cairo_matrix_init(&m, 0, -1, -1, 0, h, w);
            break;
    }
    return m;
}

// These four swap width and height; size() depends on this agreeing with orientationMatrix.
bool isTurned(ImageOrientation o) {
    return o == ImageOrientation::left || o == ImageOrientation::right ||
           o == ImageOrientation::leftMirrored || o == ImageOrientation::rightMirrored;
}

// Draws the part `src` (raw pixels) of `surface` into `dst` (user space).
void drawPart(cairo_t* cr, cairo_surface_t* surface, const Rect& src, const Rect& dst,
              double alpha) {
    // Empty parts are normal: a cap of zero, or caps that fill the whole rect, leave columns or
    // rows without extent. Returning here also avoids dividing by zero below.
    if (src.width() <= 0 || src.height() <= 0 || dst.width() <= 0 || dst.height() <= 0) return;
    cairo_save(cr);
    cairo_new_path(cr);
    cairo_rectangle(cr, dst.x(), dst.y(), dst.width(), dst.height());
    // The clip is what bounds the part, since the padded source would otherwise paint without
    // limit.
    cairo_clip(cr);
    cairo_translate(cr, dst.x(), dst.y());
    cairo_scale(cr, dst.width() / src.width(), dst.height() / src.height());
    // Shifting by the source origin puts pixel src.x at dst.x. With src.x 10 and width 10 drawn
    // into a width of 30, the scale is 3 and pixel 15 lands 15 units into dst.
    cairo_set_source_surface(cr, surface, -src.x(), -src.y());
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_paint_with_alpha(cr, alpha);
    cairo_restore(cr);
}

}  // namespace

// Takes over the caller's reference to `surface`. A scale that is zero, negative or NaN becomes 1,
// because size() divides by it.
Image::Image(Key, cairo_surface_t* surface, double scale)
    : surface_(surface),
      pixelWidth_(cairo_image_surface_get_width(surface)),
      pixelHeight_(cairo_image_surface_get_height(surface)),
      scale_(scale > 0 ? scale : 1) {}

Image::~Image() {
    if (surface_) cairo_surface_destroy(surface_);
}

std::string Image::resourceDirectory() {
    {
        // The inner block ends the lock before the bundle is asked; the string is copied out while
        // it is still held.
        std::lock_guard lock(imageMutex());
        if (resourceDirectoryOverride()) return *resourceDirectoryOverride();
    }
    auto bundle = Bundle::main();
    return bundle ? bundle->resourcePath() : std::string();
}

void Image::setResourceDirectory(std::optional<std::string> directory) {
    std::lock_guard lock(imageMutex());
    resourceDirectoryOverride() = std::move(directory);
    // Cleared under the same lock as the override, so images loaded earlier are not handed out
    // from the cache after the switch.
    namedCache().clear();
}

// Looks in the cache, then tries candidate files in order until one decodes. The lock is held just
// for the map accesses, so reading and decoding do not block other lookups. Failures are not
// cached: a missing name goes back to the disk at each call.
std::shared_ptr<Image> Image::named(const std::string& name) {
    if (name.empty()) return {};
    const std::string dir = resourceDirectory();
    const double screenScale = Device::screenScale();
    const std::string key = dir + "\n" + name + "\n" + std::to_string(screenScale);
    {
        std::lock_guard lock(imageMutex());
        if (auto it = namedCache().find(key); it != namedCache().end()) return it->second;
    }
    std::string base = name;
    std::string ext = ".png";
    // A dot counts as the start of an extension when no slash follows it: "icons/star.png" splits
    // into "icons/star" and ".png", while "v1.2/star" keeps its whole name and gets ".png".
    if (auto dot = name.rfind('.');
        dot != std::string::npos && name.find('/', dot) == std::string::npos) {
        base = name.substr(0, dot);
        ext = name.substr(dot);
    }
    // Candidates in the platform's order of preference, with their scales.
    std::vector<std::pair<std::string, double>> candidates;
    // A name that already ends in "@2x" has one candidate at scale 2, so the suffix is not added
    // twice. Otherwise both files are listed and the screen scale decides which comes first.
    const bool alreadyScaled = base.size() > 3 && base.compare(base.size() - 3, 3, "@2x") == 0;
    if (alreadyScaled) {
        candidates.push_back({base + ext, 2});
    } else if (screenScale >= 2) {
        candidates.push_back({base + "@2x" + ext, 2});
        candidates.push_back({base + ext, 1});
    } else {
        candidates.push_back({base + ext, 1});
        candidates.push_back({base + "@2x" + ext, 2});
    }
    for (const auto& [file, scale] : candidates) {
        const std::string path = dir + "/" + file;
        if (!isFile(path)) continue;
        auto image = fromFile(path, scale);
        if (!image) continue;
        // Set before the image enters the cache, where other threads can reach it.
        image->name_ = name;
        std::lock_guard lock(imageMutex());
        namedCache()[key] = image;
        return image;
    }
    return {};
}

std::shared_ptr<Image> Image::fromFile(const std::string& path, double scale) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
    return fromPNGData(data, scale);
}

std::shared_ptr<Image> Image::fromPNGData(const std::vector<std::uint8_t>& data, double scale) {
    if (!hasPNGSignature(data)) return {};
    ReadCursor cursor{&data};
    cairo_surface_t* decoded = cairo_image_surface_create_from_png_stream(readFromVector, &cursor);
    cairo_surface_t* surface = toARGB(decoded);
    // toARGB made its own copy or failed, so the decoder's surface is released either way.
    cairo_surface_destroy(decoded);
    if (!surface) return {};
    return std::make_shared<Image>(Key{}, surface, scale);
}

std::shared_ptr<Image> Image::fromContext(const GraphicsContext& context, double scale,
                                          ImageOrientation orientation) {
    // Pending drawing must reach the pixels before they are copied. Later drawing in the context
    // does not affect the image.
    cairo_surface_flush(context.surface());
    cairo_surface_t* surface = toARGB(context.surface());
    if (!surface) return {};
    auto image = std::make_shared<Image>(Key{}, surface, scale);
    image->orientation_ = orientation;
    return image;
}

std::shared_ptr<Image> Image::filled(int pixelWidth, int pixelHeight, const Color& color,
                                     double scale) {
    if (pixelWidth < 1 || pixelHeight < 1) return {};
    auto context = GraphicsContext::makeBitmap(pixelWidth, pixelHeight);
    if (!context) return {};
    context->setFillColor(color);
    context->fillRect({0, 0, static_cast<double>(pixelWidth), static_cast<double>(pixelHeight)});
    return fromContext(*context, scale);
}

// A 40 x 20 bitmap at scale 2 measures 20 x 10 points, or 10 x 20 when turned left or right.
Size Image::size() const {
    const double w = pixelWidth_ / scale_;
    const double h = pixelHeight_ / scale_;
    return isTurned(orientation_) ? Size{h, w} : Size{w, h};
}

std::shared_ptr<Image> Image::copyWith(double scale, ImageOrientation o, ImageRenderingMode m,
                                       const EdgeInsets& caps) const {
    // The extra reference is the one the new image's destructor drops. Since the bitmap is shared,
    // code that writes through cairoSurface() would change every variant.
    auto image = std::make_shared<Image>(Key{}, cairo_surface_reference(surface_), scale);
    image->orientation_ = o;
    image->renderingMode_ = m;
    image->capInsets_ = caps;
    image->name_ = name_;
    return image;
}

std::shared_ptr<Image> Image::withRenderingMode(ImageRenderingMode mode) const {
    return copyWith(scale_, orientation_, mode, capInsets_);
}

std::shared_ptr<Image> Image::withScale(double scale, ImageOrientation orientation) const {
    return copyWith(scale, orientation, renderingMode_, capInsets_);
}

std::shared_ptr<Image> Image::stretchable(int leftCapWidth, int topCapHeight) const {
    const Size s = size();
    EdgeInsets caps;
    if (leftCapWidth > 0) {
        caps.left = leftCapWidth;
        // One point is left to stretch: a width of 20 with a left cap of 9 gives a right cap of
        // 10. A left cap of 19 or more gives a right cap of 0.
        caps.right = std::max(0.0, s.width - leftCapWidth - 1);
    }
    if (topCapHeight > 0) {
        caps.top = topCapHeight;
        caps.bottom = std::max(0.0, s.height - topCapHeight - 1);
    }
    return copyWith(scale_, orientation_, renderingMode_, caps);
}

std::shared_ptr<Image> Image::resizable(const EdgeInsets& capInsets) const {
    return copyWith(scale_, orientation_, renderingMode_, capInsets);
}

std::shared_ptr<Image> Image::cropped(const Rect& pixelRect) const {
    // Works in raw pixels, ignoring scale and orientation. Intersecting with the bitmap keeps the
    // size cast to int below within its bounds.
    Rect r =
        pixelRect.standardized().integral().intersection(Rect(0, 0, pixelWidth_, pixelHeight_));
    if (r.width() < 1 || r.height() < 1) return {};
    cairo_surface_t* out = cairo_image_surface_create(
        CAIRO_FORMAT_ARGB32, static_cast<int>(r.width()), static_cast<int>(r.height()));
    cairo_t* cr = cairo_create(out);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, surface_, -r.x(), -r.y());
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(out);
    return std::make_shared<Image>(Key{}, out, 1);
}

std::shared_ptr<Image> Image::tinted(const Color& color) const {
    cairo_surface_t* out =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixelWidth_, pixelHeight_);
    cairo_t* cr = cairo_create(out);
    cairo_set_source_rgba(cr, color.red, color.green, color.blue, color.alpha);
    // The bitmap serves as a mask, so its own colours are dropped and its alpha multiplies the
    // colour's: 0.5 on 0.5 gives 0.25.
    cairo_mask_surface(cr, surface_, 0, 0);
    cairo_destroy(cr);
    cairo_surface_flush(out);
    auto image = std::make_shared<Image>(Key{}, out, scale_);
    image->orientation_ = orientation_;
    image->capInsets_ = capInsets_;
    image->name_ = name_;
    // Marks the colour as final, so isTemplate() is false and the result is not taken for a
    // template again.
    image->renderingMode_ = ImageRenderingMode::alwaysOriginal;
    return image;
}

std::vector<std::uint8_t> Image::pngData() const {
    std::vector<std::uint8_t> out;
    if (cairo_surface_write_to_png_stream(surface_, writeToVector, &out) != CAIRO_STATUS_SUCCESS) {
        // Bytes gathered before the error are dropped, so callers never get part of a PNG.
        return {};
    }
    return out;
}

bool Image::writePNG(const std::string& path) const {
    // Encoding comes before opening, so a failed encoding leaves an existing file as it was.
    auto data = pngData();
    if (data.empty()) return false;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size()));
    return static_cast<bool>(out);
}

Color Image::pixel(int x, int y) const {
    return surfacePixel(surface_, pixelWidth_, pixelHeight_, x, y);
}

Color Image::surfacePixel(cairo_surface_t* surface, int width, int height, int x, int y) {
    if (x < 0 || y < 0 || x >= width || y >= height) return Color::clearColor();
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    // Rows are `stride` bytes apart. Each pixel is a native-endian word with alpha in the top
    // byte, then red, green and blue.
    std::uint32_t v = *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4);
    const double a = ((v >> 24) & 0xFF) / 255.0;
    if (a == 0) return Color::clearColor();
    // Divides the alpha back out: 0x80000080 has alpha 128/255, about 0.5, and its blue of 128/255
    // becomes 1. Alpha 0 returned earlier, as it would divide by zero.
    return Color::rgba(((v >> 16) & 0xFF) / 255.0 / a, ((v >> 8) & 0xFF) / 255.0 / a,
                       (v & 0xFF) / 255.0 / a, a);
}

void Image::drawInRect(GraphicsContext& context, const Rect& rect) const {
    drawInRect(context, rect, context.blendMode(), 1);
}

void Image::drawInRect(const Rect& rect) const {
    if (auto* context = GraphicsContext::current()) drawInRect(*context, rect);
}

void Image::drawInRect(GraphicsContext& context, const Rect& rect, BlendMode mode,
                       double alpha) const {
    if (rect.width() <= 0 || rect.height() <= 0) return;
    context.saveGState();
    context.setBlendMode(mode);
    cairo_t* cr = context.cairo();
    // The argument is clamped to 0..1 and then multiplied with the context's own alpha, so the two
    // opacities combine.
    const double a = std::clamp(alpha, 0.0, 1.0) * context.alpha();
    cairo_new_path(cr);
    // Caps apply to upright images; any other orientation ignores them and stretches the whole
    // picture.
    const bool stretched = capInsets_ != EdgeInsets{} && orientation_ == ImageOrientation::up;
    if (!stretched) {
        // Raw pixels -> displayed pixels -> the rect.
        const Size shown = size();
        cairo_save(cr);
        cairo_rectangle(cr, rect.x(), rect.y(), rect.width(), rect.height());
        cairo_clip(cr);
        cairo_translate(cr, rect.x(), rect.y());
        // shown * scale_ is the displayed size in pixels, already turned. Cairo applies the latest
        // transform first, so raw pixels go through the orientation matrix, then this scale, then
        // the translation.
        cairo_scale(cr, rect.width() / (shown.width * scale_),
                    rect.height() / (shown.height * scale_));
        cairo_matrix_t m = orientationMatrix(orientation_, pixelWidth_, pixelHeight_);
        cairo_transform(cr, &m);
        cairo_set_source_surface(cr, surface_, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        // Padding repeats the edge pixels, so filtering does not fade the borders into
        // transparency; the clip above keeps it inside the rect.
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
        cairo_paint_with_alpha(cr, a);
        cairo_restore(cr);
    } else {
        // Nine parts: corners unscaled, edges stretched one way, the centre both.
        const double s = scale_;
        const double l = capInsets_.left, r = capInsets_.right;
        const double t = capInsets_.top, b = capInsets_.bottom;
        // Shrinks caps that do not fit: 10 + 10 points in a width of 10 gives 0.5, so each takes 5
        // and the centre vanishes. The 1e-9 avoids dividing by zero without caps.
        const double kx = std::min(1.0, rect.width() / std::max(1e-9, l + r));
        const double ky = std::min(1.0, rect.height() / std::max(1e-9, t + b));
        // Cut lines in raw pixels, caps being in points. For 40 pixels at scale 2 with caps 9 and
        // 10 they are 0, 18, 20, 40; in a rect 100 wide at x 0 the matching dstX is 0, 9, 90, 100.
        const double srcX[4] = {0, l * s, pixelWidth_ - r * s, static_cast<double>(pixelWidth_)};
        const double srcY[4] = {0, t * s, pixelHeight_ - b * s, static_cast<double>(pixelHeight_)};
        const double dstX[4] = {rect.x(), rect.x() + l * kx, rect.maxX() - r * kx, rect.maxX()};
        const double dstY[4] = {rect.y(), rect.y() + t * ky, rect.maxY() - b * ky, rect.maxY()};
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                drawPart(cr, surface_,
                         Rect(srcX[j], srcY[i], srcX[j + 1] - srcX[j], srcY[i + 1] - srcY[i]),
                         Rect(dstX[j], dstY[i], dstX[j + 1] - dstX[j], dstY[i + 1] - dstY[i]), a);
            }
        }
    }
    context.restoreGState();
}

}  // namespace kit
