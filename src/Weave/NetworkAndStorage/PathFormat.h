#pragma once

// The formatter of the sync path table's values.
//
// A value of the table ("clients/%s", "history?full=1&sort=index&newer=%.2f") names where its
// arguments go, but it is data read from a file, never a printf format: this formatter knows
// exactly four conversions and refuses everything else. "%s" takes a text, "%d" an integer, one
// floating-point conversion ("%f", "%e" or "%g" in either case, with an optional precision such
// as "%.2f") a double, and "%%" stands for one "%". `check` counts the conversions of a value so
// that the table can refuse a value of the wrong form when it is loaded. Stateless; any thread.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tavrin {

class PathFormat {
  public:
    using Argument = std::variant<std::string, double, int>;

    // How many conversions of each kind a value holds; nil when it holds a "%" sequence that is
    // none of the four.
    struct Conversions {
        std::size_t texts = 0;
        std::size_t integers = 0;
        std::size_t doubles = 0;

        bool operator==(const Conversions&) const = default;
    };
    static std::optional<Conversions> check(std::string_view format);

    // `format` with its conversions filled from `arguments` in order; nil when the value is not
    // of the known form or an argument is missing, surplus or of the wrong kind.
    static std::optional<std::string> format(std::string_view format,
                                             const std::vector<Argument>& arguments);
};

}  // namespace tavrin
