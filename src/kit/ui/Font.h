#pragma once
// kit::Font: a typeface at a point size, and the text metrics that layout
// depends on (how wide a text is, how high a line is, where lines break and
// how a text that does not fit is truncated).
//
// The design's faces are stood in for by the DejaVu fonts, so that widths are
// the same on every machine: "HelveticaNeue" and the system font are DejaVu
// Sans, "HelveticaNeue-Bold" and the bold system font DejaVu Sans Bold,
// "HelveticaNeue-Light" and "HelveticaNeue-UltraLight" DejaVu Sans
// ExtraLight. A character the face lacks is taken from DejaVu Sans; one that
// no face has (an emoji such as the lock sign) is measured with a fallback
// advance of one em and not drawn.
//
// A Font is a small value; the faces behind it are shared and thread-safe,
// so fonts may be measured on any thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/ui/Geometry.h"

namespace kit {

class FontFace;

// Horizontal placement of text in its rectangle.
enum class TextAlignment { left, center, right, justified, natural };

// Where lines break and how text that does not fit is cut.
enum class LineBreakMode { wordWrap, charWrap, clip, truncateHead, truncateTail, truncateMiddle };

class Font {
  public:
    // One glyph of a laid-out line: which face draws it (empty when none
    // has it: nothing is drawn), its glyph index and its pen position.
    struct Glyph {
        std::shared_ptr<FontFace> face;
        std::uint32_t index = 0;
        double x = 0;
    };

    // The font of that name and size; empty for a name the platform does not know.
    static std::optional<Font> withName(const std::string& name, double size);
    // The platform's system font and its bold form.
    static Font systemFont(double size);
    static Font boldSystemFont(double size);
    // The directory the font files are read from.
    static std::string fontDirectory();

    // The design's name ("HelveticaNeue-Light", ".SystemFont").
    const std::string& name() const { return name_; }
    double pointSize() const { return size_; }
    // The same face at another size.
    Font withSize(double size) const;

    // Typographic metrics in points: ascender above the baseline (positive),
    // descender below it (negative), and the distance between baselines.
    double ascender() const;
    double descender() const;
    double lineHeight() const;

    // The advance width of `text` on one line (newlines count as nothing).
    double widthOfText(const std::string& text) const;
    // The size of `text` on one line: its width and one line height.
    Size sizeOfText(const std::string& text) const;
    // The size of `text` broken into lines no wider than `constraint.width`
    // and no more lines than fit `constraint.height` (0 means unlimited in
    // either direction).
    Size sizeOfText(const std::string& text, Size constraint, LineBreakMode mode) const;

    // `text` broken into lines of at most `width` (0: unlimited) by `mode`
    // (the wrap modes break at words or characters; the others keep each
    // paragraph on one line), at most `maxLines` of them (0: all); the last
    // kept line is truncated by `mode` when text was left over.
    std::vector<std::string> lines(const std::string& text, double width, LineBreakMode mode,
                                   int maxLines) const;
    // `text` cut to fit `width` on one line: with an ellipsis ("…") at the
    // head, the middle or the tail by `mode`; clipping and wrap modes keep
    // as many whole characters as fit.
    std::string truncate(const std::string& text, double width, LineBreakMode mode) const;

    // The glyphs of one line, positioned from 0.
    std::vector<Glyph> glyphs(const std::string& line) const;

    bool operator==(const Font& other) const {
        return name_ == other.name_ && size_ == other.size_;
    }

  private:
    Font(std::string name, double size, std::shared_ptr<FontFace> face);
    double advanceOf(char32_t c) const;
    double widthOf(const std::u32string& text) const;
    // As much of `line` as fits `width` together with a trailing ellipsis.
    std::string withEllipsis(const std::string& line, double width) const;

    std::string name_;
    double size_ = 0;
    std::shared_ptr<FontFace> face_;
};

// UTF-8 to code points (malformed bytes become U+FFFD) and back.
std::u32string decodeUTF8(const std::string& text);
std::string encodeUTF8(const std::u32string& text);

}  // namespace kit
