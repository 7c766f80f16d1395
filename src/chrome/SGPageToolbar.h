#pragma once

// The bar at the top of the phone browser. Left to right: back, forward, the address field, the
// downloads button (while downloads are queued or records of them exist), the options button,
// the file-manager button and the tab-count button; "Cancel" takes the right-hand buttons' place
// while the user types, with the suggestion list full width under the bar (search mode).
//
// It mirrors the selected tab (`updateChrome`); it collapses to a 20-point line showing only the
// host while the page is scrolled ("hideNavigationBarAtFullHeight") and comes back at full
// height at once when asked ("showNavigationBarAtFullHeight", a tap on the bar, a badge update);
// it opens the downloads list and the file manager full screen, the pager's overview and the
// option menu; its downloads button carries the number of queued downloads as a badge; and as a
// delegate of the download queue it keeps the download records the downloads list shows.
//
// The bar reaches the browser only through its pager (`browser`, held weakly). Main thread only.

#include <functional>
#include <memory>
#include <string>

#include "chrome/SGSearchDelegate.h"
#include "downloads/DownloadManagerDelegate.h"
#include "downloads/DownloadsReturnView.h"
#include "kit/foundation/ObserverToken.h"
#include "kit/ui/Color.h"
#include "kit/ui/View.h"
#include "settings/PAPasscodeViewController.h"

namespace kit {
class Button;
class NavigationController;
class TapGestureRecognizer;
class ViewController;
}  // namespace kit

