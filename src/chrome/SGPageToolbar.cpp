/*
 * Builds the phone browser's top bar and turns taps, typing, notifications and download events
 * into calls on the pager. `make` constructs the bar and then runs `build`, which creates the
 * controls and hands out callbacks that hold the bar or the pager weakly. Two flags steer the
 * rest: `isScrolling_` stands for the collapsed bar and `searchMaskVisible_` for search mode, and
 * `layoutSubviews` reads both. They must therefore be set before a layout is run. Frames come from
 * `layoutSubviews`, except while collapsed, when the collapse code's own frames stay.
 */
#include "chrome/SGPageToolbar.h"

#include <cstdint>

#include "browser/BrowserNotifications.h"
#include "chrome/OptionMenuActions.h"
#include "chrome/SGPageViewController.h"
#include "chrome/SGSearchField.h"
#include "chrome/SGSearchViewController.h"
#include "chrome/TextWithChange.h"
#include "chrome/ToolbarBadge.h"
#include "chrome/ToolbarParts.h"
#include "downloads/DownloadManager.h"
#include "downloads/DownloadRecords.h"
#include "downloads/DownloadsViewController.h"
#include "files/DirectoryViewController.h"
#include "files/FileManagerReturnView.h"
#include "kit/device/Application.h"
#include "kit/device/Device.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/Sandbox.h"
#include "kit/foundation/URL.h"
#include "kit/foundation/Localization.h"
#include "kit/ui/Animation.h"
#include "kit/ui/Button.h"
#include "kit/ui/Font.h"
#include "kit/ui/GraphicsContext.h"
#include "kit/ui/Image.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/NavigationItem.h"
#include "kit/ui/OrientedScreenSize.h"
#include "kit/ui/ScrollView.h"
#include "kit/ui/TableViewController.h"
#include "kit/ui/TapGestureRecognizer.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/UserDefaults.h"
#include "settings/EncryptedDefaults.h"
#include "settings/UserDefaultKeys.h"

