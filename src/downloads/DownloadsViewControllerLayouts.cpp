// The layouts of the downloads list and its rows, as code builders of the nib registry.
#include "downloads/DownloadTableViewCell.h"
#include "downloads/DownloadsViewController.h"
#include "kit/ui/Font.h"
#include "kit/ui/NibRegistry.h"
#include "kit/ui/TableView.h"

namespace tavrin {

namespace {

// Builds the list's table and its row cells in code and registers the builders by name. Three row
// layouts share rowLayout and differ in name and width. A registered builder makes a cell, adds
// its views to the content view, hands them to the cell as outlets, and wires both buttons to the
// cell's own methods. registerNibs has to run before one of these names is loaded.
std::shared_ptr<kit::Label> label(const kit::Rect& frame, const kit::Font& font,
                                  const kit::Color& color) {
    auto l = std::make_shared<kit::Label>(frame);
    l->setFont(font);
    l->setTextColor(color);
    l->setAutoresizingMask(kit::Autoresizing::flexibleWidth);
    return l;
}

// One row `width` points wide: the texts on the left, the two buttons on the right.
std::vector<std::shared_ptr<kit::View>> rowLayout(const char* layoutName, double width) {
    const double h = DownloadsViewController::kRowHeight;
    auto cell = std::make_shared<DownloadTableViewCell>(layoutName);
    cell->setFrame({0, 0, width, h});
    auto content = cell->contentView();
    // The 110 points hold the left margin and the button column. At width 320 the texts span 10 to
    // 220, the start/stop button 224 to 260 and the delete button 264 to 314.
    const double textWidth = width - 110;
    const kit::Color grey = kit::Color::white(0.4);

    auto name = label({10, 6, textWidth, 20}, kit::Font::boldSystemFont(15), kit::Color::blackColor());
    auto url = label({10, 27, textWidth, 15}, kit::Font::systemFont(11), grey);
    // Shares the address label's frame, so one of the two has to be hidden at any time; a new row
    // starts with the address showing.
    auto error = label({10, 27, textWidth, 15}, kit::Font::systemFont(11), kit::Color::redColor());
    error->setHidden(true);
    auto bar = std::make_shared<kit::ProgressView>(kit::Rect{10, 47, textWidth, 2});
    bar->setAutoresizingMask(kit::Autoresizing::flexibleWidth);
    auto bandwidth = label({10, 53, textWidth / 2, 18}, kit::Font::systemFont(12), grey);
    // Takes the right half of the line: at width 320 the received figure spans 10 to 115 and this
    // one 115 to 220.
    auto eta = label({10 + textWidth / 2, 53, textWidth / 2, 18}, kit::Font::systemFont(12), grey);
    eta->setTextAlignment(kit::TextAlignment::right);

    auto startStop = std::make_shared<kit::Button>(kit::Rect{width - 96, (h - 36) / 2, 36, 36});
    // A flexible left margin keeps the button at its distance from the right edge when the row is
    // laid out wider than it was built.
    startStop->setAutoresizingMask(kit::Autoresizing::flexibleLeftMargin);
    auto remove = std::make_shared<kit::Button>(kit::Rect{width - 56, (h - 30) / 2, 50, 30});
    remove->setAutoresizingMask(kit::Autoresizing::flexibleLeftMargin);
    remove->setTitle("Delete");
    remove->setTitleColor(kit::Color::redColor());
    remove->titleLabel()->setFont(kit::Font::systemFont(13));

    for (const std::shared_ptr<kit::View>& v :
         std::vector<std::shared_ptr<kit::View>>{name, url, error, bar, bandwidth, eta, startStop,
                                                 remove}) {
        content->addSubview(v);
    }
    cell->setNameLabel(name);
    cell->setUrlLabel(url);
    cell->setErrorLabel(error);
    cell->setProgressView(bar);
    cell->setBandwidthLabel(bandwidth);
    cell->setEtaLabel(eta);
    cell->setStartStopButton(startStop);
    cell->setDeleteButton(remove);

    // (weak: the buttons are the cell's own subviews)
    std::weak_ptr<DownloadTableViewCell> weak = cell;
    // A strong pointer in the handler would close a cycle from cell to button to handler and back,
    // and the cell would never be freed.
    startStop->addTarget(
        [weak](kit::Control&) {
            if (auto row = weak.lock()) row->startStopDownload();
        },
        kit::ControlEvent::touchUpInside);
    remove->addTarget(
        [weak](kit::Control&) {
            if (auto row = weak.lock()) row->deleteDownload();
        },
        kit::ControlEvent::touchUpInside);
    // The cell is the first and sole object, which is where code loading the nib looks for it.
    return {cell};
}

}  // namespace

void DownloadsViewController::registerNibs() {
    // The four names are registered together, so finding the first one stands for all of them and
    // repeated calls change nothing.
    if (kit::NibRegistry::hasNib(kNibName)) return;
    kit::NibRegistry::registerNib(kNibName, [](kit::ViewController&) {
        // The pad's popover size; the table follows its container.
        auto table = std::make_shared<kit::TableView>(kit::Rect{0, 0, 320, 480},
                                                      kit::TableViewStyle::plain);
        table->setAutoresizingMask(kit::Autoresizing::flexibleWidth |
                                   kit::Autoresizing::flexibleHeight);
        table->setRowHeight(kRowHeight);
        return table;
    });
    // The layout name is also passed to the cell, where it becomes the reuse identifier, so cells
    // of different widths are not mixed up in reuse.
    kit::NibRegistry::registerObjects(kCellNibName, [] { return rowLayout(kCellNibName, 320); });
    kit::NibRegistry::registerObjects(kBigCellNibName,
                                      [] { return rowLayout(kBigCellNibName, 375); });
    kit::NibRegistry::registerObjects(kXtraBigCellNibName,
                                      [] { return rowLayout(kXtraBigCellNibName, 414); });
}

}  // namespace tavrin
