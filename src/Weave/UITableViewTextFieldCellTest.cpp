// The text-field cell: the field's settings and its frame beside a short and a long label text,
// and beside one wider than the cell (the field keeps no width, never a negative one), the widths
// measured with the same font the cell uses.

#include "Weave/UITableViewTextFieldCell.h"

#include <gtest/gtest.h>

#include <cmath>

#include "kit/ui/Font.h"
#include "kit/ui/Label.h"

namespace tavrin {
namespace {

TEST(UITableViewTextFieldCell, TheFieldIsSetUpForPlainInputAndTheCellDoesNotSelect) {
    const auto cellPtr = std::make_shared<UITableViewTextFieldCell>(
        kit::TableViewCellStyle::defaultStyle, "field");
    auto& cell = *cellPtr;
    const auto field = cell.textField();
    ASSERT_TRUE(field);
    EXPECT_EQ(field->superview().get(), &cell);
    EXPECT_TRUE(field->adjustsFontSizeToFitWidth());
    EXPECT_EQ(field->textColor(), kit::Color::blackColor());
    EXPECT_EQ(field->backgroundColor(), kit::Color::clearColor());
    EXPECT_EQ(field->autocorrectionType(), kit::TextAutocorrection::no);
    EXPECT_EQ(field->autocapitalizationType(), kit::TextAutocapitalization::none);
    EXPECT_EQ(field->textAlignment(), kit::TextAlignment::left);
    EXPECT_EQ(field->clearButtonMode(), kit::TextFieldViewMode::never);
    EXPECT_TRUE(field->isEnabled());
    EXPECT_EQ(field->returnKeyType(), kit::ReturnKeyType::done);
    EXPECT_EQ(field->contentVerticalAlignment(), kit::ControlContentVerticalAlignment::center);
    EXPECT_EQ(cell.selectionStyle(), kit::TableViewCellSelectionStyle::none);
    EXPECT_EQ(cell.accessoryType(), kit::TableViewCellAccessoryType::none);
}

TEST(UITableViewTextFieldCell, TheFieldStartsAfterTheLabelTextRoundedUpToFive) {
    constexpr double kCellWidth = 320;
    struct Case {
        std::string text;
        bool widerThanTheCell;  // then the field has no width left, never a negative one
    };
    for (const Case& c : {Case{"Name", false},
                          Case{"A longer label text", false},
                          Case{"A label text far too long to leave the field any room", true}}) {
        SCOPED_TRACE(c.text);
        const auto cellPtr = std::make_shared<UITableViewTextFieldCell>();
        auto& cell = *cellPtr;
        cell.setFrame({0, 0, kCellWidth, 44});
        cell.textLabel()->setText(c.text);
        cell.layoutSubviews();
        const double measured = kit::Font::boldSystemFont(17).widthOfText(c.text);
        const double w = std::ceil(measured / 5.0) * 5.0;
        ASSERT_GE(w, measured);
        ASSERT_LT(w - measured, 5.0);
        ASSERT_EQ(std::fmod(w, 5.0), 0.0);
        ASSERT_EQ(w >= kCellWidth, c.widerThanTheCell) << "measured " << measured;
        const kit::Rect label = cell.textLabel()->frame();
        EXPECT_EQ(cell.textField()->frame(),
                  kit::Rect(w + 50, label.origin.y, c.widerThanTheCell ? 0 : kCellWidth - w,
                            label.size.height));
    }
}

}  // namespace
}  // namespace tavrin
