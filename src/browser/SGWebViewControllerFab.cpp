// The page's captured media: the selected video link with its file name, the video-site lookup
// that replaces it on DailyMotion pages, diverted playlists, and the floating button that offers
// the link.
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <atomic>
#include <cstdio>
#include <exception>
#include <random>

#include "browser/ADDZFABButton.h"
#include "browser/ADDZFabView.h"
#include "browser/DailyMotionFetcher.h"
#include "browser/SGHTTPURLProtocol.h"
#include "browser/SGWebViewController.h"
#include "browser/WebViewAdditions.h"
#include "kit/foundation/Localization.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/Strings.h"
#include "kit/ui/Toast.h"
#include "kit/web/WebView.h"

namespace tavrin {
namespace {

// The offers of the floating button, in their order; they are also the floating menu's rows.
constexpr const char* kFloatingEntries[] = {"Download (Best)", "Cached Stream", "Direct Stream"};
constexpr const char* kFloatingEntryImage = "x";
// Parts the page's path from the video id in an address such as .../video/x7abc#video=x7abc, where
// the id is what follows the marker.
constexpr const char* kVideoMarker = "#video=";

// Takes a link in either form, a URL value or its text. Text that does not parse as a URL ends as
// nullopt, so callers have a single "no link" case to handle.
std::optional<kit::URL> urlOf(const kit::Value& link) {
    if (link.isURL()) return link.url();
    if (auto text = link.string()) return kit::URL::URLWithString(*text);
    return std::nullopt;
}


}  // namespace

// Works on plain text and does not parse a URL, so a query or fragment stays in the result:
// ".../video/x7abc#video=x7abc" gives "x7abc#video=x7abc". Trailing slashes are dropped first, so
// ".../x8def/" gives "x8def"; a lone "/" gives an empty string, and text without a slash comes
// back whole.
std::string SGWebViewController::lastPathComponentOfText(std::string_view text) {
    while (text.size() > 1 && text.back() == '/') text.remove_suffix(1);
    const auto slash = text.rfind('/');
    return std::string(slash == std::string_view::npos ? text : text.substr(slash + 1));
}

// Builds a name from a page title by keeping letters, marks and numbers of any script and turning
// each other code point into one underscore. Neighbouring ones are not merged: "My Video: Part 1"
// becomes "My_Video__Part_1".
std::string SGWebViewController::underscoreNonAlphanumerics(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t length = static_cast<int32_t>(text.size());
    int32_t i = 0;
    while (i < length) {
        const int32_t start = i;
        UChar32 c;
        // Reads one code point and moves i past it, which is what ends the loop. Malformed bytes
        // give a negative c.
        U8_NEXT(bytes, i, length, c);
        const auto mask = U_GET_GC_MASK(c);
        // Marks count as well, so a combining accent stays with its letter. The test for a
        // negative c sends malformed input to the underscore branch.
        if (c >= 0 && (mask & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0) {
            // Copies the source bytes of the code point unchanged, so nothing has to be encoded
            // again.
            out.append(text.substr(static_cast<std::size_t>(start),
                                   static_cast<std::size_t>(i - start)));
        } else {
            out.push_back('_');
        }
    }
    return out;
}

// Joins random hexadecimal groups with a counter shared by the whole process, so two calls differ
// even if the random parts should repeat. The longest result has 47 characters, 36 for the groups
// and up to 11 for the dash and counter, which fits the buffer with its terminator.
std::string SGWebViewController::globallyUniqueString() {
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    char text[64];
    std::snprintf(text, sizeof text, "%08X-%04X-%04X-%04X-%04X%08X-%u", random(),
                  random() & 0xffff, random() & 0xffff, random() & 0xffff, random() & 0xffff,
                  random(), counter.fetch_add(1));
    return text;
}

// ---- Captured links

void SGWebViewController::downloadVideoLink(const kit::Value& link) {
    downloadVideoLink(urlOf(link));
}

// Decides whether a captured link replaces the selection. An off-screen page, a local file, an
// open menu, a missing address, an advertisement and the excluded asset host leave the earlier
// selection as it was; on a DailyMotion page the selection is emptied and a lookup started in its
// place.
void SGWebViewController::downloadVideoLink(const std::optional<kit::URL>& url) {
    if (!viewIsLoaded_ || (url && url->scheme() == "file")) return;
    try {
        // The menu's actions work on the selected link, so a link arriving while it is up must not
        // replace the one being offered.
        if (actionSheetIsShowing_) {
            KIT_LOG("done finally");
            return;
        }
        KIT_LOG("getURL: %s", url ? url->absoluteString().c_str() : "(null)");
        if (!url || url->absoluteString().empty()) {
            KIT_LOG("done finally");
            return;
        }
        const std::string& address = url->absoluteString();
        // The web view is held weakly and can be gone; each use below therefore has a fallback or
        // is skipped.
        auto webView = webView_.lock();
        if (kit::containsCaseInsensitive(address, "=adhost")) {
            // An advertisement played before the video: not offered.
            if (webView) {
                kit::Toast::makeToast(*webView, kSkippingAdvertisementToast,
                                      kSkippingAdvertisementToastDuration,
                                      kit::Toast::Position::top);
            }
            KIT_LOG("done finally");
            return;
        }
        const std::string vevoHost = infoString(kVevoAssetsHostKey);
        // An empty host setting excludes nothing. A link that does match skips the selection but
        // still reaches the button's pulse at the end.
        if (vevoHost.empty() || !kit::containsCaseInsensitive(address, vevoHost)) {
            selectedLinkURL_ = url;
            // Notes the document the link was captured on. The script's answer comes first, and
            // location_ serves when there is no web view or the answer is empty.
            const std::string href =
                webView ? webView->stringByEvaluatingJavaScriptFromString("window.location.href")
                        : std::string();
            savedLocation_ = !href.empty() ? href
                                           : (location_ ? location_->absoluteString() : std::string());
            const std::string extension = pathExtensionOfText(address);
            const std::string title =
                webView ? webView->stringByEvaluatingJavaScriptFromString("document.title")
                        : std::string();
            // An untitled page gets a unique name, so two captures do not share one. The extension
            // is kept only at three characters: "flv" stays, while "webm" and "m3u8" become
            // ".mp4".
            const std::string base = !title.empty() ? underscoreNonAlphanumerics(title)
                                                    : kit::lowercase(globallyUniqueString());
            // The length of the extension counts characters, as the platform's strings do.
            selectedFilename_ = kit::utf16Length(extension) == 3 ? base + "." + extension
                                                                 : base + ".mp4";
            const std::string pageLocation = webView ? WebViewAdditions::location(*webView) : "";
            const std::string dailyMotion = SGHTTPURLProtocol::dailyMotionDomain();
            // The page's address decides here, not the link's own, and an empty domain turns the
            // lookup off.
            if (!dailyMotion.empty() && kit::containsCaseInsensitive(pageLocation, dailyMotion)) {
                const std::string component = lastPathComponentOfText(pageLocation);
                if (kit::containsCaseInsensitive(pageLocation, kVideoMarker)) {
                    // The split itself matches the marker exactly, as the platform's does.
                    const auto parts = kit::split(component, kVideoMarker);
                    // The id stays empty unless the split gives one or two parts.
                    // "x7abc#video=x7abc" gives "x7abc"; "x9#VIDEO=x9" is not split and is used
                    // whole; "a#video=b#video=c" has three parts and starts no lookup, nor does
                    // "#video=", whose second part is empty.
                    std::string id;
                    if (parts.size() == 2) id = parts[1];
                    if (parts.size() == 1) id = parts[0];
                    if (!id.empty()) getDailyMotionResults(id);
                } else {
                    getDailyMotionResults(component);
                }
                // Runs whether or not a lookup began, so the captured link is not offered on these
                // pages. The answer has to arrive after this line, or it would be cleared with it.
                selectedLinkURL_.reset();
            }
        }
        if (fabView()->isFAButtonOpen()) fabView()->animateButton();
    } catch (const std::exception& exception) {
        KIT_LOG("NSException=%s", exception.what());
    }
    KIT_LOG("done finally");
}

// Unlike downloadVideoLink, this starts playback at once and asks neither whether the page is on
// screen nor whether a menu is up. A link that is no URL leaves the earlier selection alone.
void SGWebViewController::showVideoLinks(const kit::Value& link) {
    const auto url = urlOf(link);
    if (!url) return;
    selectedLinkURL_ = url;
    KIT_LOG("self.selectedLinkURL m3u8: %s", url->absoluteString().c_str());
    playVideo2(*url);
}

// ---- The floating button

const std::shared_ptr<ADDZFabView>& SGWebViewController::fabView() {
    // Built at the first request and kept, so callers share one button and may hold the returned
    // reference for as long as the page lives.
    if (!fabView_) {
        auto fab = ADDZFabView::init();
        fab->setFABVerticalDirection(1, 1);
        std::vector<std::shared_ptr<ADDZFABButton>> entries;
        for (const char* title : kFloatingEntries) {
            entries.push_back(ADDZFABButton::initWithTitle(kit::localized(title), kFloatingEntryImage));
        }
        fab->setFABButtons(std::move(entries));
        fab->setDelegate(std::static_pointer_cast<FABButtonDelegate>(
            std::static_pointer_cast<SGWebViewController>(shared())));
        // Stored only after the setup is complete; if a step above throws, the next call starts
        // afresh.
        fabView_ = std::move(fab);
    }
    return fabView_;
}

// The index is ignored because each entry leads to the same menu, which makes the actual offer
// from the selected link.
void SGWebViewController::fabButtonClickedAtIndex(std::size_t index) {
    (void)index;
    mediaMenuForAVPlayer(selectedFilename_.value_or(""));
}

// Brings the button in line with the selection. It acts only when the two disagree, so repeated
// runs neither add the button twice nor restart its animation.
void SGWebViewController::trackFloatingButton() {
    auto webView = webView_.lock();
    if (!webView) return;
    const auto& fab = fabView();
    if (selectedLinkURL_ && !fab->isFAButtonOpen()) {
        fab->showFAB();
        fab->addToView(webView);
        fab->animateButton();
    } else if (!selectedLinkURL_ && fab->isFAButtonOpen()) {
        fab->hideFAB();
        fab->removeFromView();
    }
}

// ---- The DailyMotion lookup

void SGWebViewController::getDailyMotionResults(const std::string& videoId) {
    auto fetcher = DailyMotionFetcher::initWithQuery(videoId);
    fetcher->setDelegate(std::static_pointer_cast<AsyncFetcherDelegate>(
        std::static_pointer_cast<SGWebViewController>(shared())));
    // The running request keeps the fetcher (and through it the page) until it answers.
    fetcher->go();
}

// Completes what downloadVideoLink left open after emptying the selection. An answer that is no
// dictionary, has no text under this key or holds text that is no URL leaves the page without a
// link.
void SGWebViewController::fetchReceivedFromDailyMotion(const kit::Value& answer) {
    const auto stream = answer.isDictionary() ? answer["stream_h264_url"].string() : std::nullopt;
    selectedLinkURL_ = stream ? kit::URL::URLWithString(*stream) : std::nullopt;
}

// The selection was already emptied when the lookup began, so a failure needs no further step and
// no button is offered.
void SGWebViewController::fetchFailedFromDailyMotion(const std::string& description) {
    (void)description;
}

}  // namespace tavrin
