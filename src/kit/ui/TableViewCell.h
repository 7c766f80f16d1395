#pragma once
// kit::TableViewCell: one row's view in a table. It has a content view that
// holds the labels and the image view of its style (default: one text label
// and the image on the left; subtitle: the detail label under the text;
// value1: the detail right-aligned in grey on the same line; value2: a small
// blue text label on the left of the detail), an accessory on the right
// (checkmark, disclosure indicator, detail button, or a view of its own),
// another accessory while editing, a selection style and the selected and
// highlighted states. A cell made for a reuse identifier can be handed
// back by the table's `dequeueReusableCellWithIdentifier` once it scrolled
// off or the table reloaded; `prepareForReuse` runs then.
//
// Touches on a cell select its row through the table it is in. Main thread only.

#include <memory>
#include <string>

#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"
#include "kit/ui/View.h"

namespace kit {

class TableView;

enum class TableViewCellStyle { defaultStyle, value1, value2, subtitle };
enum class TableViewCellAccessoryType {
    none,
    disclosureIndicator,
    detailDisclosureButton,
    checkmark,
    detailButton
};
// The short name of an accessory type, as debug details and the test driver show it
// ("disclosure", "checkmark", ...).
const char* accessoryTypeName(TableViewCellAccessoryType type);
enum class TableViewCellSelectionStyle { none, blue, gray, defaultStyle };
enum class TableViewCellEditingStyle { none, deleteStyle, insert };

class TableViewCell : public View {
  public:
    explicit TableViewCell(TableViewCellStyle style = TableViewCellStyle::defaultStyle,
                           std::string reuseIdentifier = {});
    std::string className() const override { return "TableViewCell"; }
    std::vector<std::string> debugDetails() const override;
    std::string accessibilityLabel() const override;

    TableViewCellStyle style() const { return style_; }
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }

    // The view to add a row's own subviews to.
    std::shared_ptr<View> contentView() const { return contentView_; }
    std::shared_ptr<Label> textLabel() const { return textLabel_; }
    // The detail label; empty for the default style.
    std::shared_ptr<Label> detailTextLabel() const { return detailTextLabel_; }
    // The image view on the left (made on first use; hidden without an image).
    std::shared_ptr<ImageView> imageView();

    TableViewCellAccessoryType accessoryType() const { return accessoryType_; }
    void setAccessoryType(TableViewCellAccessoryType t);
    TableViewCellAccessoryType editingAccessoryType() const { return editingAccessoryType_; }
    void setEditingAccessoryType(TableViewCellAccessoryType t);
    std::shared_ptr<View> accessoryView() const { return accessoryView_; }
    void setAccessoryView(std::shared_ptr<View> v);
    std::shared_ptr<View> editingAccessoryView() const { return editingAccessoryView_; }
    void setEditingAccessoryView(std::shared_ptr<View> v);
    // The accessory shown now (the editing one while editing).
    TableViewCellAccessoryType currentAccessoryType() const;

    TableViewCellSelectionStyle selectionStyle() const { return selectionStyle_; }
    void setSelectionStyle(TableViewCellSelectionStyle s) { selectionStyle_ = s; }
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected, bool animated = false);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted, bool animated = false);
    bool isEditing() const { return editing_; }
    virtual void setEditing(bool editing, bool animated = false);
    bool showsReorderControl() const { return showsReorderControl_; }
    void setShowsReorderControl(bool s) { showsReorderControl_ = s; }
    bool shouldIndentWhileEditing() const { return indentWhileEditing_; }
    void setShouldIndentWhileEditing(bool s) { indentWhileEditing_ = s; }
    // The editing control shown while editing (set by the table).
    TableViewCellEditingStyle editingStyle() const { return editingStyle_; }

    // Called when the table hands the cell out again.
    virtual void prepareForReuse();

    void layoutSubviews() override;
    void drawRect(GraphicsContext& context, const Rect& rect) override;
    void touchesBegan(const Touches& touches) override;
    void touchesMoved(const Touches& touches) override;
    void touchesEnded(const Touches& touches) override;
    void touchesCancelled(const Touches& touches) override;

    // The table this cell is in (its nearest table superview).
    std::shared_ptr<TableView> tableView() const;

  private:
    friend class TableView;
    void setEditingStyle(TableViewCellEditingStyle s) { editingStyle_ = s; }

    TableViewCellStyle style_;
    std::string reuseIdentifier_;
    std::shared_ptr<View> contentView_;
    std::shared_ptr<Label> textLabel_;
    std::shared_ptr<Label> detailTextLabel_;
    std::shared_ptr<ImageView> imageView_;
    TableViewCellAccessoryType accessoryType_ = TableViewCellAccessoryType::none;
    TableViewCellAccessoryType editingAccessoryType_ = TableViewCellAccessoryType::none;
    std::shared_ptr<View> accessoryView_;
    std::shared_ptr<View> editingAccessoryView_;
    TableViewCellSelectionStyle selectionStyle_ = TableViewCellSelectionStyle::blue;
    TableViewCellEditingStyle editingStyle_ = TableViewCellEditingStyle::none;
    bool selected_ = false;
    bool highlighted_ = false;
    bool editing_ = false;
    bool showsReorderControl_ = false;
    bool indentWhileEditing_ = true;
    bool touchDown_ = false;
    Point touchStart_;
};

}  // namespace kit
