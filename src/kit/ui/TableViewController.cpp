/*
 * Pairs a controller with one table and acts as that table's data source and delegate. Loading the
 * view builds a screen-sized table, or takes the nib's view when that is a table; both paths go
 * through setTableView, which wires the table before making it the view. The editing flag is kept
 * here as well as in the table, so a table wired later starts in the current mode.
 */
#include "kit/ui/TableViewController.h"

#include "kit/ui/DeviceProfile.h"
#include "kit/ui/UIThread.h"

namespace kit {

TableViewController::TableViewController(TableViewStyle style, std::string nibName)
    : ViewController(std::move(nibName)), style_(style) {}

std::shared_ptr<TableView> TableViewController::tableView() {
    view();
    if (!table_) {
        // A nib builder made a plain view: the table goes into it.
        if (auto v = std::dynamic_pointer_cast<TableView>(view())) {
            table_ = v;
            wire(*v);
        }
    }
    return table_;
}

void TableViewController::wire(TableView& table) {
    auto self = std::dynamic_pointer_cast<TableViewController>(shared());
    table.setDataSource(std::weak_ptr<TableViewDataSource>(self));
    table.setDelegate(std::weak_ptr<TableViewDelegate>(self));
    table.setEditing(editing_, false);
}

void TableViewController::setTableView(const std::shared_ptr<TableView>& table) {
    KIT_UI_ASSERT_MAIN_THREAD();
    table_ = table;
    if (table_) wire(*table_);
    setView(table_);
}

void TableViewController::loadView() {
    if (!nibName().empty()) {
        ViewController::loadView();
        if (auto t = std::dynamic_pointer_cast<TableView>(view())) setTableView(t);
        return;
    }
    auto table = std::make_shared<TableView>(ui::screenBounds(), style_);
    table->setAutoresizingMask(Autoresizing::flexibleWidth | Autoresizing::flexibleHeight);
    setTableView(table);
}

void TableViewController::setEditing(bool editing, bool animated) {
    // The flag is set first because tableView() may load the view here, and wire() copies the flag
    // into the new table.
    editing_ = editing;
    if (auto t = tableView()) t->setEditing(editing, animated);
}

void TableViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    auto t = tableView();
    // Null when the loaded view is not a table, so there is no selection to clear.
    if (!t) return;
    // The table loads itself on first use; later appearances clear the selection.
    if (clearsSelection_) {
        if (auto selected = t->indexPathForSelectedRow())
            t->deselectRowAtIndexPath(*selected, animated);
    }
}

int TableViewController::numberOfRowsInSection(TableView&, int) {
    return 0;
}

std::shared_ptr<TableViewCell> TableViewController::cellForRowAtIndexPath(TableView&, IndexPath) {
    return std::make_shared<TableViewCell>();
}

}  // namespace kit
