#pragma once
// kit::TableViewDelegate: what a table tells about selection, editing and
// moving, and the optional questions it asks (row heights, the editing
// style, where a dragged row may go). It is the table's scroll-view
// delegate too. Every call is optional. Held weakly. Main thread only.

#include <optional>

#include "kit/ui/IndexPath.h"
#include "kit/ui/ScrollViewDelegate.h"
#include "kit/ui/TableViewCell.h"

namespace kit {

class TableView;

class TableViewDelegate : public ScrollViewDelegate {
  public:
    // The row about to be selected; another index path redirects, none refuses.
    virtual std::optional<IndexPath> willSelectRowAtIndexPath(TableView& tableView,
                                                              IndexPath indexPath) {
        (void)tableView;
        return indexPath;
    }
    virtual void didSelectRowAtIndexPath(TableView& tableView, IndexPath indexPath) {
        (void)tableView, (void)indexPath;
    }
    virtual void didDeselectRowAtIndexPath(TableView& tableView, IndexPath indexPath) {
        (void)tableView, (void)indexPath;
    }
    // The row's height; none uses the table's rowHeight.
    virtual std::optional<double> heightForRowAtIndexPath(TableView& tableView,
                                                          IndexPath indexPath) {
        (void)tableView, (void)indexPath;
        return std::nullopt;
    }
    virtual void willDisplayCell(TableView& tableView, TableViewCell& cell, IndexPath indexPath) {
        (void)tableView, (void)cell, (void)indexPath;
    }
    // The editing control of an editable row (delete by default).
    virtual TableViewCellEditingStyle editingStyleForRowAtIndexPath(TableView& tableView,
                                                                    IndexPath indexPath) {
        (void)tableView, (void)indexPath;
        return TableViewCellEditingStyle::deleteStyle;
    }
    // Where a row dragged from `source` lands when dropped at `proposed`.
    virtual IndexPath targetIndexPathForMove(TableView& tableView, IndexPath source,
                                             IndexPath proposed) {
        (void)tableView, (void)source;
        return proposed;
    }
    virtual void accessoryButtonTappedForRowWithIndexPath(TableView& tableView,
                                                          IndexPath indexPath) {
        (void)tableView, (void)indexPath;
    }
};

}  // namespace kit
