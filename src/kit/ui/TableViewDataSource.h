#pragma once
// kit::TableViewDataSource: what a table asks for its rows. Sections,
// rows and cells are required; the rest is optional: a default answers
// as the platform does, and `answers…` tells the table whether editing
// and moving are implemented at all. A table holds its data source weakly.
// Main thread only.

#include <memory>
#include <optional>
#include <string>

#include "kit/ui/IndexPath.h"
#include "kit/ui/TableViewCell.h"

namespace kit {

class TableView;

class TableViewDataSource {
  public:
    virtual ~TableViewDataSource() = default;

    virtual int numberOfSectionsInTableView(TableView& tableView) {
        (void)tableView;
        return 1;
    }
    virtual int numberOfRowsInSection(TableView& tableView, int section) = 0;
    virtual std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& tableView,
                                                                 IndexPath indexPath) = 0;
    // Section titles; none by default.
    virtual std::optional<std::string> titleForHeaderInSection(TableView& tableView, int section) {
        (void)tableView, (void)section;
        return std::nullopt;
    }
    virtual std::optional<std::string> titleForFooterInSection(TableView& tableView, int section) {
        (void)tableView, (void)section;
        return std::nullopt;
    }
    // Whether the row shows editing controls (yes by default).
    virtual bool canEditRowAtIndexPath(TableView& tableView, IndexPath indexPath) {
        (void)tableView, (void)indexPath;
        return true;
    }
    // Whether the row can be dragged (by default: when moving is implemented).
    virtual bool canMoveRowAtIndexPath(TableView& tableView, IndexPath indexPath) {
        (void)tableView, (void)indexPath;
        return answersMoveRow();
    }
    // The user confirmed deleting (or inserting) a row.
    virtual void commitEditingStyle(TableView& tableView, TableViewCellEditingStyle style,
                                    IndexPath indexPath) {
        (void)tableView, (void)style, (void)indexPath;
    }
    // The user dropped a row at a new place.
    virtual void moveRowAtIndexPath(TableView& tableView, IndexPath from, IndexPath to) {
        (void)tableView, (void)from, (void)to;
    }
    // Whether commitEditingStyle / moveRowAtIndexPath are implemented.
    virtual bool answersCommitEditingStyle() const { return false; }
    virtual bool answersMoveRow() const { return false; }
};

}  // namespace kit
