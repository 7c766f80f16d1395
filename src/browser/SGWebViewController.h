#pragma once

// One page tab of the browser: a controller whose view is a web view.
//
// The container makes one per page tab, gives it a title and an address (`openURL`), adds it as
// a child and reads its state to draw its chrome. The page keeps two addresses: `location`, the
// one it shows as its own (address bar, saved tabs, history), and `internalLocation`, the one its
// web view really loads. They differ only for internal pages: "tavrinbrowser:" words and "file:"
// addresses open files of the app bundle (InternalPageMap), while the address bar keeps showing
// the internal address. A page does not touch the network before its view exists: an address
// given earlier is only recorded and loads when the page is first shown, unless the container's
// current address is a downloadable file. Removed from its container, the page stops its web view
// and empties the document.
//
// The web view's delegate is the page's load-progress estimator, which passes every call on to
// the page. The load policy (SGWebViewControllerPolicy.cpp) decides what each frame may load and
// sends files to a side probe; the load events (SGWebViewControllerLoadEvents.cpp) count loads,
// run the script injection's timers and recover from failed loads. The scripts
// (SGWebViewControllerScripting.cpp) put the app's tools, the window-open override and
// Do-Not-Track into each new document, follow a script's navigation in the Smart Security mode
// and run find in page with its bar; on the phone the page hears its web view's scrolling and
// hides the container's toolbar (SGWebViewControllerScrolling.cpp). Captured video links, the
// DailyMotion lookup and the floating button that offers a link are in SGWebViewControllerFab.cpp;
// the media menus, the long press's link and picture menu, their one handler and picture saving
// in SGWebViewControllerMenus.cpp. What the menus and the probes end in is in
// SGWebViewControllerDownloads.cpp (the probes' answers, the downloads handed to the download
// queue, the save-as box) and SGWebViewControllerStreaming.cpp (the cached stream into Documents
// and the movie player's presentation, through a seam the app sets).
// `load()` is the class set-up, run once at process start before any page exists.
//
// The load events: every frame's start raises the load counter and marks the page loading, every
// finish or failure lowers it, and a finish lowers it once more a second later while it is below
// 2; the container counts a page at 0 or less as finished. The page stays loading while any of
// its web view's frames still loads, so a subframe that ends first does not end the page's load.
// Each finish takes the title from the document and the address from the document's location
// (a bundle file keeps its internal address), and the finish that ends the last loading frame
// records the visit in the history once; then every finish is handed to the container
// (`pageDidFinishLoad`, for the new-tab thumbnails). Each change makes the container refresh its
// chrome, which also sets the network-activity indicator from the selected page's loading state.
//
// Main thread only: the web view's calls, timers, gestures and alerts all arrive there.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "browser/ADDZFabView.h"
#include "browser/AsyncFetcherDelegate.h"
#include "browser/FABButtonDelegate.h"
#include "browser/SGPageTab.h"
#include "kit/foundation/Error.h"
#include "kit/foundation/URL.h"
#include "kit/foundation/Value.h"
#include "kit/ui/Geometry.h"
#include "kit/ui/ScrollViewDelegate.h"
#include "kit/net/URLConnectionDelegate.h"
#include "kit/net/URLRequest.h"
#include "kit/web/WebViewDelegate.h"
#include "media/MoviePlayerPage.h"

namespace kit {
class ActionSheet;
class AlertView;
class FileHandle;
class ProgressAlert;
class TextField;
class Image;
class Timer;
class URLConnection;
class GestureRecognizer;
class LongPressGestureRecognizer;
class ScrollView;
class Thread;
class Toolbar;
class WebView;
}  // namespace kit

