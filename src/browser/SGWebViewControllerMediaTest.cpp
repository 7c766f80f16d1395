// The page's captured video links, its floating button and its three menus, with the scripted
// engine answering the document's scripts and the page's download and playback seams recording.
#include <gtest/gtest.h>

#include <regex>

#include "browser/ADDZFabView.h"
#include "browser/SGPageContainer.h"
#include "browser/SGWebViewController.h"
#include "kit/device/Device.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/Sandbox.h"
#include "kit/foundation/TemporarySandbox.h"
#include "kit/foundation/TestDrain.h"
#include "kit/foundation/Timer.h"
#include "kit/ui/ActionSheet.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"
#include "kit/ui/Layer.h"
#include "kit/ui/OverlayStack.h"
#include "kit/ui/Pasteboard.h"
#include "kit/ui/TestDriver.h"
#include "kit/ui/Toast.h"
#include "kit/ui/Window.h"
#include "kit/web/ScriptedWebEngine.h"
#include "kit/web/WebView.h"
#include "settings/BrowserSettings.h"
#include "settings/SettingsFile.h"
#include "store/Store.h"

namespace tavrin {
namespace {

using Strings = std::vector<std::string>;

// The least a page needs as its container: it has no address and ignores chrome updates, but
// records the tabs it is asked to add.
class Container : public kit::ViewController, public SGPageContainer {
  public:
    void updateChrome() override {}
    std::optional<kit::URL> URL() const override { return std::nullopt; }
    void addTabWithURL(const std::optional<kit::URL>& url, const std::string& title) override {
        // A missing address is written as "(nil)", so a tab requested without a URL still shows up
        // in the comparison.
        tabs.push_back((url ? url->absoluteString() : "(nil)") + " | " + title);
    }
    void removeViewController(const std::shared_ptr<kit::ViewController>&) override {}
    Strings tabs;
};

// The page with its seams of the downloads and the movie player recording each call.
class MediaPage : public SGWebViewController {
  public:
    using SGWebViewController::contextMenuFor;
    using SGWebViewController::prepareWebView;
    // Records the request and then goes on to the real method, unlike the playback and download
    // seams below, which stop at the recording.
    void openURL(const std::optional<kit::URL>& url) override {
        openings.push_back(url ? url->absoluteString() : "(nil)");
        SGWebViewController::openURL(url);
    }
    void playVideo2(const kit::URL& url) override { calls.push_back("playVideo2 " + url.absoluteString()); }
    // Writes down the selected link as it stands at the call, so a test sees which link the menu
    // action really worked on.
    void playVideo(bool cached) override {
        calls.push_back(std::string("playVideo ") + (cached ? "cached " : "direct ") +
                        (selectedLinkURL() ? selectedLinkURL()->absoluteString() : "(nil)"));
    }
    // The " flagged" suffix shows that the save-as flag was already set when the box was asked
    // for; setting it afterwards would fail the comparison.
    void displayFileSaveAsBox() override {
        calls.push_back(std::string("saveAs ") +
                        (selectedLinkURL() ? selectedLinkURL()->absoluteString() : "(nil)") +
                        (bBtnFileSaveAs() ? " flagged" : ""));
    }
    // Keeps the target path, title and source in one string, so a wrong choice of file name shows
    // in either of the first two.
    void queueDownload(const std::string& localPath, const std::string& title,
                       const kit::URL& source) override {
        calls.push_back("download " + localPath + " | " + title + " | " + source.absoluteString());
    }
    Strings calls;
    Strings openings;
};

// Dereferences the parse result without a check, so it may only be given text that is a valid URL.
kit::URL url(const std::string& text) {
    return *kit::URL::URLWithString(text);
}

// Gives each test a page with a scripted engine, a manual clock and a temporary sandbox. Time
// passes and queued work runs when the test says so, which makes toasts, dismissals and injection
// runs repeatable.
class SGWebViewControllerMediaTest : public ::testing::Test {
  protected:
    void SetUp() override {
        kit::Device::resetToDefaults();
        // The phone is the default for these tests; button sizes and menu positions depend on it,
        // and the test of the pad switches it itself.
        kit::Device::setUserInterfaceIdiom(kit::UserInterfaceIdiom::phone);
        kit::OverlayStack::clear();
        kit::Bundle::setMainBundlePath(TAVRIN_BUNDLE_DIR);
        kit::Pasteboard::general().clear();
        // Saved before any page exists, since showPage creates the page later.
        settings(BrowserSettings::kJavascriptSmartSecurity);
        window_ = std::make_shared<kit::Window>();
        window_->setRootViewController(container_);
        window_->makeKeyAndVisible();
        kit::test::drain();
    }
    void TearDown() override {
        kit::OverlayStack::clear();
        // A test that fails before showPage leaves no page to remove.
        if (page_) page_->removeFromParentViewController();
        // Lets work still queued by the page run before the store is deleted and the bundle is
        // reset.
        kit::test::drain();
        Store::deleteStore();
        kit::Pasteboard::general().clear();
        kit::Bundle::resetMainBundle();
        kit::Device::resetToDefaults();
    }
    static void settings(std::int64_t javascript) {
        kit::Value dictionary = kit::Value::dictionary();
        // Starts from the defaults and then replaces the one script setting, so the saved file is
        // complete and does not depend on an earlier test.
        for (const auto& [key, value] : BrowserSettings::defaults()) dictionary.set(key, value);
        dictionary.set(BrowserSettings::kJavascript, kit::Value(javascript));
        SettingsFile::save(dictionary);
    }
    // A page on screen in the container, showing a document at `address` titled `title`.
    void showPage(const std::string& address, const std::string& title = "Page") {
        // Makes a new page at each call. A test that calls this repeatedly has to detach the old
        // page first, because only the latest one is kept in page_.
        page_ = std::make_shared<MediaPage>();
        container_->addChildViewController(page_);
        container_->view()->addSubview(page_->view());
        page_->webView()->setFrame({0, 0, 320, 480});
        // The title and address are scripted before the load, because the load events already ask
        // for them.
        engine()->setScriptResult("document.title", kit::Value(title));
        document(address);
        page_->webView()->loadHTMLString("<html></html>", url(address));
        kit::test::drain();
        // Stops the repeating injection timers the load started. Otherwise advancing the clock
        // would run injections of its own, and a test could not tell them from its explicit
        // prepareWebView calls.
        for (const auto& timer : {page_->injectionTimer(), page_->trackingTimer()}) {
            if (timer) timer->invalidate();
        }
        // Marks the page as on screen, without which downloadVideoLink returns before doing
        // anything.
        page_->viewDidAppear(false);
    }
    // The document's own address, as its scripts tell it.
    void document(const std::string& address) {
        // Two scripts ask for the same address in different words. Both answers must change
        // together, or the page would see itself at two places at once.
        engine()->setScriptResult("window.location.href", kit::Value(address));
        engine()->setScriptResult("window.location.toString()", kit::Value(address));
    }
    std::shared_ptr<kit::ScriptedWebEngine> engine() const {
        // The cast gives null for any other kind of engine; the callers rely on the scripted one
        // being in use.
        return std::dynamic_pointer_cast<kit::ScriptedWebEngine>(page_->webView()->engine());
    }
    // The buttons of the sheet that is up, and its title; empty without one.
    static Strings sheetButtons() {
        // The list keeps the order in which the sheet shows its buttons, Cancel included.
        Strings titles;
        if (auto sheet = kit::test::topActionSheet()) {
            for (int i = 0; i < sheet->numberOfButtons(); ++i) {
                titles.push_back(sheet->buttonTitleAtIndex(i));
            }
        }
        return titles;
    }
    static std::string sheetTitle() {
        auto sheet = kit::test::topActionSheet();
        // The placeholder tells "no sheet" apart from a sheet with an empty title.
        return sheet ? sheet->title() : "(none)";
    }
    // Presses `title` on the sheet and lets its dismissal run.
    void press(const std::string& title) {
        // A failed assertion leaves only this helper, not the test that called it; the title in
        // the message tells which button was missing.
        ASSERT_TRUE(kit::test::tapSheetButton(title)) << title;
        // A second is enough for the dismissal on the manual clock, and the drain then runs what
        // it queued.
        clock_.advance(1);
        kit::test::drain();
    }
    std::vector<std::shared_ptr<kit::Toast>> toasts() const {
        std::vector<std::shared_ptr<kit::Toast>> found;
        // Looks at the web view's direct subviews only, which is where the page's notices are
        // attached.
        for (const auto& view : page_->webView()->subviews()) {
            if (auto toast = std::dynamic_pointer_cast<kit::Toast>(view)) found.push_back(toast);
        }
        return found;
    }
    bool fabShown() const {
        // Compares the picture's parent with this page's web view. The question itself creates the
        // button if it did not exist yet, but does not show it.
        return page_->fabView()->fabCenterImageView()->superview() == page_->webView();
    }

