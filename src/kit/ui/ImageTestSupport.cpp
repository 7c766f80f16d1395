#include "kit/ui/ImageTestSupport.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string_view>

namespace kit::test {

std::vector<std::uint8_t> jpegData(int width, int height, std::uint32_t rgba) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
    if (!pixbuf) return {};
    gdk_pixbuf_fill(pixbuf, rgba);
    gchar* buffer = nullptr;
    gsize size = 0;
    const bool saved = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "jpeg", nullptr,
                                                 "quality", "95", nullptr);
    g_object_unref(pixbuf);
    std::vector<std::uint8_t> bytes;
    if (saved) bytes.assign(buffer, buffer + size);
    g_free(buffer);
    return bytes;
}

const std::vector<std::uint8_t>& redPixelGIF() {
    // A two-colour table and one LZW-coded pixel.
    static const std::string_view bytes(
        "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\x00\x00\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01"
        "\x00\x00\x02\x02\x44\x01\x00;",
        35);
    static const std::vector<std::uint8_t> gif(bytes.begin(), bytes.end());
    return gif;
}

}  // namespace kit::test
