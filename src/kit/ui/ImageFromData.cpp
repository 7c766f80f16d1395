// Pictures from bytes of the web: PNG through the bundle's own decoder, JPEG and GIF through
// gdk-pixbuf, each asked for by the format the bytes announce (no other loader is ever tried).
#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>
#include <memory>

#include "kit/ui/Image.h"

namespace kit {
namespace {

struct GObjectUnref {
    void operator()(void* object) const { g_object_unref(object); }
};
struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using LoaderOwner = std::unique_ptr<GdkPixbufLoader, GObjectUnref>;
using ErrorOwner = std::unique_ptr<GError, GErrorFree>;

bool startsWith(const std::vector<std::uint8_t>& data, const char* magic, std::size_t length) {
    return data.size() >= length && std::memcmp(data.data(), magic, length) == 0;
}

// The gdk-pixbuf loader for the bytes' format; nullptr for formats we do not take.
const char* loaderType(const std::vector<std::uint8_t>& data) {
    if (startsWith(data, "\xFF\xD8\xFF", 3)) return "jpeg";
    if (startsWith(data, "GIF87a", 6) || startsWith(data, "GIF89a", 6)) return "gif";
    return nullptr;
}

// The pixbuf's pixels as a premultiplied ARGB32 surface; nullptr on failure.
cairo_surface_t* surfaceOf(GdkPixbuf* pixbuf) {
    const int width = gdk_pixbuf_get_width(pixbuf);
    const int height = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
    if (width < 1 || height < 1 || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 ||
        channels < (alpha ? 4 : 3)) {
        return nullptr;
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    cairo_surface_flush(surface);
    const int sourceStride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* source = gdk_pixbuf_read_pixels(pixbuf);
    unsigned char* target = cairo_image_surface_get_data(surface);
    const int targetStride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y) {
        const guchar* in = source + static_cast<std::ptrdiff_t>(y) * sourceStride;
        auto* out = reinterpret_cast<std::uint32_t*>(target + static_cast<std::ptrdiff_t>(y) *
                                                                  targetStride);
        for (int x = 0; x < width; ++x, in += channels) {
            const std::uint32_t a = alpha ? in[3] : 255;
            const auto premultiply = [a](std::uint32_t c) { return (c * a + 127) / 255; };
            out[x] = (a << 24) | (premultiply(in[0]) << 16) | (premultiply(in[1]) << 8) |
                     premultiply(in[2]);
        }
    }
    cairo_surface_mark_dirty(surface);
    return surface;
}

}  // namespace

std::shared_ptr<Image> Image::fromData(const std::vector<std::uint8_t>& data, double scale) {
    if (auto png = fromPNGData(data, scale)) return png;
    const char* type = loaderType(data);
    if (!type) return {};
    GError* raw = nullptr;
    LoaderOwner loader(gdk_pixbuf_loader_new_with_type(type, &raw));
    ErrorOwner error(raw);
    if (!loader) return {};
    bool written = gdk_pixbuf_loader_write(loader.get(), data.data(), data.size(), &raw);
    error.reset(raw), raw = nullptr;
    // Closing always, so the loader ends its work even after a write failed.
    const bool closed = gdk_pixbuf_loader_close(loader.get(), &raw);
    error.reset(raw);
    if (!written || !closed) return {};
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());  // owned by the loader
    if (!pixbuf) return {};
    cairo_surface_t* surface = surfaceOf(pixbuf);
    if (!surface) return {};
    return std::make_shared<Image>(Key{}, surface, scale);
}

}  // namespace kit