    // The sandbox and the clock are declared before the page, so they are built earlier and
    // destroyed later; the page never outlives the files and the time it works with.
    kit::test::TemporarySandbox sandbox_;
    kit::test::ManualClockScope clock_;
    std::shared_ptr<Container> container_ = std::make_shared<Container>();
    std::shared_ptr<kit::Window> window_;
    std::shared_ptr<MediaPage> page_;
};

// ---- Captured links

TEST_F(SGWebViewControllerMediaTest, ACapturedLinkIsTakenOnlyWhileThePageIsOnScreenAndNoMenuIsUp) {
    // A selection made beforehand shows that a refused link changes nothing, which an empty
    // selection could not prove.
    const std::optional<kit::URL> earlier = url("http://site.test/earlier.mp4");
    struct Case {
        const char* what;
        kit::Value link;
        bool onScreen;
        bool menuUp;
        // The two log lines tell at which check the link was turned away. With neither, it was the
        // first one (off screen or local file); "done finally" alone means an open menu; both mean
        // that no usable address was given.
        bool logsGetURL;
        bool logsDone;
    };
    const Case cases[] = {
        {"off screen", kit::Value(url("http://site.test/clip.mp4")), false, false, false, false},
        {"a local file", kit::Value(url("file:///tmp/clip.mp4")), true, false, false, false},
        {"a menu is up", kit::Value(url("http://site.test/clip.mp4")), true, true, false, true},
        {"no URL", kit::Value(), true, false, true, true},
        {"an empty address", kit::Value(std::string()), true, false, true, true},
    };
    showPage("http://site.test/page.html");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        page_->setSelectedLinkURL(earlier);
        page_->setActionSheetIsShowing(c.menuUp);
        // Leaving the screen happens before the log is captured, so its own messages cannot be
        // taken for those of the call.
        if (!c.onScreen) page_->viewWillDisappear(false);
        kit::test::LogCapture log;
        page_->downloadVideoLink(c.link);
        EXPECT_EQ(page_->selectedLinkURL(), earlier);
        EXPECT_EQ(log.contains("getURL: "), c.logsGetURL);
        EXPECT_EQ(log.contains("done finally"), c.logsDone);
        // Puts the page back on screen, so that the next case is refused for its own reason and
        // not for this one.
        if (!c.onScreen) page_->viewDidAppear(false);
    }
}

TEST_F(SGWebViewControllerMediaTest, AnAdvertisementShowsTheSkippingNoticeAndKeepsTheSelection) {
    showPage("http://site.test/page.html");
    const std::optional<kit::URL> earlier = url("http://site.test/earlier.mp4");
    page_->setSelectedLinkURL(earlier);
    kit::test::LogCapture log;
    // The marker is in capitals here because the check has to ignore case.
    page_->downloadVideoLink(kit::Value(url("http://ads.test/play?x=1&pos=ADHOST")));
    EXPECT_EQ(page_->selectedLinkURL(), earlier);
    EXPECT_TRUE(log.contains("done finally"));
    auto shown = toasts();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]->message(), "Please wait... Skipping advertisment");
    EXPECT_LT(shown[0]->frame().y(), 100);  // at the top
    // The notice is still there after 4.9 seconds and gone 0.2 later, which places its duration
    // between 4.9 and 5.1 seconds without testing the exact edge.
    clock_.advance(4.9);
    kit::test::drain();
    EXPECT_EQ(toasts().size(), 1u);
    clock_.advance(0.2);
    kit::test::drain();
    EXPECT_TRUE(toasts().empty());
}

