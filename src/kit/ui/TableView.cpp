/*
 * Shows sections of rows from a data source while keeping cells only for the rows in view.
 * `loadModel` copies counts, titles and heights into `sections_`, `placeSections` turns them into
 * positions, and `layoutCells` fits `cells_` to the visible part, sending cells that leave to a
 * reuse pool. Queries load the model first through `ensureLoaded`. Row updates change the row
 * counts and renumber `cells_` and `selected_` through `remap`; `finishUpdate` then compares the
 * counts with the data source before reading it again. The `user...` methods ask delegate and data
 * source for permission first.
 */
#include "kit/ui/TableView.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "kit/foundation/Error.h"
#include "kit/ui/UILog.h"
#include "kit/ui/UIThread.h"

namespace kit {

TableView::TableView(const Rect& frame, TableViewStyle style)
    : ScrollView(frame),
      style_(style),
      sectionHeaderHeight_(style == TableViewStyle::plain ? 22 : 46),
      sectionFooterHeight_(style == TableViewStyle::plain ? 22 : 36) {
    setAlwaysBounceVertical(true);
    setBackgroundColor(style == TableViewStyle::plain ? Color::whiteColor()
                                                      : Color::rgb255(239, 239, 244));
}

TableView::~TableView() = default;

std::vector<std::string> TableView::debugDetails() const {
    auto d = ScrollView::debugDetails();
    if (editing_) d.push_back("editing");
    return d;
}

void TableView::setDataSource(std::weak_ptr<TableViewDataSource> d) {
    dataSource_ = std::move(d);
    // Nothing is read from the new source yet. The old rows stay until the next layout pass or the
    // next query that needs the model.
    loaded_ = false;
    setNeedsLayout();
}

void TableView::setDelegate(std::weak_ptr<TableViewDelegate> d) {
    tableDelegate_ = d;
    // The scroll view part gets the same delegate, and loses its own when this one is null or
    // already gone.
    if (auto strong = d.lock()) {
        ScrollView::setDelegate(std::weak_ptr<ScrollViewDelegate>(strong));
    } else {
        ScrollView::setDelegate(std::weak_ptr<ScrollViewDelegate>());
    }
    if (loaded_) {
        // Row heights can come from the delegate, so they are read again; cells of rows still in
        // view are kept and only reconfigured.
        loadModel();
        layoutCells();
    }
}

void TableView::setRowHeight(double h) {
    rowHeight_ = h;
    // Before the first load there is nothing to place, and the load will pick up the new height.
    // The delegate's own height for a row still goes first.
    if (loaded_) {
        loadModel();
        layoutCells();
    }
}

void TableView::setTableHeaderView(std::shared_ptr<View> v) {
    if (tableHeaderView_) tableHeaderView_->removeFromSuperview();
    tableHeaderView_ = std::move(v);
    if (tableHeaderView_) addSubview(tableHeaderView_);
    if (loaded_) {
        // The header's height shifts all sections down, so their positions are worked out again.
        loadModel();
        layoutCells();
    }
}

void TableView::setTableFooterView(std::shared_ptr<View> v) {
    if (tableFooterView_) tableFooterView_->removeFromSuperview();
    tableFooterView_ = std::move(v);
    if (tableFooterView_) addSubview(tableFooterView_);
    if (loaded_) {
        loadModel();
        layoutCells();
    }
}

void TableView::setBackgroundView(std::shared_ptr<View> v) {
    if (backgroundView_) backgroundView_->removeFromSuperview();
    backgroundView_ = std::move(v);
    if (backgroundView_) {
        backgroundView_->setFrame(bounds());
        // Index 0 puts it beneath the other subviews. `layoutSubviews` sets its frame again, as
        // the bounds move with scrolling.
        insertSubview(backgroundView_, 0);
    }
}

// ---- the model

void TableView::ensureLoaded() {
    if (loaded_) return;
    reloadData();
}

void TableView::loadModel() {
    // Strong references are held for the whole pass, so neither object can go away between two
    // questions.
    auto ds = dataSource();
    auto d = delegate();
    sections_.clear();
    const int count = ds ? std::max(0, ds->numberOfSectionsInTableView(*this)) : 0;
    for (int s = 0; s < count; ++s) {
        SectionModel m;
        // A negative count is taken as no rows, as is a negative section count above.
        m.rows = std::max(0, ds->numberOfRowsInSection(*this, s));
        m.header = ds->titleForHeaderInSection(*this, s);
        m.footer = ds->titleForFooterInSection(*this, s);
        for (int r = 0; r < m.rows; ++r) {
            double h = rowHeight_;
            if (d) {
                // The delegate may decline by returning nothing, which leaves the table's row
                // height; a negative height becomes 0.
                if (auto custom = d->heightForRowAtIndexPath(*this, {s, r}))
                    h = std::max(0.0, *custom);
            }
            m.heights.push_back(h);
        }
        sections_.push_back(std::move(m));
    }
    placeSections();
}

void TableView::placeSections() {
    // Works from the stored model without asking the data source, so it can run on each layout
    // pass. Positions run down from 0 through the table header, the sections and the table footer.
    const double width = bounds().width();
    double y = 0;
    if (tableHeaderView_) {
        Rect f = tableHeaderView_->frame();
        tableHeaderView_->setFrame({0, 0, width, f.height()});
        y += f.height();
    }
    const bool grouped = style_ == TableViewStyle::grouped;
    for (auto& m : sections_) {
        // Missing and empty titles are treated alike: a grouped table keeps 18 points there, a
        // plain one none.
        m.headerHeight = m.header && !m.header->empty() ? sectionHeaderHeight_ : (grouped ? 18 : 0);
        m.footerHeight = m.footer && !m.footer->empty() ? sectionFooterHeight_ : (grouped ? 18 : 0);
        m.top = y;
        // Example: a plain section at 0 with a 22-point title, two rows of 44 and no footer has
        // its rows at 22, and the next section starts at 110.
        m.rowsTop = y + m.headerHeight;
        y = m.rowsTop;
        for (double h : m.heights) y += h;
        y += m.footerHeight;
    }
    if (tableFooterView_) {
        Rect f = tableFooterView_->frame();
        tableFooterView_->setFrame({0, y, width, f.height()});
        y += f.height();
    }
    setContentSize({width, y});

    // Header labels, one per titled section; kept while their text stays.
    std::map<int, std::shared_ptr<Label>> kept;
    for (int s = 0; s < static_cast<int>(sections_.size()); ++s) {
        const auto& m = sections_[s];
        if (!m.header || m.header->empty()) continue;
        std::shared_ptr<Label> label;
        // A label is used again only if the same section still has the same text. It is taken out
        // of `headerViews_`, so what remains there after the loop is out of date and gets removed.
        if (auto it = headerViews_.find(s);
            it != headerViews_.end() && it->second->text() == *m.header) {
            label = it->second;
            headerViews_.erase(it);
        } else {
            label = std::make_shared<Label>();
            label->setText(*m.header);
            label->setNumberOfLines(0);
            label->setFont(Font::systemFont(grouped ? 13 : 14));
            label->setTextColor(grouped ? Color::white(0.43) : Color::blackColor());
            addSubview(label);
        }
        // Set for kept labels too, since the width or the sections above may have changed; 15
        // points stay free on each side.
        label->setFrame({15, m.top, std::max(0.0, width - 30), m.headerHeight});
        kept[s] = label;
    }
    for (auto& [s, label] : headerViews_) label->removeFromSuperview();
    headerViews_ = std::move(kept);
}

bool TableView::isValid(const IndexPath& ip) const {
    // Judged by the model, which can differ from the data source while an update is under way.
    return ip.section >= 0 && ip.section < static_cast<int>(sections_.size()) && ip.row >= 0 &&
           ip.row < sections_[ip.section].rows;
}

Rect TableView::rectForRowAtIndexPath(const IndexPath& ip) {
    ensureLoaded();
    // An invalid path gives an empty rectangle, which `scrollToRowAtIndexPath` takes as a sign to
    // do nothing.
    if (!isValid(ip)) return {};
    const auto& m = sections_[ip.section];
    double y = m.rowsTop;
    // The rows above are added up on each call, so the cost grows with the row's place in its
    // section.
    for (int r = 0; r < ip.row; ++r) y += m.heights[r];
    return {0, y, bounds().width(), m.heights[ip.row]};
}

void TableView::configure(TableViewCell& cell, const IndexPath& ip) {
    // Brings a cell in line with the table's present state. It runs for new and kept cells alike,
    // so a cell that was out of view during a change catches up when it appears.
    cell.setFrame(rectForRowAtIndexPath(ip));
    auto ds = dataSource();
    auto d = delegate();
    TableViewCellEditingStyle style = TableViewCellEditingStyle::none;
    // The data source must allow editing before the delegate is asked for the style; without a
    // delegate the style is delete.
    if (editing_ && ds && ds->canEditRowAtIndexPath(*this, ip)) {
        style = d ? d->editingStyleForRowAtIndexPath(*this, ip)
                  : TableViewCellEditingStyle::deleteStyle;
    }
    cell.setEditingStyle(style);
    cell.setShowsReorderControl(editing_ && ds && ds->canMoveRowAtIndexPath(*this, ip));
    // Set only on a difference, so that a layout pass does not repeat the change on cells that
    // already match.
    if (cell.isEditing() != editing_) cell.setEditing(editing_, false);
    const bool selected = selected_ && *selected_ == ip;
    if (cell.isSelected() != selected) cell.setSelected(selected, false);
    cell.setNeedsLayout();
}

void TableView::enqueue(const std::shared_ptr<TableViewCell>& cell) {
    // Takes the cell off the screen but not out of `cells_`; the caller has to do that.
    cell->removeFromSuperview();
    // Otherwise a pooled cell could come back for another row still looking selected.
    if (cell->isSelected()) cell->setSelected(false, false);
    // A cell without an identifier is not pooled and cannot be dequeued later.
    if (!cell->reuseIdentifier().empty()) reusePool_[cell->reuseIdentifier()].push_back(cell);
}

void TableView::layoutCells() {
    // Delegate and data source are called below and may cause another layout; a nested call
    // returns at once, so `cells_` is not changed by a second pass inside this one.
    if (layingOut_) return;
    layingOut_ = true;
    auto ds = dataSource();
    const Rect visible = bounds();
    std::set<IndexPath> wanted;
    if (visible.height() > 0) {
        for (int s = 0; s < static_cast<int>(sections_.size()); ++s) {
            const auto& m = sections_[s];
            double y = m.rowsTop;
            for (int r = 0; r < m.rows; ++r) {
                const double h = m.heights[r];
                // A row that merely touches an edge is not wanted: with the visible part from 100
                // to 300, a row from 56 to 100 is left out and one from 99 to 143 is in. Rows of
                // no height inside the visible part do pass this test.
                if (y < visible.maxY() && y + h > visible.minY()) wanted.insert({s, r});
                y += h;
            }
        }
    }
    // Cells that left go to the pool before new rows are filled, so the data source can dequeue
    // them in this same pass.
    for (auto it = cells_.begin(); it != cells_.end();) {
        if (!wanted.count(it->first)) {
            enqueue(it->second);
            it = cells_.erase(it);
        } else {
            ++it;
        }
    }
    for (const IndexPath& ip : wanted) {
        auto it = cells_.find(ip);
        std::shared_ptr<TableViewCell> cell;
        if (it != cells_.end()) {
            cell = it->second;
        } else {
            // Without a data source no new cell can be made, so the pass stops adding rows.
            if (!ds) break;
            cell = ds->cellForRowAtIndexPath(*this, ip);
            if (!cell) {
                // The flag has to be cleared before the throw, or later calls would all return at
                // the guard above.
                layingOut_ = false;
                throw NamedException("NSInternalInconsistencyException",
                                     "the data source gave no cell for row " + ip.description());
            }
            cells_[ip] = cell;
            // Cells lie under the section headers.
            std::shared_ptr<View> firstHeader;
            for (auto& [s, label] : headerViews_) {
                if (!firstHeader) firstHeader = label;
            }
            if (firstHeader) {
                insertSubviewBelow(cell, firstHeader);
            } else {
                addSubview(cell);
            }
        }
        configure(*cell, ip);
        // `it` still holds the result of the search made before the insertion, and a map's end
        // stays valid, so this is true just for cells added in this pass. The delegate is told
        // after the cell has been configured.
        if (it == cells_.end()) {
            if (auto d = delegate()) d->willDisplayCell(*this, *cell, ip);
        }
    }
    for (auto& [ip, cell] : cells_) cell->layoutIfNeeded();
    layingOut_ = false;
}

void TableView::reloadData() {
    KIT_UI_ASSERT_MAIN_THREAD();
    // All cells go back to the pool, so even rows that stay in view are asked for again and show
    // fresh content.
    for (auto& [ip, cell] : cells_) enqueue(cell);
    cells_.clear();
    // The rows may now mean something else, so the selection is dropped rather than carried over.
    selected_.reset();
    // Set before the data source is asked: a query it makes on the table would otherwise start
    // another reload through `ensureLoaded`.
    loaded_ = true;
    loadModel();
    layoutCells();
}

void TableView::layoutSubviews() {
    ScrollView::layoutSubviews();
    if (backgroundView_) backgroundView_->setFrame(bounds());
    if (!loaded_) {
        // The first layout loads the table; `reloadData` already places and fills it, so the rest
        // is skipped.
        reloadData();
        return;
    }
    // A width change resizes the rows and headers.
    placeSections();
    layoutCells();
}

void TableView::contentOffsetDidChange() {
    // Scrolling changes only which rows are in view, so the model and the section positions are
    // left alone.
    if (loaded_) layoutCells();
}

int TableView::numberOfSections() {
    ensureLoaded();
    return static_cast<int>(sections_.size());
}

int TableView::numberOfRowsInSection(int section) {
    ensureLoaded();
    if (section < 0 || section >= static_cast<int>(sections_.size())) return 0;
    return sections_[section].rows;
}

std::optional<std::string> TableView::headerTitle(int section) {
    ensureLoaded();
    if (section < 0 || section >= static_cast<int>(sections_.size())) return std::nullopt;
    return sections_[section].header;
}

std::optional<std::string> TableView::footerTitle(int section) {
    ensureLoaded();
    if (section < 0 || section >= static_cast<int>(sections_.size())) return std::nullopt;
    return sections_[section].footer;
}

std::shared_ptr<Label> TableView::headerViewForSection(int section) {
    ensureLoaded();
    auto it = headerViews_.find(section);
    // Sections without a title have no label and give null.
    return it == headerViews_.end() ? nullptr : it->second;
}

// ---- cells

std::shared_ptr<TableViewCell> TableView::cellForRowAtIndexPath(const IndexPath& ip) {
    KIT_UI_ASSERT_MAIN_THREAD();
    ensureLoaded();
    auto it = cells_.find(ip);
    // Only rows that have a cell at the moment are found. One scrolled out of view gives null, so
    // callers must test the result.
    return it == cells_.end() ? nullptr : it->second;
}

std::shared_ptr<TableViewCell> TableView::dequeueReusableCellWithIdentifier(
    const std::string& identifier) {
    // Takes the cell pooled last and removes it from the pool, so it is not handed out twice. On
    // null the data source has to make a new cell.
    auto it = reusePool_.find(identifier);
    if (it == reusePool_.end() || it->second.empty()) return nullptr;
    auto cell = it->second.back();
    it->second.pop_back();
    cell->prepareForReuse();
    return cell;
}

std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell& cell) const {
    for (const auto& [ip, c] : cells_) {
        // Compares the object itself, so a pooled cell has no path even if it showed a row before.
        if (c.get() == &cell) return ip;
    }
    return std::nullopt;
}

