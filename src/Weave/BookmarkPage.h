#pragma once

// The synced bookmarks page: the account's bookmarks by folder, as the sync worker left them in
// the history store. The top level shows the four root folders as sections (headers only over
// the non-empty ones); a folder page shows that folder's children in one section. A picked
// folder pushes a page of its own with the same browser; a picked bookmark goes to the browser
// container when the app may go online (on the phone the page then goes away, on the iPad the
// popover stays), otherwise the user gets the "Cannot Load Page" report. An entry without an
// address is not handed on. The page re-reads the store at every reload and reloads on
// "kWeaveDataRefreshNotification" only while on screen. Main thread.

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/foundation/ObserverToken.h"
#include "kit/ui/TableViewController.h"
#include "store/BookmarkEntry.h"

namespace tavrin {

class URLStringHandler;

class BookmarkPage : public kit::TableViewController {
  public:
    // The root folders in section order.
    static constexpr std::array<const char*, 4> kRootFolders = {"toolbar", "menu", "mobile",
                                                                "unfiled"};
    static constexpr double kPopoverWidth = 320;
    static constexpr double kPopoverHeight = 660;

    explicit BookmarkPage(kit::TableViewStyle style = kit::TableViewStyle::plain);
    std::string className() const override { return "BookmarkPage"; }

    // The folder shown (nil: the top level); set before the page appears.
    void setParent(std::optional<std::string> folderId) { parentid_ = std::move(folderId); }
    const std::optional<std::string>& parent() const { return parentid_; }
    void setBrowser(const std::shared_ptr<URLStringHandler>& browser) { browser_ = browser; }
    std::shared_ptr<URLStringHandler> browser() const { return browser_.lock(); }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    // Reloads the table.
    void refresh();
    // Has the parent controller dismiss the page (the phone's Cancel button).
    void dismiss();

    int numberOfSectionsInTableView(kit::TableView& tableView) override;
    std::optional<std::string> titleForHeaderInSection(kit::TableView& tableView,
                                                       int section) override;
    int numberOfRowsInSection(kit::TableView& tableView, int section) override;
    std::shared_ptr<kit::TableViewCell> cellForRowAtIndexPath(kit::TableView& tableView,
                                                              kit::IndexPath indexPath) override;
    void didSelectRowAtIndexPath(kit::TableView& tableView, kit::IndexPath indexPath) override;

    // All on the iPad, all but upside-down on the phone.
    unsigned supportedInterfaceOrientations() const override;
    // Portrait, and every orientation on the iPad.
    bool shouldAutorotateToInterfaceOrientation(kit::InterfaceOrientation o) const override;

  private:
    // The entries of `section` as last read; nil when there is no such section.
    const std::vector<BookmarkEntry>* entries(int section) const;

    std::optional<std::string> parentid_;
    std::shared_ptr<const std::vector<BookmarkEntry>> bookmarks_;
    std::array<std::shared_ptr<const std::vector<BookmarkEntry>>, 4> topLevelBookmarks_;
    std::weak_ptr<URLStringHandler> browser_;
    kit::ObserverToken refreshObserver_;
};

}  // namespace tavrin