TEST_F(SGWebViewControllerMediaTest, TheMusicVideoAssetHostKeepsTheSelectionAndPulsesAShownButton) {
    showPage("http://site.test/page.html");
    const std::optional<kit::URL> earlier = url("http://site.test/earlier.mp4");
    page_->setSelectedLinkURL(earlier);
    // Must equal the document's address: an injection run that finds the document elsewhere drops
    // the selection, and then no button would show.
    page_->setSavedLocation("http://site.test/page.html");
    page_->prepareWebView();
    ASSERT_TRUE(fabShown());
    auto& layer = page_->fabView()->fabCenterImageView()->layer();
    // Showing the button already started the animation. It is removed so that the one found below
    // can only come from downloadVideoLink.
    layer.removeAllAnimations();
    // The mixed case shows that the asset host is matched without regard to case.
    page_->downloadVideoLink(kit::Value(url("http://ASSETS.vevo.com/clip.mp4")));
    EXPECT_EQ(page_->selectedLinkURL(), earlier);
    // The link was refused but the button still pulses, since the pulse stands outside the branch
    // that takes the link.
    EXPECT_TRUE(layer.animationForKey("fadeInOut"));
}

// Checks both halves of the name. The colon and the space after it each give an underscore, hence
// the two in "My_Video__Part_1", and letters of other scripts are kept. Extensions of other
// lengths, or none, end in ".mp4".
TEST_F(SGWebViewControllerMediaTest, TheFileNameComesFromTheTitleAndAThreeCharacterExtension) {
    struct Case {
        const char* title;
        const char* link;
        const char* name;  // a pattern
    };
    // For an untitled page the pattern asks for eight lowercase hexadecimal digits and then groups
    // after dashes; the last group is the counter, whose decimal digits fit as well.
    const Case cases[] = {
        {"My Video: Part 1", "http://cdn.test/v/clip.flv", "My_Video__Part_1\\.flv"},
        {"My Video: Part 1", "http://cdn.test/v/clip.webm", "My_Video__Part_1\\.mp4"},
        {"My Video: Part 1", "http://cdn.test/v/master.m3u8", "My_Video__Part_1\\.mp4"},
        {"My Video: Part 1", "http://cdn.test/v/play.mp4?sig=1", "My_Video__Part_1\\.mp4"},
        {"Ünïcode 視頻", "http://cdn.test/v/clip.mov", "Ünïcode_視頻\\.mov"},
        {"", "http://cdn.test/v/clip.flv", "[0-9a-f]{8}(-[0-9a-f]+)+\\.flv"},
        {"", "http://cdn.test/v/clip", "[0-9a-f]{8}(-[0-9a-f]+)+\\.mp4"},
    };
    showPage("http://site.test/page.html");
    std::optional<std::string> previous;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        // Only the script's answer changes; the page is not loaded again, because
        // downloadVideoLink asks for the title at each call.
        engine()->setScriptResult("document.title", kit::Value(std::string(c.title)));
        page_->downloadVideoLink(kit::Value(url(c.link)));
        EXPECT_EQ(page_->selectedLinkURL(), url(c.link));
        EXPECT_EQ(page_->savedLocation(), "http://site.test/page.html");
        ASSERT_TRUE(page_->selectedFilename());
        EXPECT_TRUE(std::regex_match(*page_->selectedFilename(), std::regex(c.name)))
            << *page_->selectedFilename();
        if (std::string(c.title).empty()) {
            // The last two cases both have no title, so the second of them shows that generated
            // names do not repeat.
            EXPECT_NE(page_->selectedFilename(), previous);
        }
        previous = page_->selectedFilename();
    }
    // a link given as its text is taken as well
    page_->downloadVideoLink(kit::Value(std::string("http://cdn.test/v/text.flv")));
    EXPECT_EQ(page_->selectedLinkURL(), url("http://cdn.test/v/text.flv"));
}

