/*
 * Adds a text field to a table cell and places it anew on every layout pass. The constructor sets
 * the field up once; `layoutSubviews` then measures the label's current text and derives the
 * field's position and width from it. A changed label text therefore moves the field only at the
 * next layout.
 */
#include "Weave/UITableViewTextFieldCell.h"

#include <algorithm>
#include <cmath>

#include "kit/ui/Color.h"
#include "kit/ui/Font.h"

namespace tavrin {

UITableViewTextFieldCell::UITableViewTextFieldCell(kit::TableViewCellStyle style,
                                                   std::string reuseIdentifier)
    : kit::TableViewCell(style, std::move(reuseIdentifier)),
      textField_(std::make_shared<kit::TextField>(bounds())) {
    textField_->setAdjustsFontSizeToFitWidth(true);
    textField_->setTextColor(kit::Color::blackColor());
    textField_->setBackgroundColor(kit::Color::clearColor());
    textField_->setAutocorrectionType(kit::TextAutocorrection::no);
    textField_->setAutocapitalizationType(kit::TextAutocapitalization::none);
    textField_->setTextAlignment(kit::TextAlignment::left);
    textField_->setClearButtonMode(kit::TextFieldViewMode::never);
    textField_->setEnabled(true);
    textField_->setReturnKeyType(kit::ReturnKeyType::done);
    textField_->setContentVerticalAlignment(kit::ControlContentVerticalAlignment::center);
    addSubview(textField_);
    // Tapping the row gives no highlight, as the row is there for typing and not for picking.
    setSelectionStyle(kit::TableViewCellSelectionStyle::none);
    setAccessoryType(kit::TableViewCellAccessoryType::none);
}

void UITableViewTextFieldCell::layoutSubviews() {
    // Must run first: it lays out the label, whose frame is read below.
    kit::TableViewCell::layoutSubviews();
    const auto label = textLabel();
    const double textWidth = kit::Font::boldSystemFont(17).widthOfText(label->text());
    // A text 43.2 wide gives 8.64 steps of 5, rounded up to 9, so w is 45; a width of exactly 45
    // stays 45.
    const double w = std::ceil(textWidth / 5.0) * 5.0;
    const kit::Rect labelFrame = label->frame();
    // A label text wider than the cell leaves no room: the field shrinks to nothing rather than
    // take a negative width.
    const double width = std::max(0.0, bounds().size.width - w);
    textField_->setFrame({w + 50, labelFrame.origin.y, width, labelFrame.size.height});
}

}  // namespace tavrin
