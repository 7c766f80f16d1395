#include "chrome/SGTabsToolbar.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "chrome/OptionMenuActions.h"
#include "chrome/SGBrowserViewController.h"
#include "chrome/SGSearchField.h"
#include "chrome/SGSearchViewController.h"
#include "chrome/TextWithChange.h"
#include "chrome/ToolbarBadge.h"
#include "chrome/ToolbarParts.h"
#include "downloads/DownloadManager.h"
#include "downloads/DownloadRecords.h"
#include "downloads/DownloadsViewController.h"
#include "files/DirectoryViewController.h"
#include "kit/device/Application.h"
#include "kit/foundation/Sandbox.h"
#include "kit/ui/Animation.h"
#include "kit/ui/Button.h"
#include "kit/ui/Color.h"
#include "kit/ui/GraphicsContext.h"
#include "kit/ui/Image.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/NavigationItem.h"
#include "kit/ui/PopoverController.h"
#include "kit/ui/TableViewController.h"
#include "settings/BookmarkTableViewController.h"

namespace tavrin {

std::shared_ptr<SGTabsToolbar> SGTabsToolbar::make(
    const kit::Rect& frame, const std::shared_ptr<SGBrowserViewController>& browser) {
    auto toolbar = std::make_shared<SGTabsToolbar>(frame, browser);
    toolbar->build();
    return toolbar;
}

SGTabsToolbar::SGTabsToolbar(const kit::Rect& frame, std::weak_ptr<SGBrowserViewController> browser)
    : kit::View(frame), browser_(std::move(browser)) {}

SGTabsToolbar::~SGTabsToolbar() = default;

std::shared_ptr<SGTabsToolbar> SGTabsToolbar::self() {
    return std::static_pointer_cast<SGTabsToolbar>(shared());
}

void SGTabsToolbar::build() {
    setAutoresizingMask(kit::Autoresizing::flexibleWidth);
    setBackgroundColor(kToolbarBottomColor);
    std::weak_ptr<SGTabsToolbar> weak = self();
    std::weak_ptr<SGBrowserViewController> browser = browser_;

    // The six buttons, each added as it is made; the layout places them.
    auto makeButton = [this](const char* imageName, std::function<void()> action) {
        auto button = makeToolbarButton(imageName, std::move(action));
        button->setShowsTouchWhenHighlighted(true);
        button->setAutoresizingMask(kit::Autoresizing::flexibleRightMargin);
        addSubview(button);
        return button;
    };
    backItem_ = makeButton(kBackImage, [browser] {
        if (auto b = browser.lock()) b->goBack();
    });
    forwardItem_ = makeButton(kForwardImage, [browser] {
        if (auto b = browser.lock()) b->goForward();
    });
    bookmarksItem_ = makeButton(kBookmarksImage, [weak] {
        if (auto t = weak.lock()) t->showBookmarks(t->bookmarksItem_);
    });
    systemItem_ = makeButton(kOptionsImage, [weak] {
        if (auto t = weak.lock()) t->showOptions(t->systemItem_);
    });
    downloadsItem_ = makeButton(kDownloadsImage, [weak] {
        if (auto t = weak.lock()) t->showDownloads(t->downloadsItem_);
    });
    filesItem_ = makeButton(kFilesImage, [weak] {
        if (auto t = weak.lock()) t->showFiles(t->filesItem_);
    });

    // The address field, its stop and reload buttons working the selected page.
    kit::TextField::Delegate delegate;
    delegate.didBeginEditing = [weak](kit::TextField&) {
        if (auto t = weak.lock()) t->textFieldDidBeginEditing();
    };
    delegate.shouldChange = [weak](kit::TextField& field, kit::TextRange range,
                                   const std::string& replacement) {
        auto t = weak.lock();
        if (!t) return true;
        return t->shouldChangeCharacters(textWithChange(field.text(), range, replacement));
    };
    delegate.shouldClear = [weak](kit::TextField&) {
        auto t = weak.lock();
        return t ? t->textFieldShouldClear() : true;
    };
    delegate.shouldReturn = [weak](kit::TextField&) {
        auto t = weak.lock();
        return t ? t->textFieldShouldReturn() : true;
    };
    delegate.didEndEditing = [weak](kit::TextField&) {
        if (auto t = weak.lock()) t->textFieldDidEndEditing();
    };
    searchField_ = makeAddressField(std::move(delegate), browser);
    addSubview(searchField_);

    // The suggestions, told about picks through this toolbar.
    searchController_ = std::make_shared<SGSearchViewController>(kit::TableViewStyle::plain);
    searchController_->setDelegate(std::static_pointer_cast<SGSearchDelegate>(self()));

    OptionMenuActions::Host host;
    host.browser = browser_;
    host.beforeChoice = [weak] {
        if (auto t = weak.lock()) t->destroyPopovers();
    };
    options_ = std::make_shared<OptionMenuActions>(OptionMenuActions::padForm(), std::move(host));

    updateChrome();
    DownloadManager::sharedDownloadManager()->addDelegate(
        std::static_pointer_cast<DownloadManagerDelegate>(self()));
}

std::string SGTabsToolbar::pageAddress() const {
    auto b = browser();
    auto url = b ? b->URL() : std::nullopt;
    return url ? url->absoluteString() : std::string();
}

// ---- Chrome

void SGTabsToolbar::updateChrome() {
    auto b = browser();
    if (!b) return;
    if (!searchField_->isFirstResponder()) searchField_->setText(pageAddress());
    forwardItem_->setEnabled(b->canGoForward());
    backItem_->setEnabled(b->canGoBack());
    if (b->canStopOrReload()) {
        if (b->isLoading()) {
            searchField_->setState(SGSearchField::kStateLoading);
            return;
        }
        searchField_->setState(SGSearchField::kStateLoaded);
        if (b->finishedLoading()) b->progressFinished();
        return;
    }
    searchField_->setState(SGSearchField::kStateBlank);
    b->progressFinished();
}

void SGTabsToolbar::destroyPopovers() {
    // Forgotten before they are closed: the sheet's dismissal comes back here and must find
    // nothing open.
    if (auto popover = std::exchange(popoverController_, nullptr))
        popover->dismissPopoverAnimated(true);
    options_->dismissSheet();
}

// ---- Button popovers

void SGTabsToolbar::showList(
    std::shared_ptr<kit::NavigationController>& list,
    const std::function<std::shared_ptr<kit::NavigationController>()>& make,
    const std::shared_ptr<kit::View>& sender) {
    destroyPopovers();
    if (!list) list = make();
    auto popover = std::make_shared<kit::PopoverController>(list);
    std::weak_ptr<SGTabsToolbar> weak = self();
    kit::PopoverController::Delegate delegate;
    delegate.didDismissPopover = [weak](kit::PopoverController&) {
        if (auto t = weak.lock()) t->popoverControllerDidDismissPopover();
    };
    popover->setDelegate(std::move(delegate));
    popoverController_ = popover;
    // From the button itself (the same place as its frame in the bar), so that the popover
    // follows the button when the screen turns.
    if (sender) {
        popover->presentPopoverFromRect(sender->bounds(), sender, kit::PopoverArrowDirection::any,
                                        true);
    } else {
        popover->presentPopoverFromRect(bounds(), self(), kit::PopoverArrowDirection::any, true);
    }
}

void SGTabsToolbar::showBookmarks(const std::shared_ptr<kit::View>& sender) {
    showList(
        bookmarks_,
        [this] {
            auto list = std::make_shared<BookmarkTableViewController>(kit::TableViewStyle::plain);
            list->setBrowser(std::static_pointer_cast<BookmarkBrowser>(browser()));
            list->setReturnView(std::static_pointer_cast<BookmarkReturnView>(self()));
            list->setManagedObjectContext(OptionMenuActions::managedObjectContext());
            return kit::NavigationController::withRootViewController(list);
        },
        sender);
}

void SGTabsToolbar::showDownloads(const std::shared_ptr<kit::View>& sender) {
    showList(
        downloads_,
        [this] {
            auto list = std::make_shared<DownloadsViewController>();
            list->setReturnViewiPad(std::static_pointer_cast<BookmarkReturnView>(self()));
            list->navigationItem()->setTitle(kDownloadsTitle);
            list->setPreferredContentSize({kListWidth, kListHeight});
            return kit::NavigationController::withRootViewController(list);
        },
        sender);
}

void SGTabsToolbar::showFiles(const std::shared_ptr<kit::View>& sender) {
    showList(
        files_,
        [this] {
            auto list = std::make_shared<DirectoryViewController>();
            list->setDirectoryPath(kit::Sandbox::documentsDirectory());
            list->setReturnViewiPad(std::static_pointer_cast<BookmarkReturnView>(self()));
            list->setPreferredContentSize({kListWidth, kListHeight});
            list->navigationItem()->setTitle(kFilesTitle);
            return kit::NavigationController::withRootViewController(list);
        },
        sender);
}

void SGTabsToolbar::showOptions(const std::shared_ptr<kit::View>& sender) {
    if (sender) {
        options_->showOptions(sender->bounds(), sender);
    } else {
        options_->showOptions(bounds(), self());
    }
}

// ---- Address field and suggestions

void SGTabsToolbar::textFieldDidBeginEditing() {
    // What the user types replaces the address shown.
    searchField_->setSelectedRange({0, searchField_->length()});
    createPopover();
}

void SGTabsToolbar::createPopover() {
    if (popoverController_) return;
    auto popover = std::make_shared<kit::PopoverController>(searchController_);
    std::weak_ptr<SGTabsToolbar> weak = self();
    kit::PopoverController::Delegate delegate;
    delegate.didDismissPopover = [weak](kit::PopoverController&) {
        if (auto t = weak.lock()) t->popoverControllerDidDismissPopover();
    };
    popover->setDelegate(std::move(delegate));
    // The keys above the keyboard stay usable too: on the device they lie in front of it.
    std::vector<std::shared_ptr<kit::View>> passthrough{self(), searchField_};
    if (auto keys = searchField_->inputAccessoryView()) passthrough.push_back(keys);
    popover->setPassthroughViews(passthrough);
    popoverController_ = popover;
}

bool SGTabsToolbar::shouldChangeCharacters(const std::string& changedText) {
    if (popoverController_) {
        const bool visible = popoverController_->isPopoverVisible();
        if (!changedText.empty() && !visible) {
            popoverController_->presentPopoverFromRect(bounds(), self(),
                                                       kit::PopoverArrowDirection::any, true);
        } else if (changedText.empty() && visible) {
            popoverController_->dismissPopoverAnimated(true);
        }
        searchController_->filterResultsUsingString(changedText);
    }
    return true;
}

bool SGTabsToolbar::textFieldShouldClear() {
    if (popoverController_) popoverController_->dismissPopoverAnimated(true);
    return true;
}

bool SGTabsToolbar::textFieldShouldReturn() {
    finishSearch(searchField_->text(), std::string());
    return true;
}

void SGTabsToolbar::textFieldDidEndEditing() {
    destroyPopovers();
    searchField_->setText(pageAddress());
}

void SGTabsToolbar::popoverControllerDidDismissPopover() {
    popoverController_.reset();
}

std::string SGTabsToolbar::text() {
    return searchField_->text();
}

void SGTabsToolbar::finishSearch(const std::string& text, const std::string& title) {
    auto keep = self();
    if (auto b = browser()) {
        // No title: the tab is titled by the typed text until the page has one.
        b->handleURLString(text, title.empty() ? std::nullopt : std::optional<std::string>(title));
    }
    destroyPopovers();
    searchField_->resignFirstResponder();
}

void SGTabsToolbar::finishPageSearch(const std::string& text) {
    auto keep = self();
    destroyPopovers();
    searchField_->resignFirstResponder();
    if (auto b = browser()) b->findInPage(text);
}

// ---- Downloads

void SGTabsToolbar::didQueueDownload(const std::shared_ptr<Download>& download) {
    updateDownloadsBadge();
    if (download) DownloadRecords::recordQueued(*download);
}

void SGTabsToolbar::didCancelDownload(const std::shared_ptr<Download>&) {
    updateDownloadsBadge();
}

void SGTabsToolbar::didErrorDownload(const std::shared_ptr<Download>&) {
    updateDownloadsBadge();
}

void SGTabsToolbar::didFinishDownload(const std::shared_ptr<Download>& download) {
    updateDownloadsBadge();
    if (download) DownloadRecords::recordFinished(*download);
}

void SGTabsToolbar::didUpdateDownload(const std::shared_ptr<Download>&) {}

void SGTabsToolbar::updateDownloadsBadge() {
    const auto n = std::int64_t(DownloadManager::sharedDownloadManager()->arrDownloads().size());
    auto button = downloadsItem_;
    if (n > 0) {
        kit::Application::shared().setIdleTimerDisabled(true);
        kit::Animation::animate(kBadgeAnimationDuration,
                                [button, n] { setBadgeWithNumber(*button, n); });
        return;
    }
    kit::Animation::animate(kBadgeAnimationDuration, [button] { hideBadge(*button); });
}

// ---- Layout and drawing

void SGTabsToolbar::layoutSubviews() {
    kit::View::layoutSubviews();
    const double w = bounds().width();
    const double h = bounds().height();
    const double y = (h - kButtonSide) / 2;
    auto place = [&](const std::shared_ptr<kit::Button>& button, double x) {
        button->setFrame({x, y, kButtonSide, kButtonSide});
    };
    place(backItem_, 5);
    place(forwardItem_, 50);
    place(bookmarksItem_, 100);
    const double fieldHeight = searchField_->frame().height();
    searchField_->setFrame({145, (h - fieldHeight) / 2, w - 290, fieldHeight});
    place(systemItem_, w - 140);
    place(downloadsItem_, w - 95);
    place(filesItem_, w - 50);
}

void SGTabsToolbar::drawRect(kit::GraphicsContext& context, const kit::Rect&) {
    drawToolbarGradient(context, bounds());
}

}  // namespace tavrin