// Tries the ways the id is read from the page's address and then gives the page both answers
// directly, without depending on a real lookup.
TEST_F(SGWebViewControllerMediaTest, ADailyMotionPageLooksItsVideoUpInsteadOfTakingTheLink) {
    struct Case {
        const char* location;
        const char* id;  // nullptr: no lookup
    };
    // Taken in order: the marker gives the part after it; without a marker the last path component
    // is used; a marker in capitals is found but not split; two markers make three parts and give
    // no id; a marker with nothing after it gives an empty id.
    const Case cases[] = {
        {"http://www.dailymotion.com/video/x7abc#video=x7abc", "x7abc"},
        {"http://www.dailymotion.com/video/x8def", "x8def"},
        {"http://www.DailyMotion.com/video/x9#VIDEO=x9", "x9#VIDEO=x9"},
        {"http://www.dailymotion.com/video/a#video=b#video=c", nullptr},
        {"http://www.dailymotion.com/video/#video=", nullptr},
    };
    showPage("http://www.dailymotion.com/video/x7abc");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location);
        document(c.location);
        // A link is selected again before each case, so the empty selection checked below is the
        // work of this call.
        page_->setSelectedLinkURL(url("http://site.test/earlier.mp4"));
        kit::test::LogCapture log;
        page_->downloadVideoLink(kit::Value(url("http://cdn.test/v/clip.mp4")));
        // Holds for the cases without a lookup as well: the captured link is not kept on such a
        // page.
        EXPECT_FALSE(page_->selectedLinkURL());
        // The fetcher's log line stands for the start of a request.
        const bool looked = log.contains("fetch url:");
        EXPECT_EQ(looked, c.id != nullptr);
        if (c.id) {
            // The id is compared in its escaped form, which matters for "x9#VIDEO=x9" with its "#"
            // and "=".
            EXPECT_TRUE(log.contains("/json/video/" + kit::escapeForQuery(c.id) + "?"));
        }
        // Lets the work queued by this lookup run now, so that it does not fall into the next
        // case.
        kit::test::drain();
    }
    // the two answers
    page_->fetchReceivedFromDailyMotion(kit::Value::dictionary(
        {{"stream_h264_url", "http://cdn.test/x7abc.mp4"}, {"stream_h264_hq_url", "http://x/"}}));
    EXPECT_EQ(page_->selectedLinkURL(), url("http://cdn.test/x7abc.mp4"));
    // An answer without the expected key clears the link that the previous answer had set.
    page_->fetchReceivedFromDailyMotion(
        kit::Value::dictionary({{"stream_h264_ld_url", "http://cdn.test/ld.mp4"}}));
    EXPECT_FALSE(page_->selectedLinkURL());
    // A failure brings no link back.
    page_->fetchFailedFromDailyMotion("The request timed out.");
    EXPECT_FALSE(page_->selectedLinkURL());
}

TEST_F(SGWebViewControllerMediaTest, TheButtonShowsWhileALinkIsSelectedAndGoesWhenTheDocumentMoves) {
    showPage("http://site.test/page.html");
    // An injection run without a selected link must not show the button.
    page_->prepareWebView();
    EXPECT_FALSE(fabShown());
    // Selecting the link does not show the button yet; the following injection run does.
    page_->downloadVideoLink(kit::Value(url("http://cdn.test/v/clip.mp4")));
    page_->prepareWebView();
    ASSERT_TRUE(fabShown());
    EXPECT_TRUE(page_->fabView()->isFAButtonOpen());
    // The phone's button is 50 points wide, against 75 on the pad.
    EXPECT_EQ(page_->fabView()->fabCenterImageView()->frame(), (kit::Rect{30, 30, 50, 50}));
    EXPECT_TRUE(page_->fabView()->fabCenterImageView()->layer().animationForKey("fadeInOut"));
    page_->prepareWebView();  // shown once
    int pictures = 0;
    for (const auto& view : page_->webView()->subviews()) {
        // Each match adds one, so a button added twice would count as two.
        pictures += view == page_->fabView()->fabCenterImageView();
    }
    EXPECT_EQ(pictures, 1);

    // The document moves without a new load, as when a page changes its own address. The next
    // injection run finds that it has left the place where the link was captured and drops link
    // and button together.
    document("http://site.test/other.html");
    page_->prepareWebView();
    EXPECT_FALSE(page_->selectedLinkURL());
    EXPECT_FALSE(fabShown());
    EXPECT_FALSE(page_->fabView()->isFAButtonOpen());
}