namespace tavrin {

class PageProgressView;
class WebViewProgress;

class SGWebViewController : public SGPageTab,
                            public kit::WebViewDelegate,
                            public kit::ScrollViewDelegate,
                            public kit::URLConnectionDelegate,
                            public FABButtonDelegate,
                            public AsyncFetcherDelegate,
                            public MoviePlayerPage {
  public:
    // The shared response cache every load of the process uses.
    static constexpr std::uint64_t kWebCacheMemoryCapacity = 5242880;  // 5 MiB
    static constexpr std::uint64_t kWebCacheDiskCapacity = 31457280;   // 30 MiB
    static constexpr const char* kWebCacheDiskPath = "WebCache";       // inside Library
    // The height of the progress bar across the top of the page.
    static constexpr double kProgressBarHeight = 2.5;

    // The class set-up, before any page exists: the shared cookie jar accepts every cookie (the
    // launch applies the user's cookie setting afterwards) and the shared response cache becomes
    // the one of kWebCache* in Library/WebCache.
    static void load();
    // What the force-quit runs: the application's one orderly quit (cookies and caches wiped),
    // installed once at launch (main thread). Until then, or should it return, the force-quit
    // only marks the exit as orderly and ends the process with status 0.
    static void setAppQuit(std::function<void()> quit);

    SGWebViewController();
    ~SGWebViewController() override;
    std::string className() const override { return "SGWebViewController"; }

    // ---- Opening addresses
    // Records the addresses for `url` (nil: a reload of what the page shows now) and, once the
    // view exists, hands the web view a request for `internalLocation`.
    void openURL(const std::optional<kit::URL>& url) override;
    // The bundle file an internal address opens; nil for schemes other than "tavrinbrowser" and
    // "file", and for "forcequit", which shows the force-quit alert instead.
    std::optional<kit::URL> loadInternalURL(const kit::URL& url);
    // The address the page shows as its own; nil until one was opened.
    std::optional<kit::URL> location() const override { return location_; }
    // The address the web view loads for it.
    std::optional<kit::URL> internalLocation() const { return internalLocation_; }
    // Loads what the page shows again (openURL with nil).
    void reload() override;

    // ---- State the container reads
    // True from a load's start until no frame of the web view loads any more.
    bool isLoading() const override { return loading_; }
    // The load counter: 1 when the view loads; the container counts 0 or less as finished.
    int webViewLoads() const override { return webViewLoads_; }
    void stopLoading() override;
    bool canGoBack() const override;
    bool canGoForward() const override;
    void goBack() override;
    void goForward() override;
    // Fills the progress bar (0…1).
    void setProgress(double progress) override;
    // Sets or forgets the media address the page's menus act on.
    void setSelectedLinkURL(const std::optional<kit::URL>& url) override { selectedLinkURL_ = url; }
    std::optional<kit::URL> selectedLinkURL() const { return selectedLinkURL_; }
    // ---- Find in page
    // Highlights every occurrence of `text` in the document and shows the find bar across the
    // bottom of the page (previous, next, the count, Done) in place of any earlier one; answers
    // the count.
    int search(const std::string& text) override;
    // The find bar's previous and next buttons: the highlight before or after the current one.
    void lastHighlightedWord();
    void nextHighlightedWord();
    // Removes the highlights and fades the find bar out (0.3 s), then takes it away; nothing
    // without a find bar. Every load start closes it.
    void dismissSearchToolbar();
    // From system version 7 on, puts the find bar at (0, height - 64, width, 44) of the view.
    void resetSearchBar() override;
    // The find bar while it is shown (also while it fades out); nil otherwise.
    std::shared_ptr<kit::Toolbar> searchToolbar() const { return searchToolbar_; }
    // The find bar's image of its two arrow buttons, and its count label's format.
    static constexpr const char* kSearchArrowImage = "left";
    static constexpr const char* kFoundFormat = "Found: %i";
    static constexpr double kSearchToolbarFadeDuration = 0.3;
    // Has no effect, as the container expects.
    void resetWebView() override;
    // ---- Captured media (SGWebViewControllerFab.cpp)
    // The Info.plist keys of the YouTube site's domain and of the music-video asset host.
    static constexpr const char* kYouTubeDomainKey = "YouTubeDomain";
    static constexpr const char* kVevoAssetsHostKey = "VevoAssetsHost";
    // The notice shown for a captured advertisement, and how long it stays.
    static constexpr const char* kSkippingAdvertisementToast = "Please wait... Skipping advertisment";
    static constexpr double kSkippingAdvertisementToastDuration = 5;
    // A captured media link ("DownloadURL", a URL or its text): taken as the selected link while
    // the page is on screen and no media menu is up, with a file name made from the document's
    // title; an advertisement's only shows the notice; on a DailyMotion page the stream address
    // is looked up instead; the floating button pulses when shown. Local files are ignored.
    void downloadVideoLink(const kit::Value& link) override;
    void downloadVideoLink(const std::optional<kit::URL>& url);
    // A playlist the URL protocol diverted (its address as text): selected and played at once;
    // text that makes no URL does nothing.
    void showVideoLinks(const kit::Value& link) override;
    // The page's floating button, made on first use: top left, the three offers as entries, the
    // page as its delegate.
    const std::shared_ptr<ADDZFabView>& fabView();
    // The floating button was tapped: the floating-button media menu for the selected link.
    void fabButtonClickedAtIndex(std::size_t index) override;
    bool answersFabButtonClickedAtIndex() const override { return true; }
    // Looks the DailyMotion video `videoId` up; the answer sets the selected link.
    void getDailyMotionResults(const std::string& videoId);
    // The lookup's answers: the "stream_h264_url" becomes the selected link (nil without one); a
    // failure leaves it as it is.
    void fetchReceivedFromDailyMotion(const kit::Value& answer) override;
    void fetchFailedFromDailyMotion(const std::string& description) override;
    // The file name proposed for the selected link.
    const std::optional<std::string>& selectedFilename() const { return selectedFilename_; }
    void setSelectedFilename(std::optional<std::string> name) { selectedFilename_ = std::move(name); }
    // `text` with every character that is not a Unicode letter or digit replaced by "_".
    static std::string underscoreNonAlphanumerics(std::string_view text);
    // A new process-wide unique string (upper-case hexadecimal groups, as the platform makes it).
    static std::string globallyUniqueString();
    // The last path component of `text` read as a path (trailing slashes ignored; a query stays
    // part of it), as the platform's strings give it.
    static std::string lastPathComponentOfText(std::string_view text);
    // The extension of that last path component, without the dot; empty for none.
    static std::string pathExtensionOfText(std::string_view text);

    // ---- The media and link menus (SGWebViewControllerMenus.cpp)
    // The sheet a tap or a media offer put up; nil when none is up.
    const std::shared_ptr<kit::ActionSheet>& actionSheet() const { return actionSheet_; }
    // The media menu for a streamable file titled `title` (nothing while a menu is up or for a
    // playlist).
    void mediaMenuFor(const std::string& title);
    // The floating-button media menu titled by `name` without its extension, its buttons by what
    // the selected link is (nothing while a menu is up or without a selected link).
    void mediaMenuForAVPlayer(const std::string& name);
    // The one handler of every menu: the menu counts as gone, then the button at `buttonIndex`
    // acts.
    void actionSheetDidDismiss(kit::ActionSheet& sheet, int buttonIndex);
    // The elements under the last long press, by tag ("A" the link, "IMG" the image).
    const std::map<std::string, std::string>& selected() const { return selected_; }
    // Set right before the "Save File As:" box is shown.
    bool bBtnFileSaveAs() const { return bBtnFileSaveAs_; }
    void setBBtnFileSaveAs(bool saveAs) { bBtnFileSaveAs_ = saveAs; }
    // Fetches the picture at `url` on a thread of its own (web addresses only) and writes it to
    // the saved-photos album; answers the thread, nil when nothing was started.
    std::shared_ptr<kit::Thread> saveImageURL(const kit::URL& url);
    // The album's completion (main thread): an error shows "Cannot Submit".
    void imageDidFinishSaving(const std::optional<kit::Error>& error);
    // The alert of a failed picture save while it is up; nil otherwise.
    std::shared_ptr<kit::AlertView> saveImageAlert() const { return saveImageAlert_; }
    // The button texts of the menus (keys of the localized strings).
    static constexpr const char* kCancelButton = "Cancel";

    // ---- Properties of the page's other duties
    // The web view, which is also the view; nil before the view loaded.
    std::shared_ptr<kit::WebView> webView() const { return webView_.lock(); }
    // The progress bar; nil before the view loaded.
    std::shared_ptr<PageProgressView> progressView() const { return progressView_.lock(); }
    // True while the page is on screen (from did-appear to will-disappear).
    bool viewIsLoaded() const { return viewIsLoaded_; }
    // The cached stream's state; the movie player resets both when it closes.
    // Clearing `bFileDownload` while a cached stream runs ends it (its transfer stops, its
    // file is closed and stays where it is).
    bool bFileDownload() const { return bFileDownload_; }
    void setBFileDownload(bool downloading) override;
    bool isDownloadReady() const { return isDownloadReady_; }
    void setIsDownloadReady(bool ready) override { isDownloadReady_ = ready; }
    // True while a media menu of the page is up.
    bool actionSheetIsShowing() const { return actionSheetIsShowing_; }
    void setActionSheetIsShowing(bool showing) override { actionSheetIsShowing_ = showing; }

    // ---- The load policy: what a frame may load
    // The user default that switches the ad-block list on.
    static constexpr const char* kAdBlockKey = "com.vornakt.adblock";
    // The user default that sends playlists to the movie player.
    static constexpr const char* kShouldStreamM3U8Key = "shouldStreamM3U8";
    // The Info.plist keys of the app store's web host and of the maker's web host.
    static constexpr const char* kAppStoreWebHostKey = "AppStoreWebHost";
    static constexpr const char* kMakerWebHostKey = "MakerWebHost";
    // The time-outs of the side probe of a refused file and of a failed load's retry probe.
    static constexpr double kProbeTimeout = 45;
    static constexpr double kRetryProbeTimeout = 30;
    // Decides, in a fixed order, whether the frame may load `request`: ad-block list, app store,
    // playlists, files for a side probe (main frame, http and https only), "newtab:" and
    // "closetab:" links, internal pages, mail and streaming links, and the address check of the
    // history helper. Never evaluates a script: the engine holds the frame's request meanwhile.
    bool shouldStartLoadWithRequest(kit::WebView& webView, const kit::URLRequest& request,
                                    kit::WebViewNavigationType navigationType,
                                    bool isMainFrame) override;
    // Whether `pattern` matches the whole `address`: "*" any run of characters, "?" one
    // character, every other character itself (case matters).
    static bool assertRegex(std::string_view address, std::string_view pattern);
    // Adds the "User-Agent" of the settings' "uaspoof" (its low 8 bits) to `request`.
    static void modifyRequestHeader(kit::URLRequest& request);
    // The target of a "newtab:" link with the resource specifier `specifier`: as it stands, then
    // unescaped, both resolved against `location`; then the unescaped text as typed text (an
    // international host in its ASCII form). Nil when none gives an absolute URL.
    static std::optional<kit::URL> newTabTarget(const std::string& specifier,
                                                const std::optional<kit::URL>& location);
    // The body of the last form submission as UTF-8 text; nil after any other decision.
    const std::optional<std::string>& httpBodyForSubmit() const { return httpBodyForSubmit_; }
    // A copy of the last request started by a link or a form.
    const std::optional<kit::URLRequest>& newRequest() const { return newRequest_; }
    // The page's last side connection (a probe or the cached stream); nil when none was started
    // or it ended.
    const std::shared_ptr<kit::URLConnection>& connection() const { return connection_; }
    // The failing address of the last failed load.
    const std::string& errorURL() const { return errorURL_; }
    // The repeating timers of the script injection: the one of the current load (stopped at a
    // finish) and the tracking one that runs until the page leaves its container.
    const std::shared_ptr<kit::Timer>& injectionTimer() const { return injectionTimer_; }
    const std::shared_ptr<kit::Timer>& trackingTimer() const { return trackingTimer_; }

    // ---- Side connections: the probes and the cached stream (SGWebViewControllerDownloads.cpp,
    // SGWebViewControllerStreaming.cpp)
    // Each side connection is a probe or the cached stream from the moment it is made, and its
    // answers act by that role: a probe never touches the stream's file, counters or flags, and
    // a stream's answers act only while it is the page's running stream.
    // The expected length taken when a response announces none.
    static constexpr std::int64_t kDefaultTotalFileSize = 10485760;
    // The texts of the page's side connections and boxes (keys of the localized strings).
    static constexpr const char* kConnectionErrorTitle = "Connection Error";
    static constexpr const char* kUnsupportedURLDescription = "unsupported URL";
    static constexpr const char* kSaveFileAsTitle = "Save File As:";
    static constexpr const char* kOKButton = "OK";
    static constexpr const char* kBufferingTitleFormat = "Buffering %@...";
    static constexpr const char* kBufferingMessage =
        "Tor by it's nature is slow so if you experience delays while streaming then try "
        "downloading instead.";
    static constexpr const char* kPlaybackErrorTitle = "Playback Error";
    static constexpr const char* kPlaybackErrorFormat = "Could not play the specified URL: %@";
    // The Documents folder of the sandbox, where every download and stream of the page lands.
    static std::string documentsDirectory();
    // Starts the download of the answer to the form `request` (replayed as a POST) from `url`
    // into Documents as `filename`.
    void downloadFileWithPost(const kit::URLRequest& request, const kit::URL& url,
                              const std::string& filename);
    // Queues the download named in the save-as box (its hidden link and the typed name).
    void saveFileAsDownload();
    // The save-as box while it is up; nil otherwise. Its field, and the unseen field that
    // keeps the link's address meanwhile.
    const std::shared_ptr<kit::AlertView>& passwordAlert() const { return passwordAlert_; }
    const std::shared_ptr<kit::TextField>& filenameField() const { return filenameField_; }
    // The expected length of the last response (nil before one arrived for a stream).
    std::optional<std::int64_t> totalFileSize() const { return totalFileSize_; }
    // Starts a cached stream of the selected link into Documents under `name` (or the first
    // free "name-n.ext"); `url` and `cached` are not consulted.
    void simpleStreamingFile(const kit::URL& url, const std::string& name, bool cached);
    // Builds the stream's "Buffering" alert (not shown); `message` is not displayed.
    void createProgressionAlertWithMessage(const std::string& message);
    // The "Buffering" alert of the last stream; nil before any.
    const std::shared_ptr<kit::ProgressAlert>& downloadProgressAlert() const {
        return downloadProgressAlert_;
    }
    // The path of the file the last stream wrote (empty before any).
    const std::string& filePath() const { return filePath_; }
    // The first name in Documents that is free: `name`, else "base-n.ext" for n = 1, 2, ...
    // (a name without extension keeps the format's trailing dot).
    static std::string freeDocumentName(const std::string& directory, const std::string& name);
    // What the movie player reads while it plays a cached file.
    std::int64_t fileSize() const override { return receivedLength_; }
    std::int64_t totalSize() const override { return totalFileSize_.value_or(0); }
    // Cancels the page's side connection and lets it go (a running stream ends).
    void cancelConnection() override;
    // Has the phone's pager lay its pages out again; nothing on the pad.
    void resetChildViewControllers() override;
    // Which container presents the movie player: the pad's tabs container or the phone's pager.
    enum class PlayerContainer { tabs, pager };
    // Presents the movie player on `url` (`cached`: a growing file of the page's) from the
    // toolbar's browser of `container`'s kind holding `page`; the player holds `page` without
    // owning it. The app sets it at launch; without one nothing is presented.
    using MoviePlayerPresenter =
        std::function<void(const kit::URL& url, bool cached,
                           const std::shared_ptr<MoviePlayerPage>& page, PlayerContainer container)>;
    static void setMoviePlayerPresenter(MoviePlayerPresenter presenter);
    // How the phone's pager is asked to lay its pages out again (set by the app).
    static void setResetChildViewControllers(std::function<void(SGWebViewController& page)> reset);
    // Whether the page may play `url`: web addresses, and file: URLs inside Documents.
    static bool mayPlay(const kit::URL& url);

    // ---- The side connections' answers
    void didReceiveResponse(kit::URLConnection& connection,
                            const std::shared_ptr<const kit::URLResponse>& response) override;
    // The stream's body is kept in its file only, never collected for the response cache.
    std::optional<kit::CachedURLResponse> willCacheResponse(
        kit::URLConnection& connection, const kit::CachedURLResponse& proposed) override;
    void didReceiveData(kit::URLConnection& connection, const kit::Data& data) override;
    void didFinishLoading(kit::URLConnection& connection) override;
    void didFailWithError(kit::URLConnection& connection, const kit::Error& error) override;

    // ---- Load events (the web view's, passed on by the progress estimator)
    // The period of the script injection during and after loads.
    static constexpr double kInjectionInterval = 2.5;
    // The title of a failed load's placeholder page.
    static constexpr const char* kErrorLoadingPageTitle = "Error Loading Page";
    // A frame started loading: counted, the page is loading, the chrome follows.
    void webViewDidStartLoad(kit::WebView& webView) override;
    // A frame finished: counted, title and address from the document, the chrome follows, and
    // when no frame loads any more the visit is recorded; the follow-up runs 1 s later.
    void webViewDidFinishLoad(kit::WebView& webView) override;
    // A frame failed: counted, the chrome follows, the error is logged and handed to the
    // recovery; a failed load records no visit.
    void didFailLoadWithError(kit::WebView& webView, const kit::Error& error,
                              bool isMainFrame) override;
    // The follow-up 1 s after a finish: the counter falls by one more while it is below 2.
    void webViewActuallyFinished();
    // The delay of that follow-up.
    static constexpr double kActuallyFinishedDelay = 1.0;

    // ---- File-type tests
    // True for a playlist address: ".m3u8" or ".m3u" at the very end (case matters), or the
    // playlist pattern (any case) before the last "?". The answer is logged.
    static bool isM3U8(const std::string& address);

    // ---- View lifecycle
    // The view is a new web view with a zero frame.
    void loadView() override;
    // Builds the page: web view settings, long press, progress estimator and bar, state.
    void viewDidLoad() override;
    // Loads a page that has not loaded yet, unless the container shows a downloadable file.
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    // With nil the page has left its container: the web view stops and shows nothing.
    void didMoveToParentViewController(const std::shared_ptr<kit::ViewController>& parent) override;
    // All four orientations.
    unsigned supportedInterfaceOrientations() const override;

    // ---- Gestures and alerts
    // The long press's action: at its start only, the menu for the elements under the finger.
    void handleLongPress(kit::GestureRecognizer& recognizer);
    // The page's alert answer: dismissing the force-quit alert ends the app.
    void alertViewDidDismissWithButtonIndex(kit::AlertView& alertView, int buttonIndex);
    // The force-quit alert while it is up; nil otherwise.
    std::shared_ptr<kit::AlertView> forceQuitAlert() const { return forceQuitAlert_; }

    // ---- The script injection
    // The address of the document where the captured media link was taken; the link is
    // dropped once the document's address differs from it.
    const std::optional<std::string>& savedLocation() const { return savedLocation_; }
    void setSavedLocation(std::optional<std::string> address) { savedLocation_ = std::move(address); }
    // The script that turns the document's new windows into tabs: window.open and window.close
    // become "newtab:" and "closetab:" frames the load policy acts on, and links to "_blank"
    // (of the page and of its same-origin frames) open their tab instead of loading in the page.
    static const char* const kWindowOpenOverride;

    // ---- The toolbar hiding on scroll (phone, system version 7 on)
    // Posts the notification that brings the phone's toolbar back to full height.
    void showNavigationBarAtFullHeight();
    void scrollViewWillBeginDragging(kit::ScrollView& scrollView) override;
    // Shrinks the toolbar as the user drags the page up, collapses it past 12 points and gives
    // it back at the top.
    void scrollViewDidScroll(kit::ScrollView& scrollView) override;
    // A fast fling towards the top brings the toolbar back.
    void scrollViewWillEndDragging(kit::ScrollView& scrollView, kit::Point velocity,
                                   kit::Point& targetOffset) override;
    void scrollViewDidEndDecelerating(kit::ScrollView& scrollView) override;
    // A tap on the status bar brings the toolbar back.
    void scrollViewDidScrollToTop(kit::ScrollView& scrollView) override;
    bool userScrolling() const { return userScrolling_; }
    kit::Point initialScrollOffset() const { return initialScrollOffset_; }
    kit::Point previousScrollOffset() const { return previousScrollOffset_; }
    // The phone toolbar's frame when the page's view was built (its height is the full one).
    kit::Rect savedToolbarRect() const { return savedToolbarRect_; }

  protected:
    // The link and image menu for the elements at `pagePoint` (the page's own CSS pixels),
    // shown at `showAt` (the web view's points), with the elements found there by tag; nothing
    // without a link or an image.
    virtual void contextMenuFor(kit::Point pagePoint, kit::Point showAt,
                                const std::map<std::string, std::string>& tags);
    // The estimator's progress fraction (0…1) of the current load: the bar follows, animated,
    // and the title is the document's.
    virtual void webViewProgress(double progress);
    // What a failed load does beyond the counting: the cached stream ends, files the web view
    // gave up on go to a download or a retry probe (main frame only), "hash" addresses reopen as
    // web addresses, a host not found in the main frame is retried once with "www.", and an
    // empty web view shows the error page.
    virtual void recoverFromLoadError(kit::WebView& webView, const kit::Error& error,
                                      bool isMainFrame);
    // The script injection run during and after loads: the chrome follows, a document without
    // the tools gets them, the window-open override and (by the settings' "dnt") Do-Not-Track,
    // and in the Smart Security mode the address follows the document's own navigation and a
    // captured media link is dropped once its document is gone.
    virtual void prepareWebView();
    // Plays `url` directly (the keep-alive sound stops first).
    virtual void playVideo2(const kit::URL& url);
    // Plays the selected link: `cached` writes it to a file in Documents and plays the file as
    // it grows, else the player gets the address. The keep-alive sound stops first.
    virtual void playVideo(bool cached);
    // The "Save File As:" box for the selected link, with a proposed name.
    virtual void displayFileSaveAsBox();
    // Queues the download of `source` into `localPath`, listed as `title`. Only web addresses,
    // and only a path that is Documents plus one safe file name; anything else is refused
    // (logged).
    virtual void queueDownload(const std::string& localPath, const std::string& title,
                               const kit::URL& source);
    // Presents the movie player on `url` (`cached`: a growing file of the page's); an address
    // the page may not play gets the "Playback Error" alert instead.
    virtual void playMovieAtURL(const kit::URL& url, bool cached);
    // Offers or starts the download of `url` as `filename`: a streamable file opens the media
    // menu, anything else is queued.
    virtual void downloadFileWithURL(const kit::URL& url, const std::string& filename);
    // Starts a side probe of `url` (GET, or POST with `body`), the page its delegate; only
    // "http" and "https" addresses are probed.
    void startProbe(const kit::URL& url, double timeout,
                    const std::optional<std::string>& postBody = std::nullopt);

    // Whether `url` is a web address ("http" or "https").
    static bool isWebScheme(const kit::URL& url);
    // An Info.plist text value; empty when missing.
    static std::string infoString(const char* key);

  private:
    // The cached stream being written, or one that has ended while its alert is still up.
    struct CachedStream {
        std::shared_ptr<kit::URLConnection> connection;  // nil once the stream has ended
        std::string filePath;
        std::shared_ptr<kit::FileHandle> file;
        std::weak_ptr<kit::ProgressAlert> alert;  // the alert owns the stream, not back
    };
    // The stream whose connection delivered a call; nil for a probe.
    bool isRunningStream(const kit::URLConnection& connection) const;
    // The running stream ends: its transfer stops and its file is closed (it stays on disk).
    void endStream();
    // The stream's answers (SGWebViewControllerStreaming.cpp).
    void streamDidReceiveResponse(const kit::URLResponse& response);
    void streamDidReceiveData(const kit::Data& data);
    void streamDidFinish();
    // The first steps of every response: log, the page's address, the expected length (not a
    // probe's while a stream runs), the toast hidden.
    void takeResponse(const kit::URLResponse& response, bool stream);
    // A side connection failed: logged, the toast hidden, "Connection Error" unless the
    // address is one no loader takes.
    void reportConnectionFailure(const kit::Error& error);
    // What the end and the failure of a side connection leave behind (`stream`: its role).
    void sideConnectionEnded(bool stream);
    // A probe ends by a decision: it is cancelled and let go.
    void endProbe(kit::URLConnection& connection);
    // The save-as box's answer.
    void saveFileAsBoxDismissed(int buttonIndex);
    // Queues `localPath`/`title` from `source`, replaying `postRequest` as a POST when given.
    void enqueueDownload(const std::string& localPath, const std::string& title,
                         const kit::URL& source, const std::optional<kit::URLRequest>& postRequest);
    // Queues a download of `source` into Documents as `filename`.
    void queueDocumentDownload(const std::string& filename, const kit::URL& source,
                               const std::optional<kit::URLRequest>& postRequest);
    // Runs `fn` on the next main-queue turn from system version 8 on, at once before; a block
    // still queued when the stream is cancelled does nothing.
    void deferFromVersion8(std::function<void(SGWebViewController&)> fn);
    // The player's presentation itself (after the gate and the deferral).
    void presentMoviePlayer(const kit::URL& url, bool cached);

    enum class MenuKind { media, floatingMedia, context };
    // What a menu button does, by the menu and position it was put at.
    enum class MenuAction {
        downloadLink, downloadBest, cachedStream, directStream, copyLink,
        open, openInNewTab, savePicture, copyURL, contextDownloadLink, forceDownloadBest,
        attemptCachedStream, attemptDirectStream
    };
    struct MenuButton {
        const char* title;
        MenuAction action;
    };
    // Builds and shows a sheet titled `title` with `buttons` and "Cancel"; the pad shows it by
    // `anchor` in the web view.
    void showMenu(MenuKind kind, const std::string& title, std::vector<MenuButton> buttons,
                  kit::Point anchor);
    void performMenuAction(MenuAction action);
    void performContextAction(MenuAction action);
    // The floating button follows the selected link (the tracking's last step).
    void trackFloatingButton();
    // The link and image of `selected` with the "newtab:" rule applied: the texts as shown, and
    // the URLs made from them.
    struct SelectedElements {
        std::optional<std::string> link;
        std::optional<std::string> image;
        std::optional<kit::URL> linkURL;
        std::optional<kit::URL> imageURL;
    };
    SelectedElements selectedElements() const;
    // One setting of the settings file's current snapshot, as an integer.
    static std::int64_t setting(const char* key);
    // The container's chrome refresh, when the page is in a container.
    void updateContainerChrome();
    // The steps of the policy for schemes outside the page's own family.
    bool shouldStartOtherScheme(const kit::URLRequest& request, kit::WebViewNavigationType type);
    // The failure table's steps for the codes 102 and 204; true when the handling is done.
    bool recoverFromInterruptedLoad(bool isMainFrame);
    // The final rows of the failure table.
    void recoverFromFailure(kit::WebView& webView, const kit::Error& error, bool isMainFrame);
    std::weak_ptr<SGWebViewController> weakSelf();
    void showForceQuitAlert();
    static void endAppAfterForceQuit();

    std::weak_ptr<kit::WebView> webView_;
    std::weak_ptr<PageProgressView> progressView_;
    std::weak_ptr<kit::LongPressGestureRecognizer> longPress_;
    std::shared_ptr<WebViewProgress> progressEstimator_;
    std::shared_ptr<kit::AlertView> forceQuitAlert_;

    std::optional<kit::URL> location_;
    std::optional<kit::URL> internalLocation_;
    std::optional<kit::URL> selectedLinkURL_;
    std::optional<std::string> savedLocation_;
    std::optional<std::string> selectedFilename_;
    std::shared_ptr<ADDZFabView> fabView_;
    std::map<std::string, std::string> selected_;
    bool bBtnFileSaveAs_ = false;
    std::shared_ptr<kit::ActionSheet> actionSheet_;
    MenuKind menuKind_ = MenuKind::media;
    std::vector<MenuAction> menuActions_;
    std::shared_ptr<kit::AlertView> saveImageAlert_;
    std::shared_ptr<kit::Toolbar> searchToolbar_;
    bool userScrolling_ = false;
    kit::Point initialScrollOffset_;
    kit::Point previousScrollOffset_;
    bool skipScrolling_ = false;
    kit::Rect savedToolbarRect_;
    std::optional<std::string> httpBodyForSubmit_;
    std::optional<kit::URLRequest> newRequest_;
    std::shared_ptr<kit::URLConnection> connection_;
    std::string errorURL_;
    std::shared_ptr<kit::Timer> injectionTimer_;
    std::shared_ptr<kit::Timer> trackingTimer_;
    bool loading_ = false;
    int webViewLoads_ = 0;
    bool viewIsLoaded_ = false;
    bool bFileDownload_ = false;
    bool isDownloadReady_ = false;
    bool actionSheetIsShowing_ = false;
    std::shared_ptr<CachedStream> stream_;
    std::shared_ptr<kit::ProgressAlert> downloadProgressAlert_;
    std::shared_ptr<kit::AlertView> passwordAlert_;
    std::shared_ptr<kit::TextField> filenameField_;
    std::shared_ptr<kit::TextField> selectedFilenameURL_;
    std::optional<std::int64_t> totalFileSize_;
    std::int64_t receivedLength_ = 0;
    std::string filePath_;
    // Raised by a stream's Cancel: blocks deferred before it do nothing.
    std::uint64_t deferredGeneration_ = 0;
};

}  // namespace tavrin
