#pragma once

// The bar at the top of the iPad container's header: from left to right the back, forward and
// bookmarks buttons, the address field, and the options, downloads and files buttons.
//
// It owns everything that opens from it. While the address field is edited a popover of address
// suggestions hangs under the bar: it is made when editing begins, shows once the text is not
// empty and goes when it is empty again; a tap outside it makes the toolbar forget it, so no
// suggestions show until the next editing begins. The bookmarks, downloads and files buttons open
// popovers of lists that are each made once and kept, so a list keeps its state between openings.
// The options button opens the option menu (`OptionMenuActions`). At most one of all these is
// open: every opening first closes what is open (`destroyPopovers`).
//
// Tapping the address field selects its whole text, so what the user types replaces the address
// shown rather than being added to it.
//
// The toolbar reaches the browser only through its container (`browser`): navigation, the
// selected page's address, opening typed text and finding in the page. It is also a delegate of
// the download queue: it keeps the download records and shows the number of running downloads on
// its downloads button. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "chrome/SGSearchDelegate.h"
#include "downloads/DownloadManagerDelegate.h"
#include "kit/ui/View.h"
#include "settings/BookmarkReturnView.h"

namespace kit {
class Button;
class NavigationController;
class PopoverController;
class ViewController;
}  // namespace kit

namespace tavrin {

class OptionMenuActions;
class SGBrowserViewController;
class SGSearchField;
class SGSearchViewController;
class SGTabsToolbar;

// What the app supplies the toolbar with: the downloads list and the file manager, whose classes
// the toolbar does not know (the app wires their toolbar and container references). An empty
// factory gets a plain controller of the interface layout of that name
// ("DownloadsViewController", "DirectoryViewController"). Installed once at launch; main thread.
struct ToolbarServices {
    // The downloads list that closes the popover through `toolbar`.
    std::function<std::shared_ptr<kit::ViewController>(const std::shared_ptr<SGTabsToolbar>& toolbar)>
        makeDownloadsList;
    // The file manager listing `directory`, closing the popover through `toolbar`, playing media
    // through `browser`.
    std::function<std::shared_ptr<kit::ViewController>(
        const std::shared_ptr<SGTabsToolbar>& toolbar,
        const std::shared_ptr<SGBrowserViewController>& browser, const std::string& directory)>
        makeFileManager;