std::optional<IndexPath> TableView::indexPathForRowAtPoint(Point p) {
    ensureLoaded();
    for (int s = 0; s < static_cast<int>(sections_.size()); ++s) {
        const auto& m = sections_[s];
        double y = m.rowsTop;
        for (int r = 0; r < m.rows; ++r) {
            // Each row owns its top edge but not its bottom one, so a point on the border belongs
            // to the lower row. Headers, footers and points beyond the rows give nothing; `p.x`
            // plays no part.
            if (p.y >= y && p.y < y + m.heights[r]) return IndexPath{s, r};
            y += m.heights[r];
        }
    }
    return std::nullopt;
}

std::vector<std::shared_ptr<TableViewCell>> TableView::visibleCells() {
    ensureLoaded();
    std::vector<std::shared_ptr<TableViewCell>> out;
    for (auto& [ip, cell] : cells_) out.push_back(cell);
    return out;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() {
    ensureLoaded();
    std::vector<IndexPath> out;
    for (auto& [ip, cell] : cells_) out.push_back(ip);
    return out;
}

void TableView::scrollToRowAtIndexPath(const IndexPath& ip, TableViewScrollPosition position,
                                       bool animated) {
    const Rect r = rectForRowAtIndexPath(ip);
    if (r.isEmpty()) return;
    const double h = bounds().height();
    double y = contentOffset().y;
    switch (position) {
        case TableViewScrollPosition::top:
            y = r.y();
            break;
        case TableViewScrollPosition::middle:
            y = r.midY() - h / 2;
            break;
        case TableViewScrollPosition::bottom:
            y = r.maxY() - h;
            break;
        case TableViewScrollPosition::none:
            // Moves as little as possible. With the offset at 100 and a height of 200, a row from
            // 280 to 324 gives 324 - 200 = 124, while a row already fully in view leaves the
            // offset alone.
            if (r.y() < y) {
                y = r.y();
            } else if (r.maxY() > y + h) {
                y = r.maxY() - h;
            }
            break;
    }
    const Point min = minimumContentOffset(), max = maximumContentOffset();
    // Rows near the ends cannot always reach the requested place, so the offset is held to what
    // the content permits.
    setContentOffset({contentOffset().x, std::clamp(y, min.y, max.y)}, animated);
}

// ---- editing

void TableView::setEditing(bool editing, bool animated) {
    (void)animated;
    KIT_UI_ASSERT_MAIN_THREAD();
    editing_ = editing;
    if (!loaded_) return;
    // Only the cells in place need the change now; later ones get the mode from `configure` when
    // they are laid out.
    for (auto& [ip, cell] : cells_) configure(*cell, ip);
}

// ---- updates

void TableView::remap(const std::function<std::optional<IndexPath>(const IndexPath&)>& map) {
    // Carries cells and selection over to new paths without asking for new cells. `map` returns
    // nothing for a row that is gone, whose cell is then pooled. It must not send two rows to the
    // same path, or one cell would replace the other in the map. A new map is built so that old
    // and new paths do not mix.
    std::map<IndexPath, std::shared_ptr<TableViewCell>> moved;
    for (auto& [ip, cell] : cells_) {
        if (auto to = map(ip)) {
            moved[*to] = cell;
        } else {
            enqueue(cell);
        }
    }
    cells_ = std::move(moved);
    if (selected_) selected_ = map(*selected_);
}

void TableView::finishUpdate(const char* what) {
    // Inside a batch the check waits for the outermost `endUpdates`, as the data source may
    // already hold all changes while the model has only some.
    if (updateDepth_ > 0) return;
    auto ds = dataSource();
    const int sectionCount = ds ? ds->numberOfSectionsInTableView(*this) : 0;
    if (sectionCount != static_cast<int>(sections_.size())) {
        throw NamedException(
            "NSInternalInconsistencyException",
            std::string("Invalid update (") + what + "): the number of sections changed");
    }
    for (int s = 0; s < sectionCount; ++s) {
        const int now = ds->numberOfRowsInSection(*this, s);
        // The data source must already hold the change: after deleting one of five rows the model
        // says 4, and a source that still answers 5 causes the exception. The cells have been
        // renumbered by then.
        if (now != sections_[s].rows) {
            throw NamedException("NSInternalInconsistencyException",
                                 std::string("Invalid update (") + what +
                                     "): invalid number of rows in section " + std::to_string(s) +
                                     ": the data source has " + std::to_string(now) +
                                     ", the update leaves " + std::to_string(sections_[s].rows));
        }
    }
    // The counts agree, so titles and heights can be read afresh; `layoutCells` then fills the
    // rows that have no cell.
    loadModel();
    layoutCells();
}

void TableView::beginUpdates() {
    // The counts that the batch starts from are taken here if the table has not loaded yet, so the
    // data source should change only after this call.
    ensureLoaded();
    ++updateDepth_;
}

void TableView::endUpdates() {
    // A call without a matching `beginUpdates` is ignored.
    if (updateDepth_ == 0) return;
    // Counted down before the check, since `finishUpdate` does nothing while the depth is above
    // zero.
    if (--updateDepth_ == 0) finishUpdate("batch");
}

void TableView::reloadRowsAtIndexPaths(const std::vector<IndexPath>& rows, TableViewRowAnimation) {
    KIT_UI_ASSERT_MAIN_THREAD();
    ensureLoaded();
    for (const auto& ip : rows) {
        if (!isValid(ip)) {
            throw NamedException("NSInternalInconsistencyException",
                                 "reloading row " + ip.description() + " that does not exist");
        }
        if (auto it = cells_.find(ip); it != cells_.end()) {
            // With its cell gone from `cells_` the row counts as new, and the next `layoutCells`
            // asks the data source for it again.
            enqueue(it->second);
            cells_.erase(it);
        }
    }
    finishUpdate("reload");
}

void TableView::deleteRowsAtIndexPaths(const std::vector<IndexPath>& rows, TableViewRowAnimation) {
    KIT_UI_ASSERT_MAIN_THREAD();
    ensureLoaded();
    std::set<IndexPath> gone;
    for (const auto& ip : rows) {
        if (!isValid(ip)) {
            throw NamedException("NSInternalInconsistencyException",
                                 "deleting row " + ip.description() + " that does not exist");
        }
        // The set drops duplicates, so a path given twice lowers the row count once. Nothing is
        // changed until the whole list has passed the test.
        gone.insert(ip);
    }
    remap([&](const IndexPath& ip) -> std::optional<IndexPath> {
        if (gone.count(ip)) return std::nullopt;
        int before = 0;
        for (const auto& g : gone) {
            // A row moves up by the number of deleted rows above it in its section: with 1 and 3
            // gone, row 4 becomes row 2.
            if (g.section == ip.section && g.row < ip.row) ++before;
        }
        return IndexPath{ip.section, ip.row - before};
    });
    // Done after the renumbering. Within a batch, later calls are judged by these new counts, so
    // their paths must allow for the deletions made before them.
    for (const auto& g : gone) sections_[g.section].rows -= 1;
    finishUpdate("delete");
}

void TableView::insertRowsAtIndexPaths(const std::vector<IndexPath>& rows, TableViewRowAnimation) {
    KIT_UI_ASSERT_MAIN_THREAD();
    ensureLoaded();
    std::map<int, std::vector<int>> added;
    for (const auto& ip : rows) {
        if (ip.section < 0 || ip.section >= static_cast<int>(sections_.size()) || ip.row < 0) {
            throw NamedException("NSInternalInconsistencyException",
                                 "inserting row " + ip.description() + " in no section");
        }
        added[ip.section].push_back(ip.row);
    }
    // The loop below needs ascending rows, because each insertion shifts the places that the next
    // ones are compared with.
    for (auto& [s, list] : added) std::sort(list.begin(), list.end());
    remap([&](const IndexPath& ip) -> std::optional<IndexPath> {
        auto it = added.find(ip.section);
        if (it == added.end()) return ip;
        int row = ip.row;
        for (int p : it->second) {
            // The given paths are places after the insertion. Inserting at 1 and 3 sends old row 1
            // to 2, and old row 2 first to 3 and then, as 3 is taken too, to 4.
            if (p <= row) ++row;
        }
        return IndexPath{ip.section, row};
    });
    for (auto& [s, list] : added) sections_[s].rows += static_cast<int>(list.size());
    finishUpdate("insert");
}

void TableView::moveRowAtIndexPath(const IndexPath& from, const IndexPath& to) {
    KIT_UI_ASSERT_MAIN_THREAD();
    ensureLoaded();
    if (!isValid(from)) {
        throw NamedException("NSInternalInconsistencyException",
                             "moving row " + from.description() + " that does not exist");
    }
    remap([&](const IndexPath& ip) -> std::optional<IndexPath> {
        if (ip == from) return to;
        IndexPath p = ip;
        // Taking out comes before putting in, so `to` is a place in the list without the moved
        // row. Moving row 1 to 3 sends row 2 to 1 and row 3 to 2, while row 4 goes to 3 and back
        // to 4.
        if (p.section == from.section && p.row > from.row) --p.row;  // taken out
        if (p.section == to.section && p.row >= to.row) ++p.row;     // put in
        return p;
    });
    // Within one section the two changes cancel out; between sections a row passes from one count
    // to the other.
    sections_[from.section].rows -= 1;
    if (to.section >= 0 && to.section < static_cast<int>(sections_.size()))
        sections_[to.section].rows += 1;
    finishUpdate("move");
}

// ---- selection

void TableView::selectRowAtIndexPath(std::optional<IndexPath> ip, bool animated,
                                     TableViewScrollPosition position) {
    ensureLoaded();
    if (selected_) {
        // The old row may have no cell now; its selection still ends, because `configure` compares
        // with `selected_` when the cell appears.
        if (auto cell = cellForRowAtIndexPath(*selected_)) cell->setSelected(false, animated);
    }
    selected_.reset();
    // No path or an invalid one just clears the selection. The delegate is not told of a selection
    // made from code, unlike in `userSelectRow`.
    if (!ip || !isValid(*ip)) return;
    selected_ = ip;
    if (auto cell = cellForRowAtIndexPath(*ip)) cell->setSelected(true, animated);
    if (position != TableViewScrollPosition::none) scrollToRowAtIndexPath(*ip, position, animated);
}

void TableView::deselectRowAtIndexPath(const IndexPath& ip, bool animated) {
    KIT_UI_ASSERT_MAIN_THREAD();
    if (auto cell = cellForRowAtIndexPath(ip)) cell->setSelected(false, animated);
    // `selected_` is cleared only if it is this very row, so deselecting another one keeps the
    // current selection.
    if (selected_ && *selected_ == ip) selected_.reset();
}

bool TableView::userSelectRow(const IndexPath& ip) {
    KIT_UI_ASSERT_MAIN_THREAD();
    ensureLoaded();
    if (!isValid(ip)) return false;
    if (!allowsSelection_ || (editing_ && !allowsSelectionDuringEditing_)) return false;
    // The delegate may drop the last other reference to the table while it is being called; this
    // one keeps it alive until the method returns.
    auto keep = weak_from_this().lock();
    auto d = delegate();
    // The delegate can refuse by returning nothing, or send the selection to another row, which
    // must exist as well.
    std::optional<IndexPath> target = d ? d->willSelectRowAtIndexPath(*this, ip) : ip;
    if (!target || !isValid(*target)) return false;
    // Choosing the selected row again skips the deselection but still reports the selection.
    if (selected_ && *selected_ != *target) {
        const IndexPath old = *selected_;
        deselectRowAtIndexPath(old, false);
        if (d) d->didDeselectRowAtIndexPath(*this, old);
    }
    selected_ = target;
    if (auto cell = cellForRowAtIndexPath(*target)) cell->setSelected(true, false);
    if (d) d->didSelectRowAtIndexPath(*this, *target);
    return true;
}

bool TableView::userDeleteRow(const IndexPath& ip) {
    KIT_UI_ASSERT_MAIN_THREAD();
    ensureLoaded();
    auto ds = dataSource();
    // Each refusal returns false before anything has changed. The data source must both handle the
    // commit and permit editing of this row.
    if (!ds || !isValid(ip) || !ds->answersCommitEditingStyle()) return false;
    if (!ds->canEditRowAtIndexPath(*this, ip)) return false;
    auto d = delegate();
    const auto style =
        d ? d->editingStyleForRowAtIndexPath(*this, ip) : TableViewCellEditingStyle::deleteStyle;
    if (style != TableViewCellEditingStyle::deleteStyle) return false;
    auto keep = weak_from_this().lock();
    // The table removes nothing itself here: the data source is expected to drop the row and then
    // report it through `deleteRowsAtIndexPaths` or a reload. True means the request was handed
    // on.
    ds->commitEditingStyle(*this, TableViewCellEditingStyle::deleteStyle, ip);
    return true;
}

std::optional<IndexPath> TableView::userMoveRow(const IndexPath& from, const IndexPath& proposed) {
    KIT_UI_ASSERT_MAIN_THREAD();
    ensureLoaded();
    auto ds = dataSource();
    // Moving needs editing mode, a source that handles moves and a row that exists; otherwise
    // nothing is returned and nothing has changed.
    if (!editing_ || !ds || !isValid(from) || !ds->answersMoveRow()) return std::nullopt;
    if (!ds->canMoveRowAtIndexPath(*this, from)) return std::nullopt;
    if (proposed.section < 0 || proposed.section >= static_cast<int>(sections_.size()))
        return std::nullopt;
    // A row can land on any existing place of its own section, or at any
    // place up to one past the end of another.
    IndexPath to = proposed;
    // With three rows the same section offers places 0 to 2, since the row itself leaves one free,
    // while another section of three offers 0 to 3.
    const int limit = sections_[to.section].rows - (to.section == from.section ? 1 : 0);
    to.row = std::clamp(to.row, 0, std::max(0, limit));
    auto keep = weak_from_this().lock();
    // The delegate sees the clamped place and may choose a different one, which is why the section
    // is tested again afterwards.
    if (auto d = delegate()) to = d->targetIndexPathForMove(*this, from, to);
    if (to.section < 0 || to.section >= static_cast<int>(sections_.size())) return std::nullopt;
    // The data source changes its data first, because `loadModel` below reads the counts and
    // heights back from it.
    ds->moveRowAtIndexPath(*this, from, to);
    // The table moved the cell itself: only the model follows.
    remap([&](const IndexPath& ip) -> std::optional<IndexPath> {
        if (ip == from) return to;
        IndexPath p = ip;
        if (p.section == from.section && p.row > from.row) --p.row;
        if (p.section == to.section && p.row >= to.row) ++p.row;
        return p;
    });
    // The counts are read anew rather than adjusted by hand, so this path skips the comparison in
    // `finishUpdate`.
    loadModel();
    layoutCells();
    return to;
}

}  // namespace kit