TEST_F(SGWebViewControllerMediaTest, TheButtonsEntriesAreTheThreeOffersAndATapOpensTheFloatingMenu) {
    showPage("http://site.test/page.html", "Clip");
    // A reference can be held through the whole test because the page makes its button once and
    // does not replace it.
    const auto& fab = page_->fabView();
    EXPECT_EQ(fab, page_->fabView());
    EXPECT_EQ(fab->verticalDirection(), 1u);
    EXPECT_EQ(fab->horizontalDirection(), 1u);
    Strings entries;
    for (const auto& entry : fab->fabButtons()) entries.push_back(entry->textLabel()->text());
    // These are the button's own entries; the menu opened below adds "Copy Link" and "Cancel" to
    // them.
    EXPECT_EQ(entries, (Strings{"Download (Best)", "Cached Stream", "Direct Stream"}));

    page_->downloadVideoLink(kit::Value(url("http://cdn.test/v/clip.mp4")));
    page_->prepareWebView();
    ASSERT_TRUE(kit::test::tap(fab->fabCenterImageView()));
    // The selected file name is "Clip.mp4", made from the page's title; the menu shows it without
    // the extension.
    EXPECT_EQ(sheetTitle(), "Clip");
    EXPECT_EQ(sheetButtons(),
              (Strings{"Download (Best)", "Cached Stream", "Direct Stream", "Copy Link", "Cancel"}));
    EXPECT_TRUE(page_->actionSheetIsShowing());
}

// Both forms of "no URL" are tried after a good playlist, so the test sees that they start no
// playback and also that they leave the playlist selected.
TEST_F(SGWebViewControllerMediaTest, ADivertedPlaylistPlaysAtOnceAndTextThatIsNoURLDoesNothing) {
    showPage("http://site.test/page.html");
    kit::test::LogCapture log;
    page_->showVideoLinks(kit::Value(std::string("http://cdn.test/live/master.m3u8")));
    // The recorded call is playVideo2 and comes from showVideoLinks itself, with no menu in
    // between.
    EXPECT_EQ(page_->calls, Strings{"playVideo2 http://cdn.test/live/master.m3u8"});
    EXPECT_EQ(page_->selectedLinkURL(), url("http://cdn.test/live/master.m3u8"));
    EXPECT_TRUE(log.contains("self.selectedLinkURL m3u8: http://cdn.test/live/master.m3u8"));
    // Makes sure the parser really rejects this text; if it did not, the checks below would say
    // nothing about invalid links.
    ASSERT_FALSE(kit::URL::URLWithString("http://bad host/a b.m3u8"));
    page_->showVideoLinks(kit::Value(std::string("http://bad host/a b.m3u8")));
    page_->showVideoLinks(kit::Value());
    EXPECT_EQ(page_->calls.size(), 1u);
    EXPECT_EQ(page_->selectedLinkURL(), url("http://cdn.test/live/master.m3u8"));
}

// ---- The menus

TEST_F(SGWebViewControllerMediaTest, TheFloatingMenuOffersWhatFitsTheLink) {
    // The offer depends on the link and, for the YouTube case, on the page. A video file gets the
    // full set, a playlist only the direct stream, a document only the download, and a link of
    // unknown kind the download and direct stream without the cached one.
    struct Case {
        const char* link;
        const char* pageLocation;
        Strings buttons;
    };
    const Case cases[] = {
        {"http://cdn.test/v/clip.mp4", "http://site.test/",
         {"Download (Best)", "Cached Stream", "Direct Stream", "Copy Link", "Cancel"}},
        {"http://cdn.test/videoplayback?id=1", "http://www.YouTube.com/watch?v=1",
         {"Download (Best)", "Cached Stream", "Direct Stream", "Copy Link", "Cancel"}},
        {"http://cdn.test/live/master.m3u8", "http://site.test/",
         {"Direct Stream", "Copy Link", "Cancel"}},
        {"http://cdn.test/files/paper.pdf", "http://site.test/",
         {"Download (Best)", "Copy Link", "Cancel"}},
        {"http://cdn.test/watch?v=1", "http://site.test/",
         {"Download (Best)", "Direct Stream", "Copy Link", "Cancel"}},
    };
    showPage("http://site.test/");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        // Only the document's address changes, which is enough because the menu judges by the
        // current one.
        document(c.pageLocation);
        page_->setSelectedLinkURL(url(c.link));
        page_->mediaMenuForAVPlayer("My_Clip.flv");
        // The extension passed in does not matter for the offer; it is only cut from the title.
        EXPECT_EQ(sheetTitle(), "My_Clip");
        EXPECT_EQ(sheetButtons(), c.buttons);
        // Cancel has to clear the flag, or the next case's menu would be refused.
        press("Cancel");
        EXPECT_FALSE(page_->actionSheetIsShowing());
    }
    // without a selected link there is no menu
    page_->setSelectedLinkURL(std::nullopt);
    // With no link to act on, the menu must neither appear nor leave its flag set, since a flag
    // left behind would block later menus and captures.
    page_->mediaMenuForAVPlayer("x.mp4");
    EXPECT_FALSE(kit::test::topActionSheet());
    EXPECT_FALSE(page_->actionSheetIsShowing());
}

