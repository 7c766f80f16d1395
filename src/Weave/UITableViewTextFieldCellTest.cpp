// The text-field cell: the field's settings and its frame beside a short and a long label text,
// the widths measured with the same font the cell uses.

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
    for (const std::string text : {"Name", "A much longer label text for the row"}) {
        SCOPED_TRACE(text);
        const auto cellPtr = std::make_shared<UITableViewTextFieldCell>();
        auto& cell = *cellPtr;
        cell.setFrame({0, 0, 768, 44});
        cell.textLabel()->setText(text);
        cell.layoutSubviews();
        const double measured = kit::Font::boldSystemFont(17).widthOfText(text);
        const double w = std::ceil(measured / 5.0) * 5.0;
        ASSERT_GE(w, measured);
        ASSERT_LT(w - measured, 5.0);
        ASSERT_EQ(std::fmod(w, 5.0), 0.0);
        const kit::Rect label = cell.textLabel()->frame();
        EXPECT_EQ(cell.textField()->frame(),
                  kit::Rect(w + 50, label.origin.y, 768 - w, label.size.height));
    }
}

}  // namespace
}  // namespace tavrin
