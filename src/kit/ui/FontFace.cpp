/*
 * Loads font files through FreeType and answers their metrics in em units. forFile opens a file
 * twice, one FT_Face for measuring and one handed to cairo, and caches the finished object by
 * path. The cache mutex is held for the whole lookup and load, the library mutex around opening
 * and closing FreeType faces, and an object's own mutex around its metrics face and lookup caches.
 * forFile takes the cache mutex before the library mutex.
 */
#include "kit/ui/FontFace.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

namespace kit {

namespace {

// The FreeType library handle. It lives for the whole process: cairo may
// keep font faces (and so FreeType faces) in its caches until exit.
FT_Library freeTypeLibrary() {
    static FT_Library library = [] {
        FT_Library lib = nullptr;
        if (FT_Init_FreeType(&lib) != 0) return static_cast<FT_Library>(nullptr);
        return lib;
    }();
    return library;
}

std::mutex& libraryMutex() {
    static std::mutex m;
    return m;
}

// cairo tells user data apart by the key's address; its contents do not matter.
const cairo_user_data_key_t kFaceKey{};

}  // namespace

// Owns one FT_Face.
struct FontFace::FreeTypeFace {
    FT_Face face = nullptr;
    explicit FreeTypeFace(FT_Face f) : face(f) {}
    ~FreeTypeFace() {
        if (face) {
            std::lock_guard lock(libraryMutex());
            FT_Done_Face(face);
        }
    }
    FreeTypeFace(const FreeTypeFace&) = delete;
    FreeTypeFace& operator=(const FreeTypeFace&) = delete;
};

std::shared_ptr<FontFace> FontFace::forFile(const std::string& path) {
    // The library and its lock are made before the cache so that they
    // outlive it: the cached faces release their FreeType faces at exit.
    libraryMutex();
    freeTypeLibrary();
    static std::mutex cacheMutex;
    static std::map<std::string, std::shared_ptr<FontFace>> cache;
    std::lock_guard cacheLock(cacheMutex);
    if (auto it = cache.find(path); it != cache.end()) return it->second;

    FT_Library lib = freeTypeLibrary();
    if (!lib) return {};
    FT_Face metricsFace = nullptr;
    FT_Face drawingFace = nullptr;
    {
        std::lock_guard lock(libraryMutex());
        // Failures are not cached, so a later call for the same path tries the file again.
        if (FT_New_Face(lib, path.c_str(), 0, &metricsFace) != 0) return {};
        // Layout reads unscaled design units, which a bitmap-only font does not offer.
        if (!FT_IS_SCALABLE(metricsFace) || FT_New_Face(lib, path.c_str(), 0, &drawingFace) != 0) {
            FT_Done_Face(metricsFace);
            return {};
        }
    }
    auto metrics = std::make_unique<FreeTypeFace>(metricsFace);
    // cairo takes over the drawing face: it is released with the cairo face.
    cairo_font_face_t* cairoFace = cairo_ft_font_face_create_for_ft_face(drawingFace, 0);
    if (cairo_font_face_set_user_data(cairoFace, &kFaceKey, drawingFace, [](void* f) {
            std::lock_guard lock(libraryMutex());
            FT_Done_Face(static_cast<FT_Face>(f));
        }) != CAIRO_STATUS_SUCCESS) {
        // The callback was not attached, so the drawing face has to be closed by hand, after the
        // cairo face that refers to it. This lock ends with the block, before `metrics` is
        // destroyed and its destructor takes the same mutex.
        cairo_font_face_destroy(cairoFace);
        std::lock_guard lock(libraryMutex());
        FT_Done_Face(drawingFace);
        return {};
    }
    auto face = std::make_shared<FontFace>(Key{}, path, std::move(metrics), cairoFace);
    cache.emplace(path, face);
    return face;
}

FontFace::FontFace(Key, std::string path, std::unique_ptr<FreeTypeFace> metrics,
                   cairo_font_face_t* cairoFace)
    : path_(std::move(path)), metrics_(std::move(metrics)), cairoFace_(cairoFace) {
    FT_Face f = metrics_->face;
    // A zero units_per_EM is replaced by 2048 to keep the division defined.
    const double upem = f->units_per_EM ? f->units_per_EM : 2048;
    ascender_ = f->ascender / upem;
    descender_ = f->descender / upem;
    lineHeight_ = f->height / upem;
}

FontFace::~FontFace() {
    if (cairoFace_) cairo_font_face_destroy(cairoFace_);
}

std::optional<std::uint32_t> FontFace::glyphIndex(char32_t codePoint) const {
    std::lock_guard lock(mutex_);
    if (auto it = glyphCache_.find(codePoint); it != glyphCache_.end()) return it->second;
    FT_UInt index = FT_Get_Char_Index(metrics_->face, codePoint);
    std::optional<std::uint32_t> result;
    // FreeType returns index 0 for a missing character. The empty result is cached too, so
    // repeated misses skip the lookup.
    if (index != 0) result = index;
    glyphCache_.emplace(codePoint, result);
    return result;
}

double FontFace::advance(std::uint32_t glyphIndex) const {
    std::lock_guard lock(mutex_);
    if (auto it = advanceCache_.find(glyphIndex); it != advanceCache_.end()) return it->second;
    FT_Fixed units = 0;
    double em = 0;
    // FT_LOAD_NO_SCALE gives design units without a size being set: 1024 units at 2048 per em is
    // 0.5 em, or 8 points at size 16. A failed call leaves 0, which is cached as well.
    if (FT_Get_Advance(metrics_->face, glyphIndex, FT_LOAD_NO_SCALE, &units) == 0) {
        const double upem = metrics_->face->units_per_EM ? metrics_->face->units_per_EM : 2048;
        em = static_cast<double>(units) / upem;
    }
    advanceCache_.emplace(glyphIndex, em);
    return em;
}

}  // namespace kit