// Presses the buttons of both media menus and compares what reached the seams, the pasteboard and
// the flag. The expected calls contain the link, so a button that acts on the wrong address fails
// too.
TEST_F(SGWebViewControllerMediaTest, EachMediaMenuButtonReachesItsAction) {
    const std::string documents = kit::Sandbox::documentsDirectory();
    struct Case {
        // Chooses the menu: the floating button's when true, the media menu otherwise.
        bool floating;
        const char* button;
        // Matters for "Download (Best)". A name that is set is used as it is, while an empty and a
        // missing one both fall back to the link's last component, "clip.mp4".
        std::optional<std::string> filename;
        Strings calls;
        std::optional<std::string> pasteboard;
    };
    const std::string link = "http://cdn.test/v/clip.mp4";
    const Case cases[] = {
        {false, "Download Link", {}, {"saveAs " + link + " flagged"}, {}},
        {false, "Cached Stream", {}, {"playVideo cached " + link}, {}},
        {false, "Direct Stream", {}, {"playVideo direct " + link}, {}},
        {true, "Download (Best)", std::string("Named.mp4"),
         {"download " + documents + "/Named.mp4 | Named.mp4 | " + link}, {}},
        {true, "Download (Best)", std::string(""),
         {"download " + documents + "/clip.mp4 | clip.mp4 | " + link}, {}},
        {true, "Download (Best)", std::nullopt,
         {"download " + documents + "/clip.mp4 | clip.mp4 | " + link}, {}},
        {true, "Cached Stream", {}, {"playVideo cached " + link}, {}},
        {true, "Direct Stream", {}, {"playVideo direct " + link}, {}},
        {true, "Copy Link", {}, {}, link},
    };
    showPage("http://site.test/");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        // Clears what the previous case left behind; without it an old call or pasteboard text
        // could pass for this case's result.
        page_->calls.clear();
        kit::Pasteboard::general().clear();
        // Starting from false shows that the button itself sets the flag before it opens the
        // save-as box.
        page_->setBBtnFileSaveAs(false);
        page_->setSelectedLinkURL(url(link));
        page_->setSelectedFilename(c.filename);
        if (c.floating) {
            page_->mediaMenuForAVPlayer("clip.mp4");
        } else {
            page_->mediaMenuFor("clip.mp4");
        }
        press(c.button);
        EXPECT_FALSE(page_->actionSheetIsShowing());
        EXPECT_EQ(page_->calls, c.calls);
        EXPECT_EQ(kit::Pasteboard::general().string(), c.pasteboard);
    }
    // the media menu's "Download Link" names the media link, also after a long press elsewhere
    page_->calls.clear();
    page_->setSelectedLinkURL(url(link));
    // Leaves another link behind in the page's pressed elements, to show that the media menu does
    // not pick that one up.
    page_->contextMenuFor({1, 1}, {1, 1}, {{"A", "http://site.test/other.html"}});
    press("Cancel");
    page_->mediaMenuFor("clip.mp4");
    press("Download Link");
    EXPECT_EQ(page_->calls, Strings{"saveAs " + link + " flagged"});
}

TEST_F(SGWebViewControllerMediaTest, ASecondMediaMenuWaitsUntilTheFirstIsGoneAndPlaylistsGetNone) {
    showPage("http://site.test/");
    page_->setSelectedLinkURL(url("http://cdn.test/v/clip.mp4"));
    page_->mediaMenuFor("first");
    EXPECT_EQ(sheetTitle(), "first");
    EXPECT_EQ(sheetButtons(), (Strings{"Download Link", "Cached Stream", "Direct Stream", "Cancel"}));
    // Both kinds of media menu are refused while the first is up, so the two share one flag.
    page_->mediaMenuFor("second");
    page_->mediaMenuForAVPlayer("third");
    // The first sheet still on top shows that the later requests were dropped; after Cancel none
    // of them appears by itself either.
    EXPECT_EQ(sheetTitle(), "first");
    press("Cancel");
    EXPECT_FALSE(kit::test::topActionSheet());
    page_->mediaMenuFor("second");
    EXPECT_EQ(sheetTitle(), "second");
    press("Cancel");
    // For a playlist the media menu stays away altogether, and the flag must stay down so that
    // nothing else is held back.
    page_->setSelectedLinkURL(url("http://cdn.test/live/master.m3u8"));
    page_->mediaMenuFor("playlist");
    EXPECT_FALSE(kit::test::topActionSheet());
    EXPECT_FALSE(page_->actionSheetIsShowing());
}

