#pragma once
// kit::TableView: a scrolling list of rows in sections, each row a cell
// that the data source makes (and may take back from the reuse queue), with
// section headers and footers, selection, an editing mode with delete and
// reorder controls, and row updates.
//
// The table asks its data source for counts, titles and cells when it
// loads (the first layout, `reloadData`) and keeps cells only for the rows
// inside its bounds; `cellForRowAtIndexPath` answers for those and gives an
// empty pointer for the others, as the platform does. Cells that leave are
// queued by reuse identifier for `dequeueReusableCellWithIdentifier`.
// Updates (`deleteRows`, `insertRows`, `reloadRows`, `moveRow`) keep the
// cells of the untouched rows and check the data source's new counts; a
// count that does not match the update is the platform's inconsistency
// exception (`NamedException` "NSInternalInconsistencyException").
//
// The user's actions (the driver's and the cells' touches) go through
// `userSelectRow`, `userDeleteRow` and `userMoveRow`, which ask the
// delegate and data source in the platform's order. Row animations apply at
// once. The data source and delegate are held weakly; the delegate is also
// the scroll-view delegate. Main thread only.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/ui/IndexPath.h"
#include "kit/ui/Label.h"
#include "kit/ui/ScrollView.h"
#include "kit/ui/TableViewCell.h"
#include "kit/ui/TableViewDataSource.h"
#include "kit/ui/TableViewDelegate.h"

namespace kit {

enum class TableViewStyle { plain, grouped };
enum class TableViewRowAnimation { fade, right, left, top, bottom, none, middle, automatic };
enum class TableViewScrollPosition { none, top, middle, bottom };

class TableView : public ScrollView {
  public:
    explicit TableView(const Rect& frame = {}, TableViewStyle style = TableViewStyle::plain);
    ~TableView() override;
    std::string className() const override { return "TableView"; }
    std::vector<std::string> debugDetails() const override;

    TableViewStyle style() const { return style_; }
    std::shared_ptr<TableViewDataSource> dataSource() const { return dataSource_.lock(); }
    void setDataSource(std::weak_ptr<TableViewDataSource> d);
    // The delegate (also the scroll-view delegate).
    std::shared_ptr<TableViewDelegate> delegate() const { return tableDelegate_.lock(); }
    void setDelegate(std::weak_ptr<TableViewDelegate> d);

    double rowHeight() const { return rowHeight_; }
    void setRowHeight(double h);
    double sectionHeaderHeight() const { return sectionHeaderHeight_; }
    void setSectionHeaderHeight(double h) { sectionHeaderHeight_ = h; }
    double sectionFooterHeight() const { return sectionFooterHeight_; }
    void setSectionFooterHeight(double h) { sectionFooterHeight_ = h; }
    std::shared_ptr<View> tableHeaderView() const { return tableHeaderView_; }
    void setTableHeaderView(std::shared_ptr<View> v);
    std::shared_ptr<View> tableFooterView() const { return tableFooterView_; }
    void setTableFooterView(std::shared_ptr<View> v);
    std::shared_ptr<View> backgroundView() const { return backgroundView_; }
    void setBackgroundView(std::shared_ptr<View> v);
    std::optional<Color> separatorColor() const { return separatorColor_; }
    void setSeparatorColor(std::optional<Color> c) { separatorColor_ = c; }

    bool allowsSelection() const { return allowsSelection_; }
    void setAllowsSelection(bool a) { allowsSelection_ = a; }
    bool allowsSelectionDuringEditing() const { return allowsSelectionDuringEditing_; }
    void setAllowsSelectionDuringEditing(bool a) { allowsSelectionDuringEditing_ = a; }

    bool isEditing() const { return editing_; }
    // Shows or hides the editing controls of every row.
    virtual void setEditing(bool editing, bool animated);

    // ---- data
    // Drops every cell and asks the data source again.
    void reloadData();
    // Asks the data source again for these rows' cells (and all counts).
    void reloadRowsAtIndexPaths(const std::vector<IndexPath>& rows,
                                TableViewRowAnimation animation);
    // Removes these rows (the data source must already have removed them).
    void deleteRowsAtIndexPaths(const std::vector<IndexPath>& rows,
                                TableViewRowAnimation animation);
    // Adds these rows (the data source must already hold them).
    void insertRowsAtIndexPaths(const std::vector<IndexPath>& rows,
                                TableViewRowAnimation animation);
    // Moves one row's cell (the data source must already have moved it).
    void moveRowAtIndexPath(const IndexPath& from, const IndexPath& to);
    // Updates between these two are checked together at the end.
    void beginUpdates();
    void endUpdates();

