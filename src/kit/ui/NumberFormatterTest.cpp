#include "kit/ui/NumberFormatter.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace kit {
namespace {

TEST(NumberFormatterTest, FormatsByStyleAndPositiveFormat) {
    struct Case {
        NumberFormatter::Style style;
        const char* positiveFormat;  // nullptr: the style's own
        double number;
        const char* text;
    };
    const Case cases[] = {
        {NumberFormatter::Style::Decimal, "##0.00", 5.0, "5.00"},
        {NumberFormatter::Style::Decimal, "##0.00", 10.0, "10.00"},
        {NumberFormatter::Style::Decimal, "##0.00", 0.0, "0.00"},
        {NumberFormatter::Style::Decimal, "##0.00", 1234567.891, "1234567.89"},
        // half to even: both are exact in binary
        {NumberFormatter::Style::Decimal, "##0.00", 0.125, "0.12"},
        {NumberFormatter::Style::Decimal, "##0.00", 0.375, "0.38"},
        {NumberFormatter::Style::Decimal, "##0.00", 2.999, "3.00"},
        {NumberFormatter::Style::Decimal, "##0.00", -3.0, "-3.00"},
        {NumberFormatter::Style::Decimal, "##0.00", -0.001, "-0.00"},
        {NumberFormatter::Style::Decimal, nullptr, 1234.5678, "1,234.568"},
        {NumberFormatter::Style::Decimal, nullptr, 2.0, "2"},
        {NumberFormatter::Style::None, nullptr, 1234.5, "1234"},
        {NumberFormatter::Style::None, nullptr, 1235.5, "1236"},
    };
    for (const Case& c : cases) {
        NumberFormatter formatter;
        formatter.setNumberStyle(c.style);
        if (c.positiveFormat) formatter.setPositiveFormat(c.positiveFormat);
        EXPECT_EQ(formatter.stringFromNumber(c.number), c.text)
            << (c.positiveFormat ? c.positiveFormat : "(style)") << " " << c.number;
    }
}

TEST(NumberFormatterTest, AStyleReplacesTheFormatAndABadFormatChangesNothing) {
    NumberFormatter formatter;
    EXPECT_EQ(formatter.numberStyle(), NumberFormatter::Style::None);
    formatter.setNumberStyle(NumberFormatter::Style::Decimal);
    formatter.setPositiveFormat("##0.00");
    EXPECT_EQ(formatter.positiveFormat(), "##0.00");

    for (const char* bad : {"", "0.00;(0.00)", "#0.0.0", "0'"}) {
        EXPECT_THROW(formatter.setPositiveFormat(bad), std::invalid_argument) << bad;
        EXPECT_EQ(formatter.positiveFormat(), "##0.00");
        EXPECT_EQ(formatter.stringFromNumber(1.5), "1.50");
    }

    formatter.setNumberStyle(NumberFormatter::Style::Decimal);
    EXPECT_EQ(formatter.positiveFormat(), "#,##0.###");
    EXPECT_EQ(formatter.stringFromNumber(1.5), "1.5");
}

}  // namespace
}  // namespace kit
