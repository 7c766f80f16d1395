/*
 * Turns UTF-8 text into widths, broken lines and positioned glyphs. Strings are decoded to code
 * points, measured one code point at a time by advanceOf, cut, and encoded again on return.
 * sizeOfText with a constraint turns the height into a line count and measures what lines returns;
 * lines in turn hands its last line to truncate or withEllipsis. A face that failed to load is
 * null here, and the shared fallback face or fixed proportions of the size take its place. Width
 * tests allow 1e-9 of slack, because a sum of doubles can land just above an equal width.
 */
#include "kit/ui/Font.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "kit/ui/FontFace.h"

namespace kit {

namespace {

const char* const kRegular = "DejaVuSans.ttf";
const char* const kBold = "DejaVuSans-Bold.ttf";
const char* const kLight = "DejaVuSans-ExtraLight.ttf";

// The design's font names and the files standing in for them.
const std::map<std::string, const char*>& faceFiles() {
    static const std::map<std::string, const char*> files{
        {"HelveticaNeue", kRegular},     {"HelveticaNeue-Bold", kBold},
        {"HelveticaNeue-Light", kLight}, {"HelveticaNeue-UltraLight", kLight},
        {".SystemFont", kRegular},       {".BoldSystemFont", kBold},
        {"HelveticaNeue LT 67 MdCn", "DejaVuSansCondensed-Bold.ttf"},
    };
    return files;
}

std::shared_ptr<FontFace> faceNamed(const char* file) {
    return FontFace::forFile(Font::fontDirectory() + "/" + file);
}

// The face characters fall back to.
const std::shared_ptr<FontFace>& fallbackFace() {
    // Looked up once: a failed load stays null for the rest of the process, so callers test the
    // pointer before using it.
    static const std::shared_ptr<FontFace> face = faceNamed(kRegular);
    return face;
}

const char32_t kEllipsis = U'\u2026';

bool isBreakingSpace(char32_t c) {
    return c == U' ' || c == U'\t';
}

}  // namespace

// Each pass through the loop consumes at least one byte and appends one code point, so reserving
// the byte count is enough and malformed input cannot stall the loop.
std::u32string decodeUTF8(const std::string& text) {
    std::u32string out;
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        unsigned char b = s[i];
        int extra = 0;
        char32_t cp = 0;
        char32_t min = 0;
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        } else if ((b & 0xE0) == 0xC0) {
            // `min` is the smallest value that needs this many bytes. It exposes overlong forms:
            // C0 AF decodes to 0x2F, which is below 0x80 and so becomes U+FFFD.
            extra = 1, cp = b & 0x1F, min = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            extra = 2, cp = b & 0x0F, min = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            extra = 3, cp = b & 0x07, min = 0x10000;
        } else {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        std::size_t j = 1;
        // A sequence that runs past the end is rejected before its continuation bytes are read. j
        // stays 1, so the remaining bytes are judged one by one: a final E2 82 gives two U+FFFD.
        bool ok = i + static_cast<std::size_t>(extra) < n;
        for (; ok && j <= static_cast<std::size_t>(extra); ++j) {
            if ((s[i + j] & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (s[i + j] & 0x3F);
        }
        if (!ok || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.push_back(0xFFFD);
            // Skips the bytes accepted so far but not the one that broke the sequence, so in E2 82
            // 41 the letter A is still decoded.
            i += std::max<std::size_t>(1, j);
            continue;
        }
        out.push_back(cp);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

std::string encodeUTF8(const std::u32string& text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) {
        // Surrogates and values above 0x10FFFF have no UTF-8 form; replacing them first lets the
        // branches below assume a valid code point.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::string Font::fontDirectory() {
    return "/usr/share/fonts/truetype/dejavu";
}

Font::Font(std::string name, double size, std::shared_ptr<FontFace> face)
    : name_(std::move(name)), size_(size), face_(std::move(face)) {}

// Keeps the requested name, not the file's, so HelveticaNeue and .SystemFont share a face yet
// compare unequal. A known name whose file cannot be loaded still gives a Font, with a null face.
std::optional<Font> Font::withName(const std::string& name, double size) {
    auto it = faceFiles().find(name);
    if (it == faceFiles().end()) return std::nullopt;
    return Font(name, size, faceNamed(it->second));
}

Font Font::systemFont(double size) {
    return *withName(".SystemFont", size);
}
Font Font::boldSystemFont(double size) {
    return *withName(".BoldSystemFont", size);
}

Font Font::withSize(double size) const {
    return Font(name_, size, face_);
}

// With no face at all, the three metrics are 0.8, -0.2 and 1.2 of the size: 8, -2 and 12 points at
// size 10.
double Font::ascender() const {
    const auto& f = face_ ? face_ : fallbackFace();
    return f ? f->ascender() * size_ : 0.8 * size_;
}

double Font::descender() const {
    const auto& f = face_ ? face_ : fallbackFace();
    return f ? f->descender() * size_ : -0.2 * size_;
}

double Font::lineHeight() const {
    const auto& f = face_ ? face_ : fallbackFace();
    return f ? f->lineHeight() * size_ : 1.2 * size_;
}

// Tries the font's own face, then the fallback. glyphs searches in the same order, which keeps
// drawn positions in step with measured widths.
double Font::advanceOf(char32_t c) const {
    if (c == U'\n' || c == U'\r') return 0;
    for (const auto* f : {&face_, &fallbackFace()}) {
        if (!*f) continue;
        if (auto g = (*f)->glyphIndex(c)) return (*f)->advance(*g) * size_;
    }
    return size_;  // no face has it: one em
}

double Font::widthOf(const std::u32string& text) const {
    double w = 0;
    for (char32_t c : text) w += advanceOf(c);
    return w;
}

double Font::widthOfText(const std::string& text) const {
    return widthOf(decodeUTF8(text));
}

Size Font::sizeOfText(const std::string& text) const {
    return {widthOfText(text), lineHeight()};
}

Size Font::sizeOfText(const std::string& text, Size constraint, LineBreakMode mode) const {
    int maxLines = 0;
    if (constraint.height > 0) {
        // At least one line is kept however small the height. The slack keeps a height computed as
        // three line heights from rounding down to two.
        maxLines =
            std::max(1, static_cast<int>(std::floor(constraint.height / lineHeight() + 1e-9)));
    }
    auto ls = lines(text, constraint.width, mode, maxLines);
    double w = 0;
    for (const auto& l : ls) w = std::max(w, widthOfText(l));
    // A single character wider than the constraint can still stand on a line, so the reported
    // width is clamped.
    if (constraint.width > 0) w = std::min(w, constraint.width);
    return {w, lineHeight() * static_cast<double>(ls.size())};
}

std::vector<Font::Glyph> Font::glyphs(const std::string& line) const {
    std::vector<Glyph> out;
    double x = 0;
    for (char32_t c : decodeUTF8(line)) {
        Glyph g;
        g.x = x;
        if (c != U'\n' && c != U'\r') {
            for (const auto* f : {&face_, &fallbackFace()}) {
                if (!*f) continue;
                if (auto idx = (*f)->glyphIndex(c)) {
                    g.face = *f;
                    g.index = *idx;
                    break;
                }
            }
        }
        // The pen moves even for a character that no face has, which leaves a gap of one em and no
        // entry in the result.
        x += advanceOf(c);
        if (g.face) out.push_back(std::move(g));
    }
    return out;
}

std::string Font::truncate(const std::string& text, double width, LineBreakMode mode) const {
    std::u32string t = decodeUTF8(text);
    // One line only: paragraph breaks become nothing.
    std::erase_if(t, [](char32_t c) { return c == U'\n' || c == U'\r'; });
    if (width <= 0 || widthOf(t) <= width + 1e-9) return encodeUTF8(t);
    const double ellipsis = advanceOf(kEllipsis);
    switch (mode) {
        // With characters and ellipsis 10 wide and width 35, two characters fit (10+10+10).
        // Trailing spaces go, so the ellipsis touches the word. If nothing fits, the ellipsis
        // stands alone, even when it is wider than the width.
        case LineBreakMode::truncateTail: {
            double w = ellipsis;
            std::size_t n = 0;
            while (n < t.size() && w + advanceOf(t[n]) <= width + 1e-9) w += advanceOf(t[n++]);
            while (n > 0 && isBreakingSpace(t[n - 1])) --n;
            return encodeUTF8(t.substr(0, n) + kEllipsis);
        }
        case LineBreakMode::truncateHead: {
            double w = ellipsis;
            std::size_t n = 0;
            while (n < t.size() && w + advanceOf(t[t.size() - 1 - n]) <= width + 1e-9) {
                w += advanceOf(t[t.size() - 1 - n++]);
            }
            return encodeUTF8(kEllipsis + t.substr(t.size() - n));
        }
        case LineBreakMode::truncateMiddle: {
            // Keep characters from both ends alternately, the head first.
            double w = ellipsis;
            // Width 45 and 10 per character turn abcdef into ab…f: a, f and b bring w to 40, and e
            // would make 50. The first misfit ends the loop.
            std::size_t head = 0, tail = 0;
            bool takeHead = true;
            while (head + tail < t.size()) {
                char32_t c = takeHead ? t[head] : t[t.size() - 1 - tail];
                if (w + advanceOf(c) > width + 1e-9) break;
                w += advanceOf(c);
                (takeHead ? head : tail)++;
                takeHead = !takeHead;
            }
            return encodeUTF8(t.substr(0, head) + kEllipsis + t.substr(t.size() - tail));
        }
        case LineBreakMode::wordWrap:
        case LineBreakMode::charWrap:
        case LineBreakMode::clip: {
            double w = 0;
            std::size_t n = 0;
            while (n < t.size() && w + advanceOf(t[n]) <= width + 1e-9) w += advanceOf(t[n++]);
            return encodeUTF8(t.substr(0, n));
        }
    }
    return encodeUTF8(t);
}

// Adds the ellipsis even when the line fits, unlike truncate; lines uses it to show that later
// text was dropped.
std::string Font::withEllipsis(const std::string& line, double width) const {
    std::u32string t = decodeUTF8(line);
    double w = advanceOf(kEllipsis);
    std::size_t n = 0;
    while (n < t.size() && w + advanceOf(t[n]) <= width + 1e-9) w += advanceOf(t[n++]);
    while (n > 0 && isBreakingSpace(t[n - 1])) --n;
    return encodeUTF8(t.substr(0, n) + kEllipsis);
}

std::vector<std::string> Font::lines(const std::string& text, double width, LineBreakMode mode,
                                     int maxLines) const {
    const std::u32string all = decodeUTF8(text);
    std::vector<std::u32string> out;
    bool leftOver = false;
    // More than one line wraps (truncating modes cut only the last line);
    // a single line keeps its paragraph whole and is cut by `mode`.
    const bool wraps = width > 0 && maxLines != 1;
    auto full = [&] { return maxLines > 0 && static_cast<int>(out.size()) >= maxLines; };

    std::size_t start = 0;
    // `<=` lets empty text, or text ending in a newline, yield a final empty line.
    while (start <= all.size()) {
        std::size_t end = all.find(U'\n', start);
        if (end == std::u32string::npos) end = all.size();
        std::u32string para = all.substr(start, end - start);
        if (!para.empty() && para.back() == U'\r') para.pop_back();
        if (full()) {
            leftOver = true;
            break;
        }
        if (!wraps) {
            out.push_back(para);
        } else {
            // Greedy filling: break after the last space that fits (word
            // wrap), else at the last character that fits.
            std::size_t i = 0;
            // The body runs once even for an empty paragraph, which keeps blank lines.
            do {
                if (full()) {
                    leftOver = true;
                    break;
                }
                double w = 0;
                std::size_t j = i;
                std::size_t lastSpace = std::u32string::npos;
                while (j < para.size()) {
                    double a = advanceOf(para[j]);
                    // Spaces may hang past the edge; they are trimmed from the line below, so a
                    // word that fits exactly is not pushed down by the space after it.
                    if (w + a > width + 1e-9 && !isBreakingSpace(para[j])) break;
                    if (isBreakingSpace(para[j])) lastSpace = j;
                    w += a;
                    ++j;
                }
                std::size_t next = j;
                if (j < para.size()) {
                    // At width 4 and 1 per character, "ab cd" stops at j = 4; going back to the
                    // space gives "ab" and the next line starts at c. lastSpace must lie beyond i,
                    // or a leading space would give an empty line.
                    if (mode != LineBreakMode::charWrap && lastSpace != std::u32string::npos &&
                        lastSpace > i) {
                        j = lastSpace;
                        next = lastSpace + 1;
                    } else if (j == i) {
                        // Without this, a width narrower than one character would never advance i.
                        j = next = i + 1;  // always place at least one character
                    }
                }
                std::u32string line = para.substr(i, j - i);
                while (!line.empty() && isBreakingSpace(line.back())) line.pop_back();
                out.push_back(line);
                i = next;
                while (i < para.size() && isBreakingSpace(para[i]) && i != 0) ++i;
            } while (i < para.size());
            if (leftOver) break;
        }
        if (end == all.size()) break;
        start = end + 1;
    }

    std::vector<std::string> result;
    result.reserve(out.size());
    for (auto& l : out) result.push_back(encodeUTF8(l));
    if (!result.empty() && width > 0) {
        std::string& last = result.back();
        const bool truncating = mode == LineBreakMode::truncateTail ||
                                mode == LineBreakMode::truncateHead ||
                                mode == LineBreakMode::truncateMiddle;
        if (!wraps) {
            last = truncate(last, width, mode);
            // truncate saw just the first paragraph. For "a" and "b" on separate lines limited to
            // one, "a" fits as it is, and the ellipsis is added here to mark the dropped "b".
            if (truncating && leftOver && last.find("\u2026") == std::string::npos) {
                last = withEllipsis(last, width);
            }
        } else if (truncating && leftOver) {
            // Text was left over: the last line ends in an ellipsis.
            last = withEllipsis(last, width);
        } else {
            last = truncate(last, width, LineBreakMode::clip);
        }
    }
    return result;
}

}  // namespace kit