    int numberOfSections();
    int numberOfRowsInSection(int section);
    // The header / footer title of a section as last loaded.
    std::optional<std::string> headerTitle(int section);
    std::optional<std::string> footerTitle(int section);
    // The header view of a section (a label), if it has a title.
    std::shared_ptr<Label> headerViewForSection(int section);

    // ---- cells
    // The cell of a row inside the bounds; empty for other rows.
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(const IndexPath& indexPath);
    // A queued cell for `identifier` (prepared for reuse), or empty.
    std::shared_ptr<TableViewCell> dequeueReusableCellWithIdentifier(const std::string& identifier);
    std::optional<IndexPath> indexPathForCell(const TableViewCell& cell) const;
    std::optional<IndexPath> indexPathForRowAtPoint(Point p);
    std::vector<std::shared_ptr<TableViewCell>> visibleCells();
    std::vector<IndexPath> indexPathsForVisibleRows();
    // The row's rect in the table's content coordinates.
    Rect rectForRowAtIndexPath(const IndexPath& indexPath);
    void scrollToRowAtIndexPath(const IndexPath& indexPath, TableViewScrollPosition position,
                                bool animated);

    // ---- selection
    std::optional<IndexPath> indexPathForSelectedRow() const { return selected_; }
    // Selects in code (no delegate calls); empty clears the selection.
    void selectRowAtIndexPath(std::optional<IndexPath> indexPath, bool animated,
                              TableViewScrollPosition position);
    void deselectRowAtIndexPath(const IndexPath& indexPath, bool animated);

    // ---- the user's actions
    // A tap on a row: willSelect, deselecting the old row (didDeselect),
    // didSelect. False when selection is not allowed or was refused.
    bool userSelectRow(const IndexPath& indexPath);
    // Swipe-to-delete or the editing delete button: the data source's
    // commitEditingStyle. False when the row cannot be deleted.
    bool userDeleteRow(const IndexPath& indexPath);
    // Drags a row in editing mode to `proposed`; the delegate's
    // targetIndexPathForMove decides the place, the data source moves it.
    // Gives the place, or empty when the row cannot move.
    std::optional<IndexPath> userMoveRow(const IndexPath& from, const IndexPath& proposed);

    void layoutSubviews() override;

  protected:
    void contentOffsetDidChange() override;

  private:
    struct SectionModel {
        int rows = 0;
        std::optional<std::string> header;
        std::optional<std::string> footer;
        std::vector<double> heights;
        double top = 0;      // the section's y
        double rowsTop = 0;  // the first row's y
        double headerHeight = 0;
        double footerHeight = 0;
    };
    void ensureLoaded();
    // Asks the data source for counts, titles and heights, then places them.
    void loadModel();
    // Places the sections, headers and content size from the model.
    void placeSections();
    void layoutCells();
    void enqueue(const std::shared_ptr<TableViewCell>& cell);
    void configure(TableViewCell& cell, const IndexPath& ip);
    bool isValid(const IndexPath& ip) const;
    // Re-keys the kept cells and the selection after an update.
    void remap(const std::function<std::optional<IndexPath>(const IndexPath&)>& map);
    // After an update: the data source's counts must equal the model's;
    // then the model is reloaded and the cells laid out.
    void finishUpdate(const char* what);

    TableViewStyle style_;
    std::weak_ptr<TableViewDataSource> dataSource_;
    std::weak_ptr<TableViewDelegate> tableDelegate_;
    double rowHeight_ = 44;
    double sectionHeaderHeight_;
    double sectionFooterHeight_;
    std::shared_ptr<View> tableHeaderView_;
    std::shared_ptr<View> tableFooterView_;
    std::shared_ptr<View> backgroundView_;
    std::optional<Color> separatorColor_;
    bool allowsSelection_ = true;
    bool allowsSelectionDuringEditing_ = false;
    bool editing_ = false;
    bool loaded_ = false;
    bool layingOut_ = false;
    int updateDepth_ = 0;
    std::vector<SectionModel> sections_;
    std::map<IndexPath, std::shared_ptr<TableViewCell>> cells_;
    std::map<std::string, std::vector<std::shared_ptr<TableViewCell>>> reusePool_;
    std::map<int, std::shared_ptr<Label>> headerViews_;
    std::optional<IndexPath> selected_;
};

}  // namespace kit
