/*
 * Builds and runs one table row: it creates the labels for the chosen style, places them beside an
 * image, accessory and editing controls, draws the selection fill, separator and accessory mark,
 * and turns a tap into a row selection. Setters only store state and request layout or drawing;
 * layoutSubviews and drawRect later read that state, and the editing flag decides which of the two
 * accessory sets they use. A press begins in touchesBegan, may be dropped by movement, and on
 * release goes to the enclosing table, which is found through the superview chain.
 */
#include "kit/ui/TableViewCell.h"

#include <algorithm>
#include <cmath>

#include "kit/ui/GraphicsContext.h"
#include "kit/ui/TableView.h"
#include "kit/ui/UIThread.h"

namespace kit {

namespace {

constexpr double kMargin = 15;
// Taken off the right of the content view for a drawn accessory mark, and once more for the
// reorder control while editing.
constexpr double kAccessoryWidth = 33;
constexpr double kEditingIndent = 38;

}  // namespace

const char* accessoryTypeName(TableViewCellAccessoryType t) {
    switch (t) {
        case TableViewCellAccessoryType::none:
            return "none";
        case TableViewCellAccessoryType::disclosureIndicator:
            return "disclosure";
        case TableViewCellAccessoryType::detailDisclosureButton:
            return "detailDisclosure";
        case TableViewCellAccessoryType::checkmark:
            return "checkmark";
        case TableViewCellAccessoryType::detailButton:
            return "detail";
    }
    // Reached only by a value outside the enumerators, since each case above returns.
    return "none";
}

TableViewCell::TableViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : View(Rect(0, 0, 320, 44)), style_(style), reuseIdentifier_(std::move(reuseIdentifier)) {
    setBackgroundColor(Color::whiteColor());
    contentView_ = std::make_shared<View>(bounds());
    contentView_->setAutoresizingMask(Autoresizing::flexibleWidth | Autoresizing::flexibleHeight);
    // Lets what the cell itself draws, such as the selection fill, show behind the labels.
    contentView_->setOpaque(false);
    addSubview(contentView_);
    textLabel_ = std::make_shared<Label>();
    textLabel_->setFont(Font::systemFont(18));
    contentView_->addSubview(textLabel_);
    // The default style has no detail label, so code shared by the styles must test
    // detailTextLabel_ for null before using it.
    if (style != TableViewCellStyle::defaultStyle) {
        detailTextLabel_ = std::make_shared<Label>();
        switch (style) {
            case TableViewCellStyle::subtitle:
                detailTextLabel_->setFont(Font::systemFont(12));
                break;
            case TableViewCellStyle::value1:
                detailTextLabel_->setFont(Font::systemFont(18));
                detailTextLabel_->setTextColor(Color::rgb255(142, 142, 147));
                detailTextLabel_->setTextAlignment(TextAlignment::right);
                break;
            case TableViewCellStyle::value2:
                textLabel_->setFont(Font::boldSystemFont(12));
                textLabel_->setTextColor(Color::defaultTint());
                textLabel_->setTextAlignment(TextAlignment::right);
                detailTextLabel_->setFont(Font::systemFont(15));
                break;
            case TableViewCellStyle::defaultStyle:
                break;
        }
        contentView_->addSubview(detailTextLabel_);
    }
}

std::vector<std::string> TableViewCell::debugDetails() const {
    std::vector<std::string> d{"text=\"" + textLabel_->text() + "\""};
    if (detailTextLabel_ && !detailTextLabel_->text().empty()) {
        d.push_back("detail=\"" + detailTextLabel_->text() + "\"");
    }
    // Reports the accessory type for the current mode, so the output can change when editing
    // starts although neither stored type did.
    if (currentAccessoryType() != TableViewCellAccessoryType::none) {
        d.push_back(std::string("accessory=") + accessoryTypeName(currentAccessoryType()));
    }
    if (selected_) d.push_back("selected");
    if (editing_) d.push_back("editing");
    return d;
}

std::string TableViewCell::accessibilityLabel() const {
    auto own = View::accessibilityLabel();
    // A label set on the view itself wins; the row's text is the fallback.
    return own.empty() ? textLabel_->text() : own;
}

std::shared_ptr<ImageView> TableViewCell::imageView() {
    // Created on first request, so rows that never ask for an image carry no extra view. Index 0
    // puts it behind the labels.
    if (!imageView_) {
        imageView_ = std::make_shared<ImageView>();
        imageView_->setContentMode(ContentMode::center);
        contentView_->insertSubview(imageView_, 0);
        setNeedsLayout();
    }
    return imageView_;
}

void TableViewCell::setAccessoryType(TableViewCellAccessoryType t) {
    accessoryType_ = t;
    setNeedsLayout();
    setNeedsDisplay();
}

void TableViewCell::setEditingAccessoryType(TableViewCellAccessoryType t) {
    editingAccessoryType_ = t;
    setNeedsLayout();
    setNeedsDisplay();
}

void TableViewCell::setAccessoryView(std::shared_ptr<View> v) {
    // The old view leaves before the new one is added, and null just removes it. Setting the same
    // view again works, because the parameter keeps it alive while it is detached.
    if (accessoryView_) accessoryView_->removeFromSuperview();
    accessoryView_ = std::move(v);
    if (accessoryView_) addSubview(accessoryView_);
    setNeedsLayout();
}

void TableViewCell::setEditingAccessoryView(std::shared_ptr<View> v) {
    if (editingAccessoryView_) editingAccessoryView_->removeFromSuperview();
    editingAccessoryView_ = std::move(v);
    if (editingAccessoryView_) addSubview(editingAccessoryView_);
    setNeedsLayout();
}

TableViewCellAccessoryType TableViewCell::currentAccessoryType() const {
    return editing_ ? editingAccessoryType_ : accessoryType_;
}

void TableViewCell::setSelected(bool selected, bool animated) {
    (void)animated;
    KIT_UI_ASSERT_MAIN_THREAD();
    selected_ = selected;
    // The selected state is stored even when the selection style is none; only its visible effect
    // on the labels and the fill is suppressed.
    const bool shows = selected && selectionStyle_ != TableViewCellSelectionStyle::none;
    textLabel_->setHighlighted(shows);
    if (detailTextLabel_) detailTextLabel_->setHighlighted(shows);
    setNeedsDisplay();
}

void TableViewCell::setHighlighted(bool highlighted, bool animated) {
    (void)animated;
    highlighted_ = highlighted;
    setNeedsDisplay();
}

void TableViewCell::setEditing(bool editing, bool animated) {
    (void)animated;
    editing_ = editing;
    // Editing changes both the indent and the accessory in use, so the frames and the drawing must
    // be redone.
    setNeedsLayout();
    setNeedsDisplay();
}

// Clears only the selection and highlight state. Texts, image and accessories keep the previous
// row's values, so whoever reuses the cell must set them again.
void TableViewCell::prepareForReuse() {
    selected_ = false;
    highlighted_ = false;
    textLabel_->setHighlighted(false);
    if (detailTextLabel_) detailTextLabel_->setHighlighted(false);
}

void TableViewCell::layoutSubviews() {
    const Rect b = bounds();
    // left and right close in on the space that remains for the content view. In a cell 320 wide,
    // the editing indent, a drawn accessory and the reorder control give left = 38 and right = 320
    // - 33 - 33 = 254, so the content is 216 wide.
    double left = 0;
    double right = b.width();
    if (editing_ && editingStyle_ != TableViewCellEditingStyle::none && indentWhileEditing_) {
        left += kEditingIndent;
    }
    auto accessory = editing_ ? editingAccessoryView_ : accessoryView_;
    // Both accessory views stay subviews; hiding the one for the other mode avoids showing the two
    // together.
    if (accessoryView_) accessoryView_->setHidden(editing_);
    if (editingAccessoryView_) editingAccessoryView_->setHidden(!editing_);
    // A custom view takes precedence over the accessory type. One 40 wide in a 320 cell sits at x
    // = 265, and the content ends there too.
    if (accessory) {
        const Size s = accessory->bounds().size;
        accessory->setFrame(
            {right - kMargin - s.width, (b.height() - s.height) / 2, s.width, s.height});
        right -= kMargin + s.width;
    } else if (currentAccessoryType() != TableViewCellAccessoryType::none) {
        right -= kAccessoryWidth;
    }
    if (editing_ && showsReorderControl_) right -= kAccessoryWidth;
    contentView_->setFrame({left, 0, std::max(0.0, right - left), b.height()});

    const Rect c = contentView_->bounds();
    double x = kMargin;
    if (imageView_) {
        auto image = imageView_->image();
        // An image view without an image takes no room, so the text keeps its normal margin. With
        // an image 30 wide the text starts at 15 + 30 + 15 = 60.
        imageView_->setHidden(!image);
        if (image) {
            const Size s = image->size();
            imageView_->setFrame({kMargin, (c.height() - s.height) / 2, s.width, s.height});
            x = kMargin + s.width + kMargin;
        }
    }
    const double w = std::max(0.0, c.width() - x - kMargin);
    const double th = std::ceil(textLabel_->font().lineHeight());
    switch (style_) {
        case TableViewCellStyle::defaultStyle:
            textLabel_->setFrame({x, 0, w, c.height()});
            break;
        case TableViewCellStyle::subtitle: {
            const double dh = std::ceil(detailTextLabel_->font().lineHeight());
            // Centres the two lines as one block: heights of 22 and 15 in a 44 high cell give a
            // top of 3.5.
            const double top = (c.height() - th - dh) / 2;
            textLabel_->setFrame({x, top, w, th});
            detailTextLabel_->setFrame({x, top + th, w, dh});
            break;
        }
        case TableViewCellStyle::value1: {
            const Size ds = detailTextLabel_->sizeThatFits({w, c.height()});
            // The detail text gets its width first and the main label takes the rest, less a gap
            // of 6. With w = 290 and a detail 80 wide, the detail starts at x = 225 and the main
            // label is 204 wide.
            const double dw = std::min(ds.width, w);
            detailTextLabel_->setFrame({x + w - dw, 0, dw, c.height()});
            textLabel_->setFrame({x, 0, std::max(0.0, w - dw - 6), c.height()});
            break;
        }
        case TableViewCellStyle::value2: {
            // A fixed share keeps the label column aligned between rows of equal width: w = 290
            // gives 78, so the detail starts at 15 + 78 + 6 = 99.
            const double lw = std::floor(w * 0.27);
            textLabel_->setFrame({x, 0, lw, c.height()});
            detailTextLabel_->setFrame({x + lw + 6, 0, std::max(0.0, w - lw - 6), c.height()});
            break;
        }
    }
}

void TableViewCell::drawRect(GraphicsContext& context, const Rect& rect) {
    (void)rect;
    const Rect b = bounds();
    // Filled first so that the separator and the accessory mark are painted over it.
    if ((selected_ || highlighted_) && selectionStyle_ != TableViewCellSelectionStyle::none) {
        context.setFillColor(Color::white(0.85));
        context.fillRect(b);
    }
    // The separator line at the bottom.
    context.setFillColor(Color::rgb255(200, 199, 204));
    context.fillRect({kMargin, b.maxY() - 0.5, b.width() - kMargin, 0.5});
    const TableViewCellAccessoryType t = currentAccessoryType();
    // A custom accessory view replaces the drawn mark. Returning here comes before saveGState, so
    // the save and restore calls stay paired.
    if (t == TableViewCellAccessoryType::none ||
        (editing_ ? editingAccessoryView_ : accessoryView_))
        return;
    // The mark is centred 20 from the right edge, within the strip that layout keeps free. In a
    // 320 by 44 cell the centre is (300, 22), and the chevron runs from (296, 16) through (302,
    // 22) to (296, 28).
    const double cx = b.maxX() - kMargin - 5, cy = b.midY();
    context.saveGState();
    context.setStrokeColor(t == TableViewCellAccessoryType::checkmark
                               ? Color::defaultTint()
                               : Color::rgb255(199, 199, 204));
    context.setLineWidth(2);
    context.beginPath();
    if (t == TableViewCellAccessoryType::checkmark) {
        context.moveTo({cx - 8, cy});
        context.addLineTo({cx - 3, cy + 5});
        context.addLineTo({cx + 5, cy - 6});
    } else {
        context.moveTo({cx - 4, cy - 6});
        context.addLineTo({cx + 2, cy});
        context.addLineTo({cx - 4, cy + 6});
    }
    context.strokePath();
    context.restoreGState();
}

std::shared_ptr<TableView> TableViewCell::tableView() const {
    // Walks up the whole chain, so the table need not be the direct superview. A cell outside a
    // table gets null.
    for (auto v = superview(); v; v = v->superview()) {
        if (auto t = std::dynamic_pointer_cast<TableView>(v)) return t;
    }
    return nullptr;
}

void TableViewCell::touchesBegan(const Touches& touches) {
    touchDown_ = !touches.empty();
    // Window coordinates measure the finger's own travel; the cell's coordinates would shift as
    // the table scrolls under it.
    if (touchDown_) touchStart_ = touches.front().windowLocation;
    if (touchDown_ && selectionStyle_ != TableViewCellSelectionStyle::none) setHighlighted(true);
    View::touchesBegan(touches);  // the table may start a drag from here
}

void TableViewCell::touchesMoved(const Touches& touches) {
    // A finger that travels is scrolling the table, not picking the row.
    if (touchDown_ && !touches.empty()) {
        const Point p = touches.front().windowLocation;
        // Travel of exactly 10, such as 6 across and 8 down, still counts as a tap; 6 and 9, about
        // 10.8, ends the press. It stays ended even if the finger comes back.
        if (std::hypot(p.x - touchStart_.x, p.y - touchStart_.y) > 10) {
            touchDown_ = false;
            setHighlighted(false);
        }
    }
    View::touchesMoved(touches);
}

void TableViewCell::touchesEnded(const Touches& touches) {
    // Saved before the reset, because the flag must be cleared on each path, while the choice
    // below depends on its old value.
    const bool wasDown = touchDown_;
    touchDown_ = false;
    setHighlighted(false);
    if (!wasDown || touches.empty()) {
        View::touchesEnded(touches);
        return;
    }
    // Lifting the finger outside the cell selects nothing.
    if (!pointInside(touches.front().locationInView(this))) return;
    auto table = tableView();
    if (!table) return;
    // The row is looked up at release, not stored in the cell, since updates can give a kept cell
    // a new index path. The table then decides whether the selection is allowed.
    if (auto ip = table->indexPathForCell(*this)) table->userSelectRow(*ip);
}

void TableViewCell::touchesCancelled(const Touches& touches) {
    touchDown_ = false;
    setHighlighted(false);
    View::touchesCancelled(touches);
}

}  // namespace kit
