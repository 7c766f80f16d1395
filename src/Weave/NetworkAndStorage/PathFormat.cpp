/*
 * Fills a path template from typed arguments without ever handing the template itself to printf.
 * `walk` splits the template into plain text and checked conversions and reports them in order
 * through two callbacks; `check` uses it to count the conversions, `format` to build the result.
 * Both return nullopt when `walk` meets a sequence it does not know. Nothing is shared between
 * calls: the counts and the output are locals that the callbacks capture by reference.
 */
#include "Weave/NetworkAndStorage/PathFormat.h"

#include <cstdio>
#include <functional>

namespace tavrin {
namespace {

enum class Kind { percent, text, integer, real };

struct Piece {
    Kind kind;
    std::string conversion;  // for a real: "%" [".digits"] letter, rebuilt from checked parts
};

// Walks `format`, calling `literal` for plain text and `conversion` for each "%" sequence; false
// at the first sequence of an unknown form.
bool walk(std::string_view format, const std::function<void(std::string_view)>& literal,
          const std::function<void(const Piece&)>& conversion) {
    std::size_t i = 0;
    while (i < format.size()) {
        std::size_t percent = format.find('%', i);
        if (percent == std::string_view::npos) {
            literal(format.substr(i));
            break;
        }
        // The text before the "%" can be empty, as in "%s/x", so `literal` must accept an empty
        // view.
        literal(format.substr(i, percent - i));
        std::size_t j = percent + 1;
        if (j >= format.size()) return false;
        char c = format[j];
        if (c == '%') {
            conversion({Kind::percent, {}});
            i = j + 1;
            continue;
        }
        if (c == 's' || c == 'd') {
            conversion({c == 's' ? Kind::text : Kind::integer, {}});
            i = j + 1;
            continue;
        }
        std::string precision;
        if (c == '.') {
            ++j;
            // At most two digits are taken: "%.123f" leaves `c` at '3', which the letter check
            // below refuses. "%.f" has no digit and is refused just after this loop.
            while (j < format.size() && format[j] >= '0' && format[j] <= '9' &&
                   precision.size() < 2) {
                precision += format[j++];
            }
            if (precision.empty() || j >= format.size()) return false;
            c = format[j];
        }
        // Flags and widths such as "%5f" fail here on their first character, and "%.2d" fails
        // because a precision may be followed by a floating-point letter only.
        if (std::string_view("fFeEgG").find(c) == std::string_view::npos) return false;
        std::string rebuilt = "%";
        if (!precision.empty()) rebuilt += "." + precision;
        rebuilt += c;
        conversion({Kind::real, rebuilt});
        i = j + 1;
    }
    return true;
}

}  // namespace

std::optional<PathFormat::Conversions> PathFormat::check(std::string_view format) {
    Conversions counts;
    bool known = walk(
        format, [](std::string_view) {},
        [&counts](const Piece& piece) {
            if (piece.kind == Kind::text) ++counts.texts;
            if (piece.kind == Kind::integer) ++counts.integers;
            if (piece.kind == Kind::real) ++counts.doubles;
        });
    if (!known) return std::nullopt;
    return counts;
}

std::optional<std::string> PathFormat::format(std::string_view format,
                                              const std::vector<Argument>& arguments) {
    std::string out;
    std::size_t next = 0;
    bool fits = true;
    bool known = walk(
        format, [&out](std::string_view text) { out.append(text); },
        [&](const Piece& piece) {
            if (piece.kind == Kind::percent) {
                out += '%';
                return;
            }
            // A mismatch cannot stop `walk`, so it is remembered in `fits` and the text built so
            // far is dropped at the end.
            if (next >= arguments.size()) {
                fits = false;
                return;
            }
            const Argument& argument = arguments[next++];
            if (piece.kind == Kind::text) {
                if (auto* text = std::get_if<std::string>(&argument)) {
                    out += *text;
                } else {
                    fits = false;
                }
            } else if (piece.kind == Kind::integer) {
                if (auto* number = std::get_if<int>(&argument)) {
                    out += std::to_string(*number);
                } else {
                    fits = false;
                }
            } else if (auto* number = std::get_if<double>(&argument)) {
                // The conversion was rebuilt from a checked precision and letter only.
                char buffer[512];
                int length =
                    std::snprintf(buffer, sizeof buffer, piece.conversion.c_str(), *number);
                // snprintf returns the length it needed, without the terminator, so a value equal
                // to the buffer size already means that the text was cut.
                if (length < 0 || std::size_t(length) >= sizeof buffer) {
                    fits = false;
                } else {
                    out.append(buffer, std::size_t(length));
                }
            } else {
                fits = false;
            }
        });
    // `next` counts the arguments used: "%s" with two arguments leaves it at 1 against 2, which is
    // refused as surplus.
    if (!known || !fits || next != arguments.size()) return std::nullopt;
    return out;
}

}  // namespace tavrin