TEST_F(SGWebViewControllerMediaTest, TheContextMenuOffersWhatIsUnderTheFinger) {
    using Tags = std::map<std::string, std::string>;
    // Each case lists the elements under the finger with the title and buttons they lead to. A
    // link wins over a picture for the title, and the picture adds "Save Picture"; a playlist link
    // trades "Download Link" for the forced download and the streaming attempts. The "newtab:"
    // prefix is removed and %20 is shown as a space.
    struct Case {
        Tags tags;
        const char* title;
        Strings buttons;
    };
    const Case cases[] = {
        {{{"A", "http://site.test/next.html"}, {"IMG", "http://site.test/a.png"}},
         "http://site.test/next.html",
         {"Open", "Open in a new Tab", "Save Picture", "Copy URL", "Download Link", "Cancel"}},
        {{{"A", "http://cdn.test/live/show.m3u8"}},
         "http://cdn.test/live/show.m3u8",
         {"Open", "Open in a new Tab", "Copy URL", "Force Download (Best)",
          "Attempt Cached Stream", "Attempt Direct Stream", "Cancel"}},
        {{{"A", "http://site.test/next.html"}},
         "http://site.test/next.html",
         {"Open", "Open in a new Tab", "Copy URL", "Download Link", "Cancel"}},
        {{{"IMG", "http://site.test/a.png"}, {"BODY", ""}},
         "http://site.test/a.png",
         {"Save Picture", "Copy URL", "Download Link", "Cancel"}},
        {{{"A", "newtab:http://site.test/new%20page.html"}},
         "http://site.test/new page.html",
         {"Open", "Open in a new Tab", "Copy URL", "Download Link", "Cancel"}},
        {{{"BODY", ""}, {"P", ""}}, nullptr, {}},
    };
    showPage("http://site.test/");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title ? c.title : "neither");
        // Cleared so that the check after the call proves the context menu does not raise this
        // flag, which belongs to the media menus.
        page_->setActionSheetIsShowing(false);
        page_->contextMenuFor({10, 10}, {5, 5}, c.tags);
        // The elements are remembered even when no menu follows, as in the last case.
        EXPECT_EQ(page_->selected(), c.tags);
        EXPECT_FALSE(page_->actionSheetIsShowing());
        if (!c.title) {
            EXPECT_FALSE(kit::test::topActionSheet());
            // There is no sheet here, so there is no Cancel to press.
            continue;
        }
        EXPECT_EQ(sheetTitle(), c.title);
        EXPECT_EQ(sheetButtons(), c.buttons);
        press("Cancel");
    }
    // a press on plain text leaves a media menu's flag as it was
    page_->setActionSheetIsShowing(true);
    page_->contextMenuFor({10, 10}, {5, 5}, {{"BODY", ""}});
    EXPECT_TRUE(page_->actionSheetIsShowing());
}

// Runs each button on a fresh page and compares the ways an action can show: seam calls, new tabs,
// openings and the pasteboard. Fields left empty are checked too, so an action that does more than
// it should fails as well.
TEST_F(SGWebViewControllerMediaTest, EachContextMenuButtonReachesItsAction) {
    using Tags = std::map<std::string, std::string>;
    struct Case {
        Tags tags;
        const char* button;
        Strings calls;
        Strings tabs;
        Strings openings;  // what the page was asked to open
        std::optional<std::string> pasteboard;
        std::optional<std::string> filename;
    };
    const Tags linkAndImage = {{"A", "http://site.test/next.html"}, {"IMG", "http://site.test/a.png"}};
    const Tags image = {{"IMG", "http://site.test/a.png"}};
    const Tags video = {{"A", "http://cdn.test/v/my-video.mp4"}};
    const Tags playlist = {{"A", "http://cdn.test/live/show.m3u8"}};
    // With a script as the link, none of the tried buttons does anything, not even "Save Picture",
    // although the picture has an ordinary address.
    const Tags script = {{"A", "javascript:alert(1)"}, {"IMG", "http://site.test/a.png"}};
    // Opening keeps the address escaped as "new%20page.html"; the copied text and the new tab's
    // title have the space.
    const Tags newTab = {{"A", "newtab:http://site.test/new%20page.html"}};
    // Does not parse as a URL because of its spaces, so both ways of opening must do nothing.
    const Tags broken = {{"A", "http://bad host/x y"}};
    // After the elements and the button come the calls, tabs, openings, pasteboard and file name.
    // A video's streaming attempt names the file from the link: "my-video.mp4" becomes
    // "my_video_mp4" and gets ".mp4". A playlist's cached attempt goes to playVideo2 instead of
    // playVideo.
    const Case cases[] = {
        {linkAndImage, "Open", {}, {}, {"http://site.test/next.html"}, {}, {}},
        {linkAndImage, "Open in a new Tab", {}, {"http://site.test/next.html | http://site.test/next.html"},
         {}, {}, {}},
        {linkAndImage, "Copy URL", {}, {}, {}, "http://site.test/next.html", {}},
        {linkAndImage, "Download Link", {"saveAs http://site.test/next.html flagged"}, {}, {}, {}, {}},
        {image, "Copy URL", {}, {}, {}, "http://site.test/a.png", {}},
        {image, "Download Link", {"saveAs http://site.test/a.png flagged"}, {}, {}, {}, {}},
        {video, "Force Download (Best)", {"saveAs http://cdn.test/v/my-video.mp4 flagged"}, {},
         {}, {}, {}},
        {video, "Attempt Cached Stream", {"playVideo cached http://cdn.test/v/my-video.mp4"}, {},
         {}, {}, "my_video_mp4.mp4"},
        {video, "Attempt Direct Stream", {"playVideo direct http://cdn.test/v/my-video.mp4"}, {},
         {}, {}, "my_video_mp4.mp4"},
        {playlist, "Attempt Cached Stream", {"playVideo2 http://cdn.test/live/show.m3u8"}, {}, {},
         {}, {}},
        {script, "Open", {}, {}, {}, {}, {}},
        {script, "Open in a new Tab", {}, {}, {}, {}, {}},
        {script, "Save Picture", {}, {}, {}, {}, {}},
        {script, "Copy URL", {}, {}, {}, {}, {}},
        {script, "Download Link", {}, {}, {}, {}, {}},
        {newTab, "Open", {}, {}, {"http://site.test/new%20page.html"}, {}, {}},
        {newTab, "Open in a new Tab", {},
         {"http://site.test/new%20page.html | http://site.test/new page.html"}, {}, {}, {}},
        {newTab, "Copy URL", {}, {}, {}, "http://site.test/new page.html", {}},
        {broken, "Open", {}, {}, {}, {}, {}},
        {broken, "Open in a new Tab", {}, {}, {}, {}, {}},
    };
    for (const auto& c : cases) {
        // The map is sorted by tag, so the first entry is the link when there is one and the
        // picture otherwise.
        SCOPED_TRACE(std::string(c.button) + " on " + c.tags.begin()->second);
        showPage("http://site.test/");
        // Drops anything the page opened while it was being shown; only what the button opens
        // counts.
        page_->openings.clear();
        kit::Pasteboard::general().clear();
        container_->tabs.clear();
        page_->contextMenuFor({10, 10}, {5, 5}, c.tags);
        press(c.button);
        EXPECT_EQ(page_->calls, c.calls);
        EXPECT_EQ(container_->tabs, c.tabs);
        EXPECT_EQ(page_->openings, c.openings);
        EXPECT_EQ(kit::Pasteboard::general().string(), c.pasteboard);
        // An empty expectation means that the name is not checked, not that there must be none.
        if (c.filename) {
            EXPECT_EQ(page_->selectedFilename(), c.filename);
        }
        // Takes the page out of the container and the view tree before the next case makes a new
        // one, so that pages do not pile up over each other.
        page_->removeFromParentViewController();
        page_->view()->removeFromSuperview();
    }
}