    static const ToolbarServices& installed();
    static void install(ToolbarServices services);
};

class SGTabsToolbar : public kit::View,
                      public SGSearchDelegate,
                      public DownloadManagerDelegate,
                      public BookmarkReturnView {
  public:
    // The pictures of the six buttons, left to right.
    static constexpr const char* kBackImage = "Previous";
    static constexpr const char* kForwardImage = "Next";
    static constexpr const char* kBookmarksImage = "Bookmarks";
    static constexpr const char* kOptionsImage = "List";
    static constexpr const char* kDownloadsImage = "Download";
    static constexpr const char* kFilesImage = "Filing_Double";
    // The side of a button, and the size of the downloads and files popovers.
    static constexpr double kButtonSide = 40;
    static constexpr double kListWidth = 320;
    static constexpr double kListHeight = 480;
    // The titles of the downloads and files lists.
    static constexpr const char* kDownloadsTitle = "Downloads";
    static constexpr const char* kFilesTitle = "File Manager";
    // How long the badge takes to change.
    static constexpr double kBadgeAnimationDuration = 0.2;

    // A toolbar of `browser` (kept weakly), brought up to date with it and registered with the
    // download queue.
    static std::shared_ptr<SGTabsToolbar> make(const kit::Rect& frame,
                                               const std::shared_ptr<SGBrowserViewController>& browser);
    SGTabsToolbar(const kit::Rect& frame, std::weak_ptr<SGBrowserViewController> browser);
    ~SGTabsToolbar() override;
    std::string className() const override { return "SGTabsToolbar"; }

    std::shared_ptr<SGBrowserViewController> browser() const { return browser_.lock(); }
    const std::shared_ptr<kit::Button>& backItem() const { return backItem_; }
    const std::shared_ptr<kit::Button>& forwardItem() const { return forwardItem_; }
    const std::shared_ptr<kit::Button>& bookmarksItem() const { return bookmarksItem_; }
    const std::shared_ptr<kit::Button>& systemItem() const { return systemItem_; }
    const std::shared_ptr<kit::Button>& downloadsItem() const { return downloadsItem_; }
    const std::shared_ptr<kit::Button>& filesItem() const { return filesItem_; }
    const std::shared_ptr<SGSearchField>& searchField() const { return searchField_; }
    const std::shared_ptr<SGSearchViewController>& searchController() const {
        return searchController_;
    }
    // The one popover now made (suggestions, bookmarks, downloads or files), or nil.
    const std::shared_ptr<kit::PopoverController>& popoverController() const {
        return popoverController_;
    }
    // The three lists, made on first use.
    const std::shared_ptr<kit::NavigationController>& bookmarks() const { return bookmarks_; }
    const std::shared_ptr<kit::NavigationController>& downloads() const { return downloads_; }
    const std::shared_ptr<kit::NavigationController>& files() const { return files_; }
    // The option menu and what it holds (sheet, composers, screens).
    OptionMenuActions& options() const { return *options_; }

    // ---- Chrome
    // The field's text (unless it is edited), the navigation buttons and the field's state follow
    // the selected tab; a page at rest that finished loading ends its progress.
    void updateChrome();
    // Closes the open popover and the option sheet (the sheet as if nothing was chosen).
    void destroyPopovers() override;
    // The same, for the container.
    void closePopover() { destroyPopovers(); }

    // ---- Button actions
    void showBookmarks(const std::shared_ptr<kit::View>& sender);
    void showDownloads(const std::shared_ptr<kit::View>& sender);
    void showFiles(const std::shared_ptr<kit::View>& sender);
    void showOptions(const std::shared_ptr<kit::View>& sender);

    // ---- The address field's delegate
    void textFieldDidBeginEditing();
    bool shouldChangeCharacters(const std::string& changedText);
    bool textFieldShouldClear();
    bool textFieldShouldReturn();
    void textFieldDidEndEditing();
    // Makes the suggestion popover (not shown) unless one exists.
    void createPopover();
    // A tap outside a popover closed it: it is forgotten.
    void popoverControllerDidDismissPopover();

    // ---- The suggestions' delegate
    std::string text() override;
    void finishSearch(const std::string& text, const std::string& title) override;
    void finishPageSearch(const std::string& text) override;

    // ---- The download queue's delegate: the badge, and the records of queued downloads
    void didQueueDownload(const std::shared_ptr<Download>& download) override;
    void didCancelDownload(const std::shared_ptr<Download>& download) override;
    void didFinishDownload(const std::shared_ptr<Download>& download) override;
    void didUpdateDownload(const std::shared_ptr<Download>& download) override;
    void didErrorDownload(const std::shared_ptr<Download>& download) override;
    // The downloads button shows the number of running downloads (none: no badge); while any
    // run the device does not sleep.
    void updateDownloadsBadge();

    void layoutSubviews() override;
    void drawRect(kit::GraphicsContext& context, const kit::Rect& rect) override;

  private:
    void build();
    std::shared_ptr<SGTabsToolbar> self();
    // Closes what is open, makes the list once with `make`, shows it from `sender`.
    void showList(std::shared_ptr<kit::NavigationController>& list,
                  const std::function<std::shared_ptr<kit::NavigationController>()>& make,
                  const std::shared_ptr<kit::View>& sender);
    // The address of the selected page ("" without one).
    std::string pageAddress() const;

    std::weak_ptr<SGBrowserViewController> browser_;
    std::shared_ptr<kit::Button> backItem_;
    std::shared_ptr<kit::Button> forwardItem_;
    std::shared_ptr<kit::Button> bookmarksItem_;
    std::shared_ptr<kit::Button> systemItem_;
    std::shared_ptr<kit::Button> downloadsItem_;
    std::shared_ptr<kit::Button> filesItem_;
    std::shared_ptr<SGSearchField> searchField_;
    std::shared_ptr<SGSearchViewController> searchController_;
    std::shared_ptr<kit::PopoverController> popoverController_;
    std::shared_ptr<kit::NavigationController> bookmarks_;
    std::shared_ptr<kit::NavigationController> downloads_;
    std::shared_ptr<kit::NavigationController> files_;
    std::shared_ptr<OptionMenuActions> options_;
};

}  // namespace tavrin