namespace tavrin {

namespace {

// Falls back to the system font of the same size when the named font is not available.
kit::Font helveticaNeue(double size) {
    return kit::Font::withName("HelveticaNeue", size).value_or(kit::Font::systemFont(size));
}

}  // namespace

// Two steps, because `build` calls `self()`, which needs the bar to be owned by a shared pointer
// already; the constructor is too early for that. A bar constructed directly has no controls.
std::shared_ptr<SGPageToolbar> SGPageToolbar::make(
    const kit::Rect& frame, const std::shared_ptr<SGPageViewController>& browser) {
    auto toolbar = std::make_shared<SGPageToolbar>(frame, browser);
    toolbar->build();
    return toolbar;
}

SGPageToolbar::SGPageToolbar(const kit::Rect& frame, std::weak_ptr<SGPageViewController> browser)
    : kit::View(frame), browser_(std::move(browser)) {}

SGPageToolbar::~SGPageToolbar() = default;

std::shared_ptr<SGPageToolbar> SGPageToolbar::self() {
    return std::static_pointer_cast<SGPageToolbar>(shared());
}

void SGPageToolbar::build() {
    setAutoresizingMask(kit::Autoresizing::flexibleWidth);
    const double W = frame().width(), H = frame().height();
    const double y = (H - kButtonSide) / 2;
    // The bar owns its buttons and they own their actions, so an action holding the bar strongly
    // would keep both alive for ever. Each callback locks the weak pointer and does nothing once
    // its target is gone.
    std::weak_ptr<SGPageToolbar> weak = self();
    std::weak_ptr<SGPageViewController> browser = browser_;

    auto makeButton = [this](const kit::Rect& rect, unsigned resizing, const char* imageName,
                             std::function<void()> action) {
        auto button = makeToolbarButton(imageName, std::move(action));
        button->setFrame(rect);
        button->setAutoresizingMask(resizing);
        addSubview(button);
        return button;
    };
    const unsigned right = kit::Autoresizing::flexibleRightMargin;
    const unsigned left = kit::Autoresizing::flexibleLeftMargin;
    // Back and forward are created at the origin; `layoutSubviews` gives them their places.
    backButton_ = makeButton({0, 0, kNavigationSide, kNavigationSide}, right, "Previous", [browser] {
        if (auto b = browser.lock()) b->goBack();
    });
    backButton_->setShowsTouchWhenHighlighted(true);
    forwardButton_ = makeButton({0, 0, kNavigationSide, kNavigationSide}, right, "Next", [browser] {
        if (auto b = browser.lock()) b->goForward();
    });
    forwardButton_->setShowsTouchWhenHighlighted(true);
    // The state is set before the first layout because `layoutSubviews` leaves room for the
    // forward button only while it is enabled.
    if (auto b = browser.lock()) forwardButton_->setEnabled(b->canGoForward());
    // The right-hand buttons start 40 points apart and are 36 wide, which leaves gaps of 4: in a
    // 320-point bar they lie at 160, 200, 240 and 280. The flexible left margin keeps them at the
    // right edge when the bar widens.
    downloadsButton_ = makeButton({W - 160, y, kButtonSide, kButtonSide}, left, "Download", [weak] {
        if (auto t = weak.lock()) t->btnShowDownloads();
    });
    // Starts out of sight; a queued download or a layout that finds download records brings it in.
    downloadsButton_->setAlpha(0);
    downloadsButton_->setHidden(true);
    optionsButton_ = makeButton({W - 120, y, kButtonSide, kButtonSide}, left, "List", [weak] {
        if (auto t = weak.lock()) t->showOptions();
    });
    filesButtons_ = makeButton({W - 80, y, kButtonSide, kButtonSide}, left, "Filing_Double", [weak] {
        if (auto t = weak.lock()) t->btnShowFileMgr();
    });
    tabsButton_ = makeButton({W - 40, y, kButtonSide, kButtonSide}, left, nullptr, [weak] {
        if (auto t = weak.lock()) t->pressedTabsButton();
    });
    tabsButton_->setBackgroundImage(kit::Image::named("Photos"));
    tabsButton_->setTitle(std::string("0"));
    tabsButton_->setTitleColor(titleColor());
    tabsButton_->titleLabel()->setFont(kit::Font::systemFont(12.5));
    tabsButton_->setTitleEdgeInsets({5, 5, 0, 0});
    // "Cancel" shares its left edge with the files button and, at 77 points wide, ends 3 points
    // short of the bar's right edge. It stays hidden until search mode has slid in.
    cancelButton_ = makeButton({W - 80, y, kCancelWidth, kButtonSide}, left, nullptr, [weak] {
        if (auto t = weak.lock()) t->cancelSearchButton();
    });
    cancelButton_->setTitle(kit::localized("Cancel"));
    cancelButton_->titleLabel()->setFont(helveticaNeue(15));
    cancelButton_->setTitleColor(titleColor());
    cancelButton_->setHidden(true);

    kit::TextField::Delegate delegate;
    delegate.didBeginEditing = [weak](kit::TextField&) {
        if (auto t = weak.lock()) t->textFieldDidBeginEditing();
    };
    // The field still holds its old text when it asks, so the text as it will be after the edit is
    // worked out first and passed on. With the bar gone the edit is simply allowed.
    delegate.shouldChange = [weak](kit::TextField& field, kit::TextRange range,
                                   const std::string& replacement) {
        auto t = weak.lock();
        return t ? t->shouldChangeCharacters(textWithChange(field.text(), range, replacement))
                 : true;
    };
    delegate.shouldReturn = [weak](kit::TextField&) {
        auto t = weak.lock();
        return t ? t->textFieldShouldReturn() : true;
    };
    searchField_ = makeAddressField(std::move(delegate), browser_);
    searchField_->setFrame({0, 0, kFieldWidth, kFieldHeight});
    // Added after the buttons, so it lies above them: in search mode it slides left over back and
    // forward, which are not hidden then.
    addSubview(searchField_);

    searchController_ = std::make_shared<SGSearchViewController>(kit::TableViewStyle::plain);
    searchController_->view()->setAutoresizingMask(kit::Autoresizing::flexibleWidth |
                                                   kit::Autoresizing::flexibleHeight);
    searchController_->setDelegate(std::static_pointer_cast<SGSearchDelegate>(self()));

    DownloadManager::sharedDownloadManager()->addDelegate(
        std::static_pointer_cast<DownloadManagerDelegate>(self()));

    if (kit::Device::isPhone() && kit::Device::systemMajorVersion() >= 7) {
        auto center = kit::NotificationCenter::defaultCenter();
        // Wraps one of the bar's methods as a notification handler, holding the bar weakly like
        // the button actions do.
        auto call = [weak](void (SGPageToolbar::*method)()) {
            return [weak, method](const kit::Notification&) {
                if (auto t = weak.lock()) ((*t).*method)();
            };
        };
        hideObservation_ = center->addObserver(kHideNavigationBarAtFullHeightNotification, nullptr,
                                               call(&SGPageToolbar::hideNavigationBarAtFullHeight));
        showObservation_ = center->addObserver(kShowNavigationBarAtFullHeightNotification, nullptr,
                                               call(&SGPageToolbar::showNavigationBarAtFullHeight));
        hideButtonsObservation_ = center->addObserver(
            "hideNavigationBarButtons", nullptr, call(&SGPageToolbar::hideNavigationBarButtons));
    }
    // Taken before any layout has resized the field, so this is its creation frame, 200 by 30 at
    // the origin. Expansion and the badge update start from it, and the next layout then fits the
    // field to the bar.
    savedSearchRect_ = searchField_->frame();

    // Every choice of the menu, "Cancel" included, ends search mode first.
    OptionMenuActions::Host host;
    host.browser = browser_;
    host.beforeChoice = [weak] {
        if (auto t = weak.lock()) t->dismissSearchController();
    };
    options_ = std::make_shared<OptionMenuActions>(OptionMenuActions::phoneForm(), std::move(host));

    tap_ = std::make_shared<kit::TapGestureRecognizer>([weak](kit::GestureRecognizer&) {
        if (auto t = weak.lock()) t->singleTapGestureCaptured();
    });
    // The buttons' own taps, the field's included, are not the bar's.
    kit::GestureRecognizer::Delegate tapDelegate;
    // A touch is taken when it has no view, when its view is no control, or when its view is a
    // text field. The text field is let through so that a tap on the collapsed bar, which the
    // field nearly fills, can expand it.
    tapDelegate.shouldReceiveTouch = [](kit::GestureRecognizer&, const kit::Touch& touch) {
        auto view = touch.view.lock();
        return !view || !std::dynamic_pointer_cast<kit::Control>(view) ||
               std::dynamic_pointer_cast<kit::TextField>(view) != nullptr;
    };
    tap_->setDelegate(std::move(tapDelegate));
    // The touch goes on to the view under it as well, so a tap on the field can still start
    // editing.
    tap_->setCancelsTouchesInView(false);
    addGestureRecognizer(tap_);
    setNeedsLayout();
}

// Empty when the pager is gone or the selected tab has no address, so callers can put it in the
// field unchecked.
std::string SGPageToolbar::pageAddress() const {
    auto b = browser();
    auto url = b ? b->URL() : std::nullopt;
    return url ? url->absoluteString() : std::string();
}

kit::Size SGPageToolbar::screenSize() const { return kit::orientedScreenSize(this); }

// ---- Chrome

void SGPageToolbar::updateChrome() {
    auto b = browser();
    if (!b) return;
    // The field's text is left alone while it shows the collapsed bar's host or something the user
    // is typing; otherwise a page event would overwrite it.
    if (!isScrolling_ && !searchField_->isEditing() && !searchMaskVisible_) {
        searchField_->setText(pageAddress());
    }
    tabsButton_->setTitle(std::to_string(b->count()));
    backButton_->setEnabled(b->canGoBack());
    // Animated only on a real change, because enabling forward moves the field: with 30-point
    // buttons its left edge goes from 40 to 75, and back again when forward is disabled.
    if (forwardButton_->isEnabled() != b->canGoForward()) {
        const bool forward = b->canGoForward();
        kit::Animation::animate(kSlideDuration, [this, forward] {
            forwardButton_->setEnabled(forward);
            layoutSubviews();
        });
    }
    // With nothing to stop or reload the field shows neither item and the progress is ended. A
    // page that can be reloaded ends it only once the pager reports that loading has finished.
    if (!b->canStopOrReload()) {
        searchField_->setState(SGSearchField::kStateBlank);
        b->progressFinished();
    } else if (b->isLoading()) {
        searchField_->setState(SGSearchField::kStateLoading);
    } else {
        searchField_->setState(SGSearchField::kStateLoaded);
        if (b->finishedLoading()) b->progressFinished();
    }
}

// ---- Collapse and expansion

void SGPageToolbar::setAllButtonsShown(bool shown) {
    // Covers back and forward as well as the right-hand four; "Cancel" is left out, since search
    // mode alone decides about it.
    for (const auto& button :
         {optionsButton_, tabsButton_, filesButtons_, downloadsButton_, forwardButton_, backButton_}) {
        button->setAlpha(shown ? 1 : 0);
        button->setHidden(!shown);
    }
}

void SGPageToolbar::hideNavigationBarAtFullHeight() {
    // Set first, so that any layout or `updateChrome` from here on leaves the collapsed frame and
    // text as they are.
    isScrolling_ = true;
    const kit::Size screen = screenSize();
    auto b = browser();
    if (b) {
        if (auto bar = b->toolbar()) bar->setFrame({0, kStatusBarHeight, screen.width, kCollapsedHeight});
        if (auto pages = b->scrollView()) {
            // The pages start right under the status bar and the collapsed bar and take the rest:
            // on a screen 480 high they begin at 40 and are 440 high.
            pages->setFrame({0, kStatusBarHeight + kCollapsedHeight, screen.width,
                             screen.height - kStatusBarHeight - kCollapsedHeight});
        }
    }
    // Besides blocking edits, the disabled field is the mark by which
    // `showNavigationBarAtFullHeight` knows that the bar is collapsed.
    searchField_->setEnabled(false);
    // Only the host is shown, with a prefix for https. Without an address or a host the field
    // keeps the text it had.
    if (auto url = b ? b->URL() : std::nullopt) {
        if (auto host = url->host()) {
            searchField_->setText(url->scheme() == std::optional<std::string>("https")
                                      ? "\xF0\x9F\x94\x92 " + *host
                                      : *host);
        }
    }
    searchField_->setFont(helveticaNeue(12));
    // The field's first subview and its reload and stop items are faded, not removed; expansion
    // sets the same three back to 1.
    if (!searchField_->subviews().empty()) searchField_->subviews().front()->setAlpha(0);
    searchField_->reloadItem()->setAlpha(0);
    searchField_->stopItem()->setAlpha(0);
    searchField_->setTextAlignment(kit::TextAlignment::center);
    const double fieldHeight = searchField_->frame().height();
    searchField_->setFrame({5, (bounds().height() - fieldHeight) / 2, bounds().width() - 10, 20});
    setAllButtonsShown(false);
}

void SGPageToolbar::showNavigationBarAtFullHeight() {
    // An expanded bar is left untouched. This also ends the loop through `updateDownloadsBadge`,
    // which posts the notification that leads here.
    if (!searchField_->isEnabled()) showNavigationBarAtFullHeightAnimate();
}

void SGPageToolbar::showNavigationBarAtFullHeightAnimate() {
    // Both marks of the collapsed state are cleared before anything else: `layoutSubviews` returns
    // early while `isScrolling_` is set, and the badge update at the end would expand the bar
    // again if the field were still disabled.
    isScrolling_ = false;
    searchField_->setEnabled(true);
    const kit::Size screen = screenSize();
    if (savedSearchRect_.width() > screen.width) {
        savedSearchRect_ = {savedSearchRect_.minX(), savedSearchRect_.minY(), kFieldWidth,
                            savedSearchRect_.height()};
    }
    // Undoes the collapse step by step: frame, font, faded parts and alignment. The frame matters
    // mostly for its height, which `layoutSubviews` reads and keeps while it works out position
    // and width.
    searchField_->setFrame(savedSearchRect_);
    searchField_->setFont(helveticaNeue(17));
    if (!searchField_->subviews().empty()) searchField_->subviews().front()->setAlpha(1);
    searchField_->reloadItem()->setAlpha(1);
    searchField_->stopItem()->setAlpha(1);
    searchField_->setTextAlignment(kit::TextAlignment::left);
    if (auto b = browser()) {
        if (auto bar = b->toolbar()) {
            bar->setFrame({0, kStatusBarHeight, screen.width, SGPageViewController::kToolbarHeight});
        }
        if (auto pages = b->scrollView()) {
            // The pages give back the height the bar regains, so their top edge meets the full
            // bar's lower edge again.
            pages->setFrame({0, kStatusBarHeight + SGPageViewController::kToolbarHeight, screen.width,
                             screen.height - kStatusBarHeight - SGPageViewController::kToolbarHeight});
        }
        b->resetSearchBar();
    }
    layoutSubviews();
    // Shows all six buttons, the downloads button included, so the badge update has to come after
    // it to hide that one again when the queue is empty.
    setAllButtonsShown(true);
    updateDownloadsBadge();
}

// Hides the buttons only; the field stays enabled and `isScrolling_` keeps its value, so the bar
// does not count as collapsed afterwards.
void SGPageToolbar::hideNavigationBarButtons() {
    for (const auto& button :
         {optionsButton_, tabsButton_, filesButtons_, downloadsButton_, forwardButton_, backButton_}) {
        button->setAlpha(0);
        button->setHidden(true);
    }
}

void SGPageToolbar::singleTapGestureCaptured() {
    // Does nothing to a bar that is already expanded, but the pager's `resetWebView` is called on
    // every tap taken.
    showNavigationBarAtFullHeight();
    if (auto b = browser()) b->resetWebView();
}

// ---- Buttons

void SGPageToolbar::pressedTabsButton() {
    if (auto b = browser()) b->setExposeMode(true, true);
}

void SGPageToolbar::presentList(const std::shared_ptr<kit::ViewController>& list, const char* title) {
    list->navigationItem()->setTitle(title);
    // Each call wraps its list in a new navigation controller, and the bar keeps the last one. If
    // the pager is gone it is stored but not presented.
    navController_ = kit::NavigationController::withRootViewController(list);
    if (auto b = browser()) b->presentViewController(navController_, true, {});
}

void SGPageToolbar::btnShowDownloads() {
    auto list = std::make_shared<DownloadsViewController>();
    list->setReturnViewiPhone(std::static_pointer_cast<DownloadsReturnView>(self()));
    presentList(list, kDownloadsTitle);
}

void SGPageToolbar::btnShowFileMgr() {
    auto list = std::make_shared<DirectoryViewController>();
    list->setDirectoryPath(kit::Sandbox::documentsDirectory());
    // The pager becomes the list's return view only if it implements that interface; a pager that
    // is gone gives null here too and is skipped.
    if (auto pager = std::dynamic_pointer_cast<FileManagerReturnView>(browser())) {
        list->setReturnView(pager);
    }
    presentList(list, kFilesTitle);
}

void SGPageToolbar::cancelSearchButton() {
    // Leaving search mode puts the page's address back, so whatever was typed is dropped.
    dismissSearchController();
    searchField_->resignFirstResponder();
}

void SGPageToolbar::showOptions() { options_->showOptions(bounds(), self()); }

// ---- The address field and search mode

void SGPageToolbar::textFieldDidBeginEditing() { presentSearchController(); }

bool SGPageToolbar::shouldChangeCharacters(const std::string& changedText) {
    // An emptied field does not filter, so the list keeps its last results. The edit itself is
    // allowed in every case.
    if (searchMaskVisible_ && !changedText.empty()) {
        searchController_->filterResultsUsingString(changedText);
    }
    return true;
}

bool SGPageToolbar::textFieldShouldReturn() {
    // Return counts as a choice without a title: the typed text goes the same way as a picked
    // suggestion.
    finishSearch(searchField_->text(), std::string());
    return true;
}

// The four right-hand buttons only; search mode leaves back and forward visible beneath the field.
void SGPageToolbar::setRightButtonsAlpha(double alpha) {
    for (const auto& button : {optionsButton_, tabsButton_, filesButtons_, downloadsButton_}) {
        button->setAlpha(alpha);
    }
}

void SGPageToolbar::setRightButtonsHidden(bool hidden) {
    for (const auto& button : {optionsButton_, tabsButton_, filesButtons_, downloadsButton_}) {
        button->setHidden(hidden);
    }
}

void SGPageToolbar::presentSearchController() {
    // Beginning to edit again while search mode is on must not add the list or start the slide a
    // second time.
    if (searchMaskVisible_) return;
    // Set before the animation, because the `layoutSubviews` inside it chooses the wide field by
    // this flag.
    searchMaskVisible_ = true;
    auto list = searchController_->view();
    auto holder = superview();
    const double h = frame().height(), w = frame().width();
    // The list starts at the bar's lower edge in the holder's coordinates. From system version 7
    // the status bar's 20 points are added: a 44-point bar gives 64, and a holder 480 high leaves
    // a list of 416.
    const double top = kit::Device::systemMajorVersion() >= 7 ? h + kStatusBarHeight : h;
    const double holderHeight = holder ? holder->bounds().height() : 0;
    list->setFrame({0, top, w, holderHeight - top});
    std::weak_ptr<SGPageToolbar> weak = self();
    kit::Animation::animate(
        kSearchModeDuration,
        [this, list, holder] {
            // The layout comes first because in search mode it sets the downloads button's alpha
            // to 1; the fade to 0 after it has to win.
            layoutSubviews();
            cancelButton_->setAlpha(1);
            setRightButtonsAlpha(0);
            // The list goes into the bar's superview, not the bar, as it reaches below the bar's
            // bounds. A bar without a superview shows no list.
            if (holder) holder->addSubview(list);
        },
        [weak](bool) {
            auto t = weak.lock();
            // Search mode may have been left during the quarter of a second the slide takes;
            // without this check the late completion would hide the buttons that the dismissal has
            // just brought back.
            if (!t || !t->searchMaskVisible_) return;
            t->setRightButtonsHidden(true);
            t->cancelButton_->setHidden(false);
        });
}

void SGPageToolbar::dismissSearchController() {
    // Several paths end here, such as "Cancel", a finished search and every menu choice, so a call
    // outside search mode must change nothing, the field's text included.
    if (!searchMaskVisible_) return;
    searchMaskVisible_ = false;
    searchField_->setText(pageAddress());
    std::weak_ptr<SGPageToolbar> weak = self();
    kit::Animation::animate(
        kSearchModeDuration,
        [this] {
            // The cleared flag makes this layout put back and forward in place again and narrow
            // the field to make room for the right-hand buttons.
            layoutSubviews();
            setRightButtonsAlpha(1);
            cancelButton_->setAlpha(0);
            searchController_->view()->removeFromSuperview();
        },
        [weak](bool) {
            auto t = weak.lock();
            // The mirror of the check on entry: if the user has started typing again meanwhile,
            // the buttons stay hidden and "Cancel" stays.
            if (!t || t->searchMaskVisible_) return;
            // Unhides all four right-hand buttons, so the downloads button has to be dealt with
            // after it.
            t->setRightButtonsHidden(false);
            t->cancelButton_->setHidden(true);
            // Without records the field covers the downloads slot; the button stays out.
            if (DownloadRecords::all().size() == 0) t->downloadsButton_->setHidden(true);
        });
}

// ---- The suggestions' delegate

std::string SGPageToolbar::text() { return searchField_->text(); }

void SGPageToolbar::finishSearch(const std::string& text, const std::string& title) {
    // Holds the bar until the method ends, even if the pager lets go of it while handling the
    // address.
    auto keep = self();
    // Empty text opens nothing but still ends search mode. An empty title is passed on as no title
    // at all.
    if (!text.empty()) {
        if (auto b = browser()) {
            b->handleURLString(text, title.empty() ? std::nullopt : std::optional<std::string>(title));
        }
    }
    dismissSearchController();
    searchField_->resignFirstResponder();
}

void SGPageToolbar::finishPageSearch(const std::string& text) {
    auto keep = self();
    // Search mode and the keyboard are put away before the pager starts to look for the text in
    // the page.
    dismissSearchController();
    searchField_->resignFirstResponder();
    if (auto b = browser()) b->findInPage(text);
}

void SGPageToolbar::userScrolledSuggestions() {
    // Gives up the keyboard only; search mode and its list stay, so the user can go on scrolling.
    if (searchField_->isFirstResponder()) searchField_->resignFirstResponder();
}

// ---- Downloads

void SGPageToolbar::updateDownloadsBadge() {
    // A collapsed bar is expanded first, so the badge can be seen. The expansion ends by calling
    // this method again, but by then the field is enabled, so the second post changes nothing and
    // the nesting stops there.
    if (kit::Device::isPhone() && kit::Device::systemMajorVersion() >= 7) {
        kit::NotificationCenter::defaultCenter()->post(kShowNavigationBarAtFullHeightNotification);
    }
    const auto n = std::int64_t(DownloadManager::sharedDownloadManager()->arrDownloads().size());
    // The animation blocks get their own copies of the pointers and the frame, so they do not
    // depend on the bar's members.
    auto button = downloadsButton_;
    auto field = searchField_;
    const kit::Rect saved = savedSearchRect_;
    if (n > 0) {
        kit::Application::shared().setIdleTimerDisabled(true);
        setBadgeWithNumber(*button, n);
        button->setAlpha(1);
        button->setHidden(false);
        kit::Animation::animate(kSlideDuration, [field, saved, button] {
            // Makes room for the button at once: a saved width of 200 less the button's 36 gives
            // 164. The layout requested at the end then sets the width that fits the bar.
            field->setFrame({saved.minX(), saved.minY(), saved.width() - button->frame().width(),
                             saved.height()});
        });
    } else {
        // An empty queue hides the button for now; the layout requested below shows it again,
        // without a badge, if download records exist.
        button->setAlpha(0);
        button->setHidden(true);
        kit::Animation::animate(kSlideDuration, [field, saved, button] {
            field->setFrame(saved);
            hideBadge(*button);
        });
    }
    // The field's new size places it again by the layout (not while collapsed).
    setNeedsLayout();
}

void SGPageToolbar::didQueueDownload(const std::shared_ptr<Download>& download) {
    // A null download still refreshes the badge but leaves no record; the same holds when one
    // finishes.
    updateDownloadsBadge();
    if (download) DownloadRecords::recordQueued(*download);
}

// A cancelled or failed download changes the badge only; no record is written here.
void SGPageToolbar::didCancelDownload(const std::shared_ptr<Download>&) { updateDownloadsBadge(); }

void SGPageToolbar::didErrorDownload(const std::shared_ptr<Download>&) { updateDownloadsBadge(); }

void SGPageToolbar::didFinishDownload(const std::shared_ptr<Download>& download) {
    updateDownloadsBadge();
    if (download) DownloadRecords::recordFinished(*download);
}

// Progress changes neither the number in the queue nor the records, so the bar has nothing to
// redo.
void SGPageToolbar::didUpdateDownload(const std::shared_ptr<Download>&) {}

// ---- Passcode screens

void SGPageToolbar::PAPasscodeViewControllerDidSetPasscode(PAPasscodeViewController& screen) {
    // A failed store is only logged: the defaults are still synchronized and the screen still
    // closes.
    if (!EncryptedDefaults::turnOnPasscode(screen.passcode())) {
        KIT_LOG("The new passcode could not be stored: the protection stays as it was");
    }
    kit::UserDefaults::standard()->synchronize();
    if (auto b = browser()) b->dismissViewController(true);
}

void SGPageToolbar::PAPasscodeViewControllerDidChangePasscode(PAPasscodeViewController& screen) {
    // A changed code is stored just as a new one is, so both go through the same steps.
    PAPasscodeViewControllerDidSetPasscode(screen);
}

void SGPageToolbar::PAPasscodeViewControllerDidRemovePasscode(PAPasscodeViewController&) {
    // Turns the protection off and clears the code before the one synchronize, so both changes are
    // written out together.
    EncryptedDefaults::setObjectEncrypted(kit::Value(false), kPasscodeProtectionKey);
    EncryptedDefaults::clearPasscode();
    kit::UserDefaults::standard()->synchronize();
    if (auto b = browser()) b->dismissViewController(true);
}

void SGPageToolbar::PAPasscodeViewControllerDidCancel(PAPasscodeViewController&) {
    const kit::Value stored = EncryptedDefaults::objectEncryptedForKey(kPasscodeProtectionKey);
    // A value that is missing, is not a boolean or is false is written as an explicit false. A
    // stored true is left as it is, so cancelling never turns a working protection off.
    if (!(stored.boolean() && *stored.boolean())) {
        EncryptedDefaults::setObjectEncrypted(kit::Value(false), kPasscodeProtectionKey);
        kit::UserDefaults::standard()->synchronize();
    }
    if (auto b = browser()) b->dismissViewController(true);
}

// ---- Layout and drawing

void SGPageToolbar::layoutSubviews() {
    kit::View::layoutSubviews();
    // While collapsed, the field keeps the frame that `hideNavigationBarAtFullHeight` gave it.
    if (isScrolling_) return;
    const double W = bounds().width(), H = bounds().height();
    // The field's left edge: 5 in search mode, otherwise just after back, or after forward when
    // that is enabled. With 30-point buttons this gives 5, 40 or 75.
    double x = 5;
    if (!searchMaskVisible_) {
        const kit::Rect back = backButton_->frame();
        backButton_->setFrame({5, (H - back.height()) / 2, back.width(), back.height()});
        const kit::Rect forward = forwardButton_->frame();
        forwardButton_->setFrame(
            {back.width() + 10, (H - forward.height()) / 2, forward.width(), forward.height()});
        x = back.width() + 10;
        if (forwardButton_->isEnabled()) x += forward.width() + 5;
    }
    const double buttons = tabsButton_->frame().width() + optionsButton_->frame().width() +
                           downloadsButton_->frame().width() + filesButtons_->frame().width();
    // All four button widths are taken off, with 15 points for gaps: a 320-point bar with forward
    // disabled gives 320 - 40 - 144 - 15 = 121.
    double width = W - x - buttons - 15;
    // Search mode gives the buttons' 144 points back and takes off "Cancel" and a gap: in a
    // 320-point bar 156 + 144 - 77 - 5 = 218, so the field ends at 223, before "Cancel" at 240.
    if (searchMaskVisible_) width += buttons - cancelButton_->frame().width() - 5;
    // Without download records the field also takes the downloads button's slot, so 121 becomes
    // 157; with records the button is made visible in it.
    if (DownloadRecords::all().size() == 0 && !searchMaskVisible_) {
        width += downloadsButton_->frame().width();
    } else {
        downloadsButton_->setAlpha(1);
        downloadsButton_->setHidden(false);
    }
    const double fieldHeight = searchField_->frame().height();
    // The height is kept and only centred, so whoever sets the field's frame before a layout
    // decides how tall it is.
    searchField_->setFrame({x, (H - fieldHeight) / 2, width, fieldHeight});
}

void SGPageToolbar::drawRect(kit::GraphicsContext& context, const kit::Rect&) {
    // Draws over the full bounds whatever part was asked for, so the gradient always spans the
    // whole bar.
    drawToolbarGradient(context, bounds());
}

}  // namespace tavrin