namespace tavrin {

class OptionMenuActions;
class SGPageViewController;
class SGSearchField;
class SGSearchViewController;

class SGPageToolbar : public kit::View,
                      public SGSearchDelegate,
                      public DownloadManagerDelegate,
                      public DownloadsReturnView,
                      public PAPasscodeViewControllerDelegate {
  public:
    // The side of the right-hand buttons, the back and forward buttons' side, "Cancel"'s width.
    static constexpr double kButtonSide = 36;
    static constexpr double kNavigationSide = 30;
    static constexpr double kCancelWidth = 77;
    // The field's frame at creation, which the bar returns it to.
    static constexpr double kFieldWidth = 200;
    static constexpr double kFieldHeight = 30;
    // The collapsed bar's height, where it lies, and how long the field's slides take.
    static constexpr double kCollapsedHeight = 20;
    static constexpr double kStatusBarHeight = 20;
    static constexpr double kSlideDuration = 0.2;
    static constexpr double kSearchModeDuration = 0.25;
    // The titles of the downloads list and the file manager.
    static constexpr const char* kDownloadsTitle = "Downloads";
    static constexpr const char* kFilesTitle = "File Manager";
    // The colour of the tab count and of "Cancel".
    static kit::Color titleColor() { return kit::Color::rgb255(46, 46, 46); }

    // A bar of `browser` (kept weakly), registered with the download queue and, on the phone
    // from system version 7, with the collapse and expansion notifications.
    static std::shared_ptr<SGPageToolbar> make(const kit::Rect& frame,
                                               const std::shared_ptr<SGPageViewController>& browser);
    SGPageToolbar(const kit::Rect& frame, std::weak_ptr<SGPageViewController> browser);
    ~SGPageToolbar() override;
    std::string className() const override { return "SGPageToolbar"; }

    std::shared_ptr<SGPageViewController> browser() const { return browser_.lock(); }
    const std::shared_ptr<SGSearchField>& searchField() const { return searchField_; }
    const std::shared_ptr<SGSearchViewController>& searchController() const {
        return searchController_;
    }
    const std::shared_ptr<kit::Button>& backButton() const { return backButton_; }
    const std::shared_ptr<kit::Button>& forwardButton() const { return forwardButton_; }
    const std::shared_ptr<kit::Button>& downloadsButton() const { return downloadsButton_; }
    const std::shared_ptr<kit::Button>& optionsButton() const { return optionsButton_; }
    const std::shared_ptr<kit::Button>& filesButtons() const { return filesButtons_; }
    const std::shared_ptr<kit::Button>& tabsButton() const { return tabsButton_; }
    const std::shared_ptr<kit::Button>& cancelButton() const { return cancelButton_; }
    // The navigation controller of the list last presented.
    const std::shared_ptr<kit::NavigationController>& navController() const {
        return navController_;
    }
    bool isScrolling() const { return isScrolling_; }
    bool searchMaskVisible() const { return searchMaskVisible_; }
    // The option menu and what it holds (sheet, composers, screens).
    OptionMenuActions& options() const { return *options_; }

    // ---- Chrome
    void updateChrome();
    void closePopover() {}

    // ---- Collapse and expansion
    void hideNavigationBarAtFullHeight();
    // Expands when collapsed.
    void showNavigationBarAtFullHeight();
    void showNavigationBarAtFullHeightAnimate();
    void hideNavigationBarButtons();
    void singleTapGestureCaptured();

    // ---- Buttons
    void pressedTabsButton();
    void btnShowDownloads();
    void btnShowFileMgr();
    void cancelSearchButton();
    void showOptions();

    // ---- The address field and search mode
    void textFieldDidBeginEditing();
    bool shouldChangeCharacters(const std::string& changedText);
    bool textFieldShouldReturn();
    void presentSearchController();
    void dismissSearchController();

    // ---- The suggestions' delegate
    std::string text() override;
    void finishSearch(const std::string& text, const std::string& title) override;
    void finishPageSearch(const std::string& text) override;
    void userScrolledSuggestions() override;

    // ---- Downloads
    void updateDownloadsBadge() override;
    void didQueueDownload(const std::shared_ptr<Download>& download) override;
    void didCancelDownload(const std::shared_ptr<Download>& download) override;
    void didFinishDownload(const std::shared_ptr<Download>& download) override;
    void didUpdateDownload(const std::shared_ptr<Download>& download) override;
    void didErrorDownload(const std::shared_ptr<Download>& download) override;

    // ---- A passcode screen's results (no screen makes the bar its delegate today): a new or
    // changed code is kept only as a verifier and turns the protection on, a removal clears the
    // code and turns it off, a cancel leaves an unset protection off; each closes the screen.
    void PAPasscodeViewControllerDidSetPasscode(PAPasscodeViewController& screen) override;
    bool answersDidSetPasscode() const override { return true; }
    void PAPasscodeViewControllerDidChangePasscode(PAPasscodeViewController& screen) override;
    bool answersDidChangePasscode() const override { return true; }
    void PAPasscodeViewControllerDidRemovePasscode(PAPasscodeViewController& screen) override;
    bool answersDidRemovePasscode() const override { return true; }
    void PAPasscodeViewControllerDidCancel(PAPasscodeViewController& screen) override;
    bool answersDidCancel() const override { return true; }

    void layoutSubviews() override;
    void drawRect(kit::GraphicsContext& context, const kit::Rect& rect) override;

  private:
    void build();
    std::shared_ptr<SGPageToolbar> self();
    std::string pageAddress() const;
    // The screen's size now, in the orientation the status bar is in.
    kit::Size screenSize() const;
    void setRightButtonsAlpha(double alpha);
    void setRightButtonsHidden(bool hidden);
    void setAllButtonsShown(bool shown);
    void presentList(const std::shared_ptr<kit::ViewController>& list, const char* title);

    std::weak_ptr<SGPageViewController> browser_;
    std::shared_ptr<kit::Button> backButton_;
    std::shared_ptr<kit::Button> forwardButton_;
    std::shared_ptr<kit::Button> downloadsButton_;
    std::shared_ptr<kit::Button> optionsButton_;
    std::shared_ptr<kit::Button> filesButtons_;
    std::shared_ptr<kit::Button> tabsButton_;
    std::shared_ptr<kit::Button> cancelButton_;
    std::shared_ptr<SGSearchField> searchField_;
    std::shared_ptr<SGSearchViewController> searchController_;
    std::shared_ptr<kit::NavigationController> navController_;
    std::shared_ptr<kit::TapGestureRecognizer> tap_;
    std::shared_ptr<OptionMenuActions> options_;
    bool isScrolling_ = false;
    bool searchMaskVisible_ = false;
    kit::Rect savedSearchRect_;
    kit::ObserverToken hideObservation_;
    kit::ObserverToken showObservation_;
    kit::ObserverToken hideButtonsObservation_;
};

}  // namespace tavrin