// Shows the three menus on both devices and measures where the sheet lands. The web view is moved
// down by 100 points first, so a position not converted to window coordinates would be off by that
// much.
TEST_F(SGWebViewControllerMediaTest, ThePadHangsTheMenusFromTheWebViewAndThePhoneFromTheBottom) {
    for (auto idiom : {kit::UserInterfaceIdiom::pad, kit::UserInterfaceIdiom::phone}) {
        SCOPED_TRACE(idiom == kit::UserInterfaceIdiom::pad ? "pad" : "phone");
        kit::Device::setUserInterfaceIdiom(idiom);
        showPage("http://site.test/");
        page_->webView()->setFrame({0, 100, 320, 480});
        struct Menu {
            // Kept as a function because the sheet has to be opened anew for each measurement,
            // after the one before has gone.
            std::function<void()> show;
            double anchorY;  // in the web view
        };
        const Menu menus[] = {
            {[&] {
                 page_->setSelectedLinkURL(url("http://cdn.test/v/clip.mp4"));
                 page_->mediaMenuFor("clip.mp4");
             },
             75},
            {[&] {
                 page_->setSelectedLinkURL(url("http://cdn.test/v/clip.mp4"));
                 page_->mediaMenuForAVPlayer("clip.mp4");
             },
             75},
            {[&] { page_->contextMenuFor({10, 10}, {40, 200}, {{"A", "http://site.test/x"}}); },
             200},
        };
        for (const auto& menu : menus) {
            menu.show();
            auto sheet = kit::test::topActionSheet();
            ASSERT_TRUE(sheet);
            if (idiom == kit::UserInterfaceIdiom::pad) {
                // below the 2.5-point rectangle at the anchor, in window coordinates
                EXPECT_EQ(sheet->sheetFrame().y(), 100 + menu.anchorY + 2.5 + 8);
                // On the pad the sheet is closed by a tap outside it, and this way too the flag
                // has to fall, as checked below.
                ASSERT_TRUE(kit::test::tapOutside());
            } else {
                // On the phone the anchor plays no part: the sheet's lower edge meets the
                // window's.
                EXPECT_EQ(sheet->sheetFrame().maxY(), window_->bounds().height());
                ASSERT_TRUE(kit::test::tapSheetButton("Cancel"));
            }
            // The dismissal has to finish before the flag and the sheet are checked and the next
            // menu is opened.
            clock_.advance(1);
            kit::test::drain();
            EXPECT_FALSE(page_->actionSheetIsShowing());
            EXPECT_FALSE(kit::test::topActionSheet());
        }
        // Detaches the pad's page before the phone's takes its place in the same container.
        page_->removeFromParentViewController();
        page_->view()->removeFromSuperview();
    }
}

}  // namespace
}  // namespace tavrin
