// The page's three action sheets (the media menu, the floating-button media menu and the link
// and image menu of a long press), the one handler of their buttons, and picture saving.
#include <memory>

#include "browser/FileTypePatterns.h"
#include "browser/SGPageContainer.h"
#include "browser/SGWebViewController.h"
#include "browser/WebViewAdditions.h"
#include "kit/device/Application.h"
#include "kit/device/Device.h"
#include "kit/foundation/Localization.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/Sandbox.h"
#include "kit/foundation/Strings.h"
#include "kit/foundation/Thread.h"
#include "kit/net/URLConnection.h"
#include "kit/ui/ActionSheet.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/Image.h"
#include "kit/ui/Pasteboard.h"
#include "kit/ui/SavedPhotosAlbum.h"
#include "kit/web/WebView.h"

namespace tavrin {
namespace {

// selectedElements() both tests for this prefix and cuts off its length, so "newtab:abc" leaves
// "abc"; a changed prefix needs no second edit there.
constexpr const char* kNewTabPrefix = "newtab:";
constexpr const char* kSaveFailedTitle = "Cannot Submit";
constexpr const char* kSaveFailedMessage = "Error Retrieving Data";
// The media menus hang from this point of the web view on the pad.
constexpr kit::Point kMediaMenuAnchor{75, 75};
// Side of the small square a pad's sheet points at: from the media anchor it spans 75 to 77.5 both
// ways, so the sheet hangs from what is nearly a point.
constexpr double kAnchorSide = 2.5;

// Cuts the last extension for a menu heading: "a/b.mp4" gives "a/b" and "clip.tar.gz" gives
// "clip.tar". A name that has no extension comes back whole.
std::string withoutPathExtension(const std::string& name) {
    const auto slash = name.rfind('/');
    const auto dot = name.rfind('.');
    // A dot that starts a name or lies in a folder part begins no extension. In "a/.rc" the slash
    // is at 1 and the dot at 2, below 1 + 2, so the text stays whole; in "a/b.c" the dot is at 3
    // and is cut. In "a.b/c" the dot comes before the slash and stays.
    if (dot == std::string::npos || dot == 0 || (slash != std::string::npos && dot < slash + 2)) {
        return name;
    }
    return name.substr(0, dot);
}

}  // namespace

// ---- Building and showing

void SGWebViewController::showMenu(MenuKind kind, const std::string& title,
                                   std::vector<MenuButton> buttons, kit::Point anchor) {
    // The controller holds the sheet and the sheet holds this delegate, so a strong pointer here
    // would keep both alive in a ring. With a weak one, a dismissal that comes after the page is
    // gone does nothing.
    std::weak_ptr<SGWebViewController> weak = weakSelf();
    kit::ActionSheet::Delegate delegate;
    delegate.didDismissWithButtonIndex = [weak](kit::ActionSheet& sheet, int index) {
        if (auto self = weak.lock()) self->actionSheetDidDismiss(sheet, index);
    };
    std::vector<std::string> titles;
    menuActions_.clear();
    // Titles and actions are pushed in step, so the index the sheet reports for a button is also
    // the index of its action. Leaving a title out without its action would shift the choices
    // after it.
    for (const auto& button : buttons) {
        titles.push_back(kit::localized(button.title));
        menuActions_.push_back(button.action);
    }
    menuKind_ = kind;
    // Assigning here drops the hold on an earlier sheet; actionSheetDidDismiss() compares against
    // this pointer and ignores choices from the one replaced.
    actionSheet_ = std::make_shared<kit::ActionSheet>(title, std::move(delegate),
                                                      kit::localized(kCancelButton), std::nullopt,
                                                      std::move(titles));
    // The anchored form needs a web view to hang from, so a pad whose web view is gone falls
    // through to the plain form below.
    auto webView = webView_.lock();
    if (kit::Device::userInterfaceIdiom() == kit::UserInterfaceIdiom::pad && webView) {
        actionSheet_->showFromRect({anchor, {kAnchorSide, kAnchorSide}}, webView, true);
        return;
    }
    auto parent = parentViewController();
    // The parent's view is preferred, with the web view as the fallback when the controller has no
    // parent.
    actionSheet_->showInView(parent ? parent->view() : webView);
}

// Shows nothing while a media menu is marked as showing. The title is used as given, extension
// included, unlike in mediaMenuForAVPlayer().
void SGWebViewController::mediaMenuFor(const std::string& title) {
    if (actionSheetIsShowing_) return;
    // This test must stay ahead of setting the flag: no sheet appears for a playlist, so no
    // dismissal would clear the flag and later media menus would be blocked.
    if (selectedLinkURL_ && isM3U8(selectedLinkURL_->absoluteString())) return;
    actionSheetIsShowing_ = true;
    showMenu(MenuKind::media, title,
             {{"Download Link", MenuAction::downloadLink},
              {"Cached Stream", MenuAction::cachedStream},
              {"Direct Stream", MenuAction::directStream}},
             kMediaMenuAnchor);
}

// Fits the buttons to the selected address. Without one there is nothing to offer, and the method
// leaves before it sets the flag.
void SGWebViewController::mediaMenuForAVPlayer(const std::string& name) {
    if (actionSheetIsShowing_ || !selectedLinkURL_) return;
    actionSheetIsShowing_ = true;
    const std::string address = selectedLinkURL_->absoluteString();
    const bool playlist = isM3U8(address);
    auto webView = webView_.lock();
    const std::string youTube = infoString(kYouTubeDomainKey);
    // Judged by the page's location, not by the media address. With no web view or no configured
    // domain the page does not count as that site.
    const bool onYouTube =
        webView && !youTube.empty() &&
        kit::containsCaseInsensitive(WebViewAdditions::location(*webView), youTube);
    const MenuButton best{"Download (Best)", MenuAction::downloadBest};
    const MenuButton cached{"Cached Stream", MenuAction::cachedStream};
    const MenuButton direct{"Direct Stream", MenuAction::directStream};
    const MenuButton copy{"Copy Link", MenuAction::copyLink};
    std::vector<MenuButton> buttons;
    // The order of the cases matters. The site test comes in first place, so there even a playlist
    // gets all four buttons; elsewhere a playlist gets "Direct Stream" and "Copy Link". A file
    // that can be downloaded but not streamed loses both stream buttons, and an unknown type keeps
    // the direct one as an attempt.
    if ((!playlist && FileTypePatterns::isStreamableFile(selectedLinkURL_)) || onYouTube) {
        buttons = {best, cached, direct, copy};
    } else if (playlist) {
        buttons = {direct, copy};
    } else if (FileTypePatterns::isDownloadableFile(selectedLinkURL_)) {
        buttons = {best, copy};
    } else {
        buttons = {best, direct, copy};
    }
    showMenu(MenuKind::floatingMedia, withoutPathExtension(name), std::move(buttons),
             kMediaMenuAnchor);
}

// Derives link and image from selected_ on each call. It runs once to build the context menu and
// again when a button is chosen, so both see the same reading of the tags as long as selected_ is
// unchanged.
SGWebViewController::SelectedElements SGWebViewController::selectedElements() const {
    SelectedElements elements;
    if (auto a = selected_.find("A"); a != selected_.end()) {
        if (kit::hasPrefix(a->second, kNewTabPrefix)) {
            // A link the window-open override rewrote: the address it carries, unescaped for
            // the eye; its URL as the load policy resolves a "newtab:" link.
            const std::string rest = a->second.substr(std::string_view(kNewTabPrefix).size());
            // Text that cannot be unescaped is shown raw rather than lost.
            elements.link = kit::unescape(rest).value_or(rest);
            elements.linkURL = newTabTarget(rest, location_);
        } else {
            elements.link = a->second;
            // The text is kept even when it makes no URL, so link can be set while linkURL is
            // empty. Users of linkURL have to test it for themselves.
            elements.linkURL = kit::URL::URLWithString(a->second);
        }
    }
    if (auto img = selected_.find("IMG"); img != selected_.end()) {
        elements.image = img->second;
        elements.imageURL = kit::URL::URLWithString(img->second);
    }
    return elements;
}

void SGWebViewController::contextMenuFor(kit::Point pagePoint, kit::Point showAt,
                                         const std::map<std::string, std::string>& tags) {
    (void)pagePoint;
    // Stored before selectedElements() reads it, and kept after the sheet is up because
    // performContextAction() reads it again.
    selected_ = tags;
    const SelectedElements elements = selectedElements();
    // The cases run from the most specific down: a linked picture must be caught before the link
    // cases, or "Save Picture" would be missing. With neither link nor image no sheet is shown.
    if (elements.link && elements.image) {
        showMenu(MenuKind::context, *elements.link,
                 {{"Open", MenuAction::open},
                  {"Open in a new Tab", MenuAction::openInNewTab},
                  {"Save Picture", MenuAction::savePicture},
                  {"Copy URL", MenuAction::copyURL},
                  {"Download Link", MenuAction::contextDownloadLink}},
                 showAt);
    } else if (elements.link && FileTypePatterns::isLiveStreamableFile(elements.linkURL)) {
        // The stream and forced download choices act on the link alone, so this case follows the
        // one for a linked picture.
        showMenu(MenuKind::context, *elements.link,
                 {{"Open", MenuAction::open},
                  {"Open in a new Tab", MenuAction::openInNewTab},
                  {"Copy URL", MenuAction::copyURL},
                  {"Force Download (Best)", MenuAction::forceDownloadBest},
                  {"Attempt Cached Stream", MenuAction::attemptCachedStream},
                  {"Attempt Direct Stream", MenuAction::attemptDirectStream}},
                 showAt);
    } else if (elements.link) {
        showMenu(MenuKind::context, *elements.link,
                 {{"Open", MenuAction::open},
                  {"Open in a new Tab", MenuAction::openInNewTab},
                  {"Copy URL", MenuAction::copyURL},
                  {"Download Link", MenuAction::contextDownloadLink}},
                 showAt);
    } else if (elements.image) {
        showMenu(MenuKind::context, *elements.image,
                 {{"Save Picture", MenuAction::savePicture},
                  {"Copy URL", MenuAction::copyURL},
                  {"Download Link", MenuAction::contextDownloadLink}},
                 showAt);
    }
}

// ---- The choice

void SGWebViewController::actionSheetDidDismiss(kit::ActionSheet& sheet, int buttonIndex) {
    // Cleared ahead of the returns below, so "Cancel" too lets the next media menu open.
    actionSheetIsShowing_ = false;
    if (actionSheet_.get() != &sheet) return;  // a sheet replaced meanwhile has no say
    // The menu's state is taken out and emptied before the action runs, so a menu that the action
    // itself opens is not wiped afterwards.
    const std::vector<MenuAction> actions = std::move(menuActions_);
    const MenuKind kind = menuKind_;
    menuActions_.clear();
    // This may release the last owner of the sheet, so the reference passed in must not be used
    // below this line.
    actionSheet_.reset();
    // "Cancel" (and a tap outside the pad's sheet) is past the last action.
    if (buttonIndex < 0 || static_cast<std::size_t>(buttonIndex) >= actions.size()) return;
    // For a linked picture, index 2 gives savePicture; for a live-streamable link the same index
    // gives copyURL. The list stored with the sheet decides, not the number.
    const MenuAction action = actions[static_cast<std::size_t>(buttonIndex)];
    if (kind == MenuKind::context) {
        performContextAction(action);
    } else {
        performMenuAction(action);
    }
}

// Serves both media menus. It works on selectedLinkURL_ as it stands when the button is chosen,
// not as it stood when the sheet opened.
void SGWebViewController::performMenuAction(MenuAction action) {
    switch (action) {
        case MenuAction::downloadLink:
            if (selectedLinkURL_ && !selectedLinkURL_->absoluteString().empty()) {
                bBtnFileSaveAs_ = true;
                displayFileSaveAsBox();
            }
            return;
        case MenuAction::downloadBest: {
            if (!selectedLinkURL_) {
                KIT_LOG("Could not download -- selectedLinkURL is nil");
                return;
            }
            // An unset or empty chosen name falls back to the last part of the address.
            const std::string name = selectedFilename_ && !selectedFilename_->empty()
                                         ? *selectedFilename_
                                         : selectedLinkURL_->lastPathComponent();
            queueDownload(kit::Sandbox::documentsDirectory() + "/" + name,
                          lastPathComponentOfText(name), *selectedLinkURL_);
            return;
        }
        case MenuAction::cachedStream:
            playVideo(true);
            return;
        case MenuAction::directStream:
            playVideo(false);
            return;
        case MenuAction::copyLink:
            if (selectedLinkURL_) kit::Pasteboard::general().setString(selectedLinkURL_->absoluteString());
            return;
        default:
            return;
    }
}

void SGWebViewController::performContextAction(MenuAction action) {
    const SelectedElements elements = selectedElements();
    // The test is on the unescaped text, so a script link behind "newtab:" is caught as well. It
    // stands before the switch and therefore stops picture and copy choices on such a link too.
    if (elements.link && kit::hasPrefix(*elements.link, "javascript:")) return;
    switch (action) {
        case MenuAction::open:
            // A link that makes no URL opens nothing (a reload would be a surprise).
            if (elements.linkURL) openURL(elements.linkURL);
            return;
        case MenuAction::openInNewTab:
            // The link text becomes the second argument; reading it is sound because
            // selectedElements() sets linkURL only where it has set link.
            if (auto container = SGPageContainer::of(*this); container && elements.linkURL) {
                container->addTabWithURL(elements.linkURL, *elements.link);
            }
            return;
        case MenuAction::savePicture:
            if (elements.imageURL) saveImageURL(*elements.imageURL);
            return;
        case MenuAction::copyURL:
            // For a linked picture the link wins, and a "newtab:" link is copied without its
            // prefix.
            if (elements.link) {
                kit::Pasteboard::general().setString(*elements.link);
            } else if (elements.image) {
                kit::Pasteboard::general().setString(*elements.image);
            }
            return;
        case MenuAction::contextDownloadLink:
            // The save box takes no argument, so the address goes into selectedLinkURL_ first. As
            // with copying, a link wins over the image it wraps.
            selectedLinkURL_ = elements.link ? elements.linkURL : elements.imageURL;
            bBtnFileSaveAs_ = true;
            displayFileSaveAsBox();
            return;
        case MenuAction::forceDownloadBest:
            selectedLinkURL_ = elements.linkURL;
            bBtnFileSaveAs_ = true;
            displayFileSaveAsBox();
            return;
        case MenuAction::attemptCachedStream:
        case MenuAction::attemptDirectStream: {
            // Both attempts share one path and differ only in the flag handed to playVideo().
            const bool cached = action == MenuAction::attemptCachedStream;
            if (FileTypePatterns::isStreamableFile(elements.linkURL)) {
                // playVideo() is told only whether to cache, so address and name are put into the
                // selection before the call.
                selectedLinkURL_ = elements.linkURL;
                selectedFilename_ =
                    underscoreNonAlphanumerics(lastPathComponentOfText(elements.linkURL->absoluteString())) +
                    ".mp4";
                playVideo(cached);
            } else if (elements.linkURL) {
                // A playlist plays directly.
                kit::Application::shared().setNetworkActivityIndicatorVisible(true);
                // The address is handed over directly and the selection stays as it was. The
                // cached and direct choices end in the same call here.
                playVideo2(*elements.linkURL);
            }
            return;
        }
        default:
            return;
    }
}

// ---- Saving a picture

std::shared_ptr<kit::Thread> SGWebViewController::saveImageURL(const kit::URL& url) {
    // Only web addresses: a page's "file:" image would have the app copy a local file.
    if (!isWebScheme(url)) {
        // The null result tells the caller that no thread was started.
        KIT_LOG("No picture fetched from %s", url.absoluteString().c_str());
        return nullptr;
    }
    // If the page goes away during the fetch, the picture is still written; only the report of a
    // failure is dropped.
    std::weak_ptr<SGWebViewController> weak = weakSelf();
    // The thread touches no field of the page: it answers through the main thread.
    auto thread = std::make_shared<kit::Thread>([url, weak] {
        // The fetch hands back its data as a result, so the wait for it happens on this thread and
        // not on the caller's.
        auto data = kit::URLConnection::contentsOfURL(url);
        if (!data) return;  // nothing came: dropped silently
        auto image = kit::Image::fromData(data->vector());
        // One callback serves both outcomes, so data that is no picture and a failed album write
        // reach the user through the same alert.
        const auto completion = [weak](const std::optional<kit::Error>& error) {
            if (auto self = weak.lock()) self->imageDidFinishSaving(error);
        };
        if (!image) {
            // An error page is no picture: the user hears of it, the album gets nothing.
            kit::performOnMainThread(
                [completion] {
                    completion(kit::Error::withDescription("TavrinBrowser", 1,
                                                           "The data is no picture."));
                },
                false);
            return;
        }
        kit::SavedPhotosAlbum::write(image, completion);
    });
    thread->setName("save picture");
    thread->start();
    return thread;
}

// Called with no error after a successful save, which stays silent.
void SGWebViewController::imageDidFinishSaving(const std::optional<kit::Error>& error) {
    if (!error) return;
    // The detail goes to the log; the alert shows a fixed text.
    KIT_LOG("Saving the picture failed: %s", error->localizedDescription().c_str());
    // Held in a field so that the alert outlives this call; a later failure replaces it.
    saveImageAlert_ = std::make_shared<kit::AlertView>(kSaveFailedTitle, kSaveFailedMessage,
                                                       kit::AlertView::Delegate{}, "OK");
    saveImageAlert_->show();
}

}  // namespace tavrin
