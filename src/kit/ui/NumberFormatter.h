#pragma once
// kit::NumberFormatter: turns a number into the text a label shows, in a
// style (plain or decimal) that a format pattern can refine, such as a
// positive format of "##0.00" for megabytes with two decimals. Patterns use
// ICU's DecimalFormat syntax and its default rounding (half to even); the
// symbols are those of English, so "." separates the decimals and ","
// groups thousands wherever the pattern asks for grouping. A negative number
// takes the positive pattern with a leading "-".
//
// A formatter is used on one thread at a time.

#include <memory>
#include <string>

namespace kit {

class NumberFormatter {
  public:
    enum class Style {
        None,     // whole numbers, no grouping: "#"
        Decimal,  // grouped, up to three decimals: "#,##0.###"
    };

    // A formatter of the plain style.
    NumberFormatter();
    ~NumberFormatter();
    NumberFormatter(NumberFormatter&&) noexcept;
    NumberFormatter& operator=(NumberFormatter&&) noexcept;

    Style numberStyle() const { return style_; }
    // Takes a style and its own pattern, replacing any format set before.
    void setNumberStyle(Style style);
    // The pattern of positive numbers now in use.
    const std::string& positiveFormat() const { return positiveFormat_; }
    // Sets the pattern of positive numbers (negatives take it with "-").
    // A pattern ICU rejects throws std::invalid_argument and leaves the
    // formatter as it was.
    void setPositiveFormat(const std::string& pattern);

    // The text of `number` in the current pattern.
    std::string stringFromNumber(double number) const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    Style style_ = Style::None;
    std::string positiveFormat_;
};

}  // namespace kit
