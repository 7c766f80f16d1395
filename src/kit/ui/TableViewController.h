#pragma once
// kit::TableViewController: a controller whose view is a table, and which
// is that table's data source and delegate. Subclasses answer the data
// source and delegate calls they need (a new controller has no rows).
//
// As on the platform, the table loads its data when first used (its first
// layout or query), the selected row is deselected each time the view
// appears (`clearsSelectionOnViewWillAppear`), and `setEditing` puts the
// table into editing mode. A nib builder may hand in its own table with
// `setTableView`. Main thread only.

#include <memory>

#include "kit/ui/TableView.h"
#include "kit/ui/ViewController.h"

namespace kit {

class TableViewController : public ViewController,
                            public TableViewDataSource,
                            public TableViewDelegate {
  public:
    explicit TableViewController(TableViewStyle style = TableViewStyle::plain,
                                 std::string nibName = {});
    std::string className() const override { return "TableViewController"; }

    TableViewStyle tableViewStyle() const { return style_; }
    // The table (loading the view first).
    std::shared_ptr<TableView> tableView();
    // Makes `table` the view and wires it to this controller.
    void setTableView(const std::shared_ptr<TableView>& table);
    bool clearsSelectionOnViewWillAppear() const { return clearsSelection_; }
    void setClearsSelectionOnViewWillAppear(bool c) { clearsSelection_ = c; }

    bool isEditing() const { return editing_; }
    // Sets the editing flag and the table's editing mode.
    virtual void setEditing(bool editing, bool animated);

    void loadView() override;
    void viewWillAppear(bool animated) override;

    int numberOfRowsInSection(TableView& tableView, int section) override;
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& tableView,
                                                         IndexPath indexPath) override;

  private:
    void wire(TableView& table);

    TableViewStyle style_;
    std::shared_ptr<TableView> table_;
    bool clearsSelection_ = true;
    bool editing_ = false;
};

}  // namespace kit
