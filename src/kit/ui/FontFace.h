#pragma once
// kit::FontFace: one font file loaded through FreeType, shared by every
// `kit::Font` of that file whatever its size.
//
// A face answers the scalable metrics that text layout needs (glyph index of
// a code point, advance, ascender, descender, line height), all in em units
// (multiply by the point size), so that the same text measures the same on
// every machine. It also hands the drawing backend a cairo font face for the
// same file. Faces are loaded once per path and live for the whole process.
//
// Thread-safe: the metrics face is guarded by a lock; cairo draws from a
// face of its own, so measuring never races with drawing.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

typedef struct _cairo_font_face cairo_font_face_t;

namespace kit {

class FontFace {
  public:
    // The face of the font file at `path`, loaded on first use; empty when
    // the file is missing or is not a font FreeType can read.
    static std::shared_ptr<FontFace> forFile(const std::string& path);

    ~FontFace();
    FontFace(const FontFace&) = delete;
    FontFace& operator=(const FontFace&) = delete;

    // The file this face was loaded from.
    const std::string& path() const { return path_; }
    // The glyph index of `codePoint`; empty when the font has no glyph for it.
    std::optional<std::uint32_t> glyphIndex(char32_t codePoint) const;
    // The horizontal advance of a glyph, in em.
    double advance(std::uint32_t glyphIndex) const;
    // The typographic ascender (positive) and descender (negative), in em.
    double ascender() const { return ascender_; }
    double descender() const { return descender_; }
    // The distance between two baselines, in em.
    double lineHeight() const { return lineHeight_; }
    // The cairo face drawing this font (owned by this object).
    cairo_font_face_t* cairoFace() const { return cairoFace_; }

    struct FreeTypeFace;
    // Only forFile makes faces (the key cannot be named elsewhere).
    class Key {
        friend class FontFace;
        Key() = default;
    };
    FontFace(Key, std::string path, std::unique_ptr<FreeTypeFace> metrics,
             cairo_font_face_t* cairoFace);

  private:
    std::string path_;
    mutable std::mutex mutex_;
    std::unique_ptr<FreeTypeFace> metrics_;
    cairo_font_face_t* cairoFace_ = nullptr;
    double ascender_ = 0;
    double descender_ = 0;
    double lineHeight_ = 0;
    mutable std::map<char32_t, std::optional<std::uint32_t>> glyphCache_;
    mutable std::map<std::uint32_t, double> advanceCache_;
};

}  // namespace kit
