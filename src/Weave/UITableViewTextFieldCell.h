#pragma once

// A table cell with a text field beside its text label: the field starts just after the label's
// text and takes the rest of the row. Main thread only.

#include <memory>
#include <string>

#include "kit/ui/TableViewCell.h"
#include "kit/ui/TextField.h"

namespace tavrin {

class UITableViewTextFieldCell : public kit::TableViewCell {
  public:
    explicit UITableViewTextFieldCell(
        kit::TableViewCellStyle style = kit::TableViewCellStyle::defaultStyle,
        std::string reuseIdentifier = {});
    std::string className() const override { return "UITableViewTextFieldCell"; }

    std::shared_ptr<kit::TextField> textField() const { return textField_; }

    // The field goes to x = w + 50, with w the label text's width in the bold system font of
    // size 17 rounded up to a multiple of 5; it keeps the label's y and height, and its width is
    // the cell's less w, but never below 0 (a label text wider than the cell leaves none).
    void layoutSubviews() override;

  private:
    std::shared_ptr<kit::TextField> textField_;
};

}  // namespace tavrin
