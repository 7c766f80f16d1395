// The page's load policy, decision by decision, and its load events (the injection timers and
// the recovery from failed loads): a page in a recording container with the
// scripted engine, real user defaults and a bundle of its own (with the ad-block list and the
// deployment hosts of the built bundle).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "browser/BrowserNotifications.h"
#include "browser/OutsideTorHandOff.h"
#include "browser/PageProgressView.h"
#include "browser/ProtocolThroughSocksTestSupport.h"
#include "browser/SGPageContainer.h"
#include "browser/SGWebViewController.h"
#include "settings/UserAgentTable.h"
#include "kit/device/Application.h"
#include "kit/device/Device.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/Localization.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/PropertyList.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/Strings.h"
#include "kit/foundation/TemporarySandbox.h"
#include "kit/foundation/TestDrain.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/net/LoopbackServerTestSupport.h"
#include "kit/net/URLConnection.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/OverlayStack.h"
#include "kit/ui/Toast.h"
#include "kit/web/ScriptedWebEngine.h"
#include "kit/web/WebView.h"
#include "settings/BrowserSettings.h"
#include "settings/SettingsFile.h"
#include "store/Store.h"

namespace tavrin {
namespace {

using Strings = std::vector<std::string>;
using Type = kit::WebViewNavigationType;

// An address that does not parse fails the test but still yields "about:blank", so the caller gets
// a usable value and the remaining cases run.
kit::URL url(const std::string& text) {
    auto parsed = kit::URL::URLWithString(text);
    EXPECT_TRUE(parsed) << text;
    return parsed.value_or(*kit::URL::URLWithString("about:blank"));
}

// Everything the page did, as words in order.
struct Events {
    // The page and its container write to the same list, so the words also show the order of calls
    // between the two.
    Strings words;
    void add(std::string word) { words.push_back(std::move(word)); }
};

// Stands in for the tab container as the page's parent. It keeps a reference to the fixture's
// events, so it must not outlive them.
class RecordingContainer : public kit::ViewController, public SGPageContainer {
  public:
    explicit RecordingContainer(Events& events) : events_(events) {}
    void updateChrome() override { ++chromeUpdates; }
    std::optional<kit::URL> URL() const override { return std::nullopt; }
    void addTabWithURL(const std::optional<kit::URL>& url, const std::string& title) override {
        events_.add("tab " + (url ? url->absoluteString() : "(none)") + " " + title);
    }
    void removeViewController(const std::shared_ptr<kit::ViewController>& controller) override {
        // Only the identity counts here: "close other" would mean the page had asked for some
        // controller other than itself to be removed.
        events_.add(controller.get() == page ? "close" : "close other");
    }
    // Chrome updates are counted rather than written as words, so the expected event lists need
    // not mention them.
    int chromeUpdates = 0;
    // Set by the fixture once the page exists; it is compared and not dereferenced.
    const void* page = nullptr;

  private:
    Events& events_;
};

// Replaces the page's actions with words while the decisions stay real. Playing and downloading
// are only recorded; an opening is recorded and then, by default, carried out.
class PolicyPage : public SGWebViewController {
  public:
    explicit PolicyPage(Events& events) : events_(events) {}
    void openURL(const std::optional<kit::URL>& url) override {
        events_.add("open " + (url ? url->absoluteString() : "(none)"));
        if (passOpenings) SGWebViewController::openURL(url);
    }
    void prepareWebView() override {
        ++preparations;
        SGWebViewController::prepareWebView();
    }
    // Set to false where a test wants the openings recorded but not loaded, as in the recovery
    // tests.
    bool passOpenings = true;
    // Counts the runs of `prepareWebView`, from which the timer test tells how many timers are
    // firing.
    int preparations = 0;

  protected:
    void playVideo2(const kit::URL& url) override { events_.add("play " + url.absoluteString()); }
    void downloadFileWithURL(const kit::URL& url, const std::string& filename) override {
        events_.add("download " + url.absoluteString() + " " + filename);
    }
    void playMovieAtURL(const kit::URL& url, bool cached) override {
        events_.add("movie " + url.absoluteString() + (cached ? " cached" : " direct"));
    }

  private:
    Events& events_;
};

bool has(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

class SGWebViewControllerPolicyTest : public ::testing::Test {
  protected:
    // Builds a whole bundle in the sandbox and starts the page in it. The files, the ad-block list
    // and the bundle path come before the page is created, and the words that starting up produces
    // are dropped at the end.
    void SetUp() override {
        kit::Device::resetToDefaults();
        kit::Device::setUserInterfaceIdiom(kit::UserInterfaceIdiom::pad);
        kit::OverlayStack::clear();
        kit::Application::resetShared();
        // The directory name is part of the test: the policy recognises bundle pages by
        // "Tavrin%20Browser.app/" in the address, which is how this name looks once its space is
        // escaped.
        bundle_ = sandbox_.path() + "/Tavrin Browser.app";
        std::filesystem::create_directories(bundle_);
        // Copies are used so that a test can rewrite or delete the list beside them without
        // touching the built bundle.
        for (const char* file : {"Info.plist", "ffhomeDB.sq3", "about.html", "help.html",
                                 "startup.html", "tavrinchannel.html"}) {
            std::filesystem::copy_file(std::string(TAVRIN_BUNDLE_DIR) + "/" + file,
                                       bundle_ + "/" + file);
        }
        // The list is deliberately uneven: a blank line, leading spaces and two patterns on one
        // line. The cases below rely on all three patterns being found.
        writeFilters("*://ads.example/*\n\n  *://127.0.0.1:9/b?nner*  http://*/AD.js\n");
        kit::Bundle::setMainBundlePath(bundle_);
        container_ = std::make_shared<RecordingContainer>(events_);
        page_ = std::make_shared<PolicyPage>(events_);
        container_->page = page_.get();
        container_->addChildViewController(page_);
        // Asking for the view makes the page load it now, so its start-up work is over before the
        // first decision is recorded.
        page_->view();
        kit::test::drain();
        events_.words.clear();
        // The token is declared after `events_`, so it is destroyed first and the observer's
        // target outlives it.
        notification_ = kit::NotificationCenter::defaultCenter()->addObserver(
            kShowNavigationBarAtFullHeightNotification, nullptr,
            [this](const kit::Notification&) { events_.add("full height"); });
    }
    void TearDown() override {
        // `page_` may be empty here, because the timer test gives up its page to see it destroyed.
        if (page_ && page_->connection()) page_->connection()->cancel();
        kit::OverlayStack::clear();
        kit::test::drain();
        Store::deleteStore();
        kit::Application::resetShared();
        kit::Bundle::resetMainBundle();
        kit::Device::resetToDefaults();
    }
    void writeFilters(const std::string& text) {
        std::ofstream(bundle_ + "/filters.txt") << text;
    }
    // Both switches are written each time, so no case inherits a setting from the one before.
    void defaults(bool adBlock, bool streamPlaylists) {
        auto defaults = kit::UserDefaults::standard();
        defaults->setBool(adBlock, SGWebViewController::kAdBlockKey);
        defaults->setBool(streamPlaylists, SGWebViewController::kShouldStreamM3U8Key);
    }
    // Asks the page, as the web view asks it; the probe it started, the toast it showed and
    // the alert it raised become words too.
    bool decide(const kit::URLRequest& request, Type type, bool mainFrame = true) {
        // The page is asked directly, with the same arguments the web view would pass, so frame
        // and navigation type can be combined freely.
        const bool allowed =
            page_->shouldStartLoadWithRequest(*page_->webView(), request, type, mainFrame);
        recordSideEffects();
        return allowed;
    }
    void recordSideEffects() {
        // A probe is new if its pointer differs from the last one seen. Since `lastProbe_` keeps
        // the old connection alive, a new one cannot turn up at the same address and be missed.
        if (auto connection = page_->connection(); connection && connection != lastProbe_) {
            lastProbe_ = connection;
            const auto& probe = connection->originalRequest();
            events_.add("probe " + probe.url().absoluteString());
            // Plain GET probes add one word only. A probe with a form adds a second made of method
            // and body, such as "POST a=1&b=2".
            if (probe.HTTPMethod() != "GET") {
                events_.add(probe.HTTPMethod() + " " +
                            (probe.HTTPBody() ? probe.HTTPBody()->toString() : ""));
            }
            // The probe has served its purpose once recorded. Cancelling it keeps it from running
            // on into the next case, and the indicator the policy turned on is put back.
            connection->cancel();
            kit::Application::shared().setNetworkActivityIndicatorVisible(false);
        }
        // The toast is looked at after the probe, so the words read "probe", "toast" although the
        // policy shows the toast before it starts the probe.
        if (kit::Toast::toastActivity(*page_->view())) {
            events_.add("toast");
            kit::Toast::hideToastActivity(*page_->view());
        }
        // The stack is cleared so that the next case reports only an alert of its own.
        if (auto alert = kit::OverlayStack::top<kit::AlertView>()) {
            events_.add("alert " + alert->message());
            kit::OverlayStack::clear();
        }
    }
    bool decide(const std::string& address, Type type, bool mainFrame = true) {
        // A request built this way is given no main document, so deciding on it does not move the
        // page's address by that route; `locate` is the helper that does.
        return decide(kit::URLRequest(url(address)), type, mainFrame);
    }
    // The page's address, set as a decision sets it: from the request's main document.
    void locate(const std::string& address) {
        // `Reload` is chosen because it is neither a link, a form nor `Other`: it runs on to the
        // assignment of the address without posting the full-height notification or replacing
        // `newRequest()`. The web view must not be showing an internal page, or the policy would
        // open the address itself and answer false; the failure message therefore names what is
        // shown.
        kit::URLRequest request(url(address));
        request.setMainDocumentURL(url(address));
        ASSERT_TRUE(decide(request, Type::Reload))
            << (page_->webView()->mainFrameURL() ? page_->webView()->mainFrameURL()->absoluteString()
                                                 : "(no main frame)");
        ASSERT_EQ(page_->location(), url(address));
        events_.words.clear();
    }

    // Declared first and so destroyed last: the page, the container and the bundle path all depend
    // on this directory.
    kit::test::TemporarySandbox sandbox_;
    kit::test::ManualClockScope clock_;
    std::string bundle_;
    Events events_;
    std::shared_ptr<RecordingContainer> container_;
    std::shared_ptr<PolicyPage> page_;
    // Null if the web view runs on an engine other than the scripted one.
    std::shared_ptr<kit::ScriptedWebEngine> engine() const {
        return std::dynamic_pointer_cast<kit::ScriptedWebEngine>(page_->webView()->engine());
    }

    kit::ObserverToken notification_;
    // Holds the last recorded probe, so that one connection is reported once however many
    // decisions follow it.
    std::shared_ptr<kit::URLConnection> lastProbe_;
};

// Each row is one decision with its own switches, and the expected words are the complete list: an
// empty list also asserts that nothing was probed, played, opened or asked.
TEST_F(SGWebViewControllerPolicyTest, EachAddressGetsItsAnswerAndItsActions) {
    struct Case {
        std::string address;
        Type type;
        bool mainFrame;
        bool adBlock;
        bool streamPlaylists;
        bool allowed;
        Strings events;
    };
    const std::string store = "http://itunes.apple.com/app/x";
    const std::string channel = "openinsafari://tavrinbrowser.example/tavrinchannel2.html";
    const Case cases[] = {
        // the ad-block list: whole address, "*" any run, "?" one character, case matters
        {"http://ads.example/x.js", Type::Other, false, true, false, false, {}},
        {"javascript://ads.example/x", Type::LinkClicked, true, true, false, false, {}},
        {"http://ads.example.org/x.js", Type::Other, false, true, false, true, {}},
        {"http://127.0.0.1:9/banner1", Type::Other, false, true, false, false, {}},
        {"http://127.0.0.1:9/bXnner", Type::Other, false, true, false, false, {}},
        {"http://127.0.0.1:9/bnner", Type::Other, false, true, false, true, {}},
        {"http://h.example/AD.js", Type::Other, false, true, false, false, {}},
        {"http://h.example/ad.js", Type::Other, false, true, false, true, {}},
        {"http://ads.example/x.js", Type::Other, false, false, false, true, {}},
        // the store's host, in any case
        {store, Type::LinkClicked, true, false, false, false, {}},
        {"http://ITUNES.apple.com/app/x", Type::Other, true, false, false, false, {}},
        // playlists go to the movie player only when asked to
        {"http://127.0.0.1:9/list.m3u8", Type::LinkClicked, true, false, true, false,
         {"play http://127.0.0.1:9/list.m3u8"}},
        {"http://127.0.0.1:9/list.m3u8", Type::Other, true, false, false, true, {}},
        {"http://127.0.0.1:9/list.m3u8?t=1", Type::Other, true, false, true, false,
         {"play http://127.0.0.1:9/list.m3u8?t=1"}},
        // files: a probe for the main frame's web addresses, nothing for the rest
        {"http://127.0.0.1:9/v.mp4", Type::LinkClicked, true, false, false, false,
         {"probe http://127.0.0.1:9/v.mp4"}},
        {"http://127.0.0.1:9/v.MP4", Type::Other, true, false, false, false,
         {"probe http://127.0.0.1:9/v.MP4"}},
        {"http://127.0.0.1:9/v.mp4?token=1", Type::LinkClicked, true, false, false, false,
         {"probe http://127.0.0.1:9/v.mp4?token=1", "toast"}},
        {"http://127.0.0.1:9/v.mp4", Type::Other, false, false, false, false, {}},
        {"http://127.0.0.1:9/v.mp4?token=1", Type::Other, false, false, false, false, {}},
        {"file:///tmp/v.mp4", Type::LinkClicked, true, false, false, false, {}},
        // blank frames
        {"about:blank", Type::Other, false, false, false, false, {}},
        {"http://127.0.0.1:9/?u=about:blank", Type::Other, false, true, false, false, {}},
        {"http://127.0.0.1:9/?u=about:blank", Type::Other, false, false, false, true, {}},
        // the script's own loads and a reload
        {"http://127.0.0.1:9/frame", Type::Other, false, false, false, true, {}},
        {"http://127.0.0.1:9/again", Type::Reload, true, false, false, true, {}},
        // other schemes: streams to the player, everything else refused without action
        {"rtsp://127.0.0.1:9/s", Type::LinkClicked, true, false, false, false,
         {"movie rtsp://127.0.0.1:9/s direct"}},
        {"javascript:alert(1)", Type::LinkClicked, true, false, false, false, {}},
        {"tel:+4312345", Type::LinkClicked, true, false, false, false, {}},
        {"data:text/html,x", Type::Other, true, false, false, false, {}},
        // mail and the channel page's system-browser address: only a click, only after asking
        {"mailto:a@example.com", Type::LinkClicked, true, false, false, false,
         {std::string("alert mailto:a@example.com\n") + OutsideTorHandOff::kExplanation}},
        {"mailto:a@example.com", Type::Other, false, false, false, false, {}},
        {channel, Type::LinkClicked, true, false, false, false,
         {"alert http://tavrinbrowser.example/tavrinchannel2.html\n" +
          std::string(OutsideTorHandOff::kExplanation)}},
        {channel, Type::Other, false, false, false, false, {}},
        {"openinsafari://x.example/?" + channel.substr(15), Type::LinkClicked, true,
         false, false, false, {}},
        // "closetab:" closes this page's tab
        {"closetab:", Type::LinkClicked, false, false, false, false, {"close"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address + " type " + std::to_string(static_cast<int>(c.type)));
        defaults(c.adBlock, c.streamPlaylists);
        // Words left from the previous row are dropped before the decision, not after it, so a
        // failed row cannot disturb the next.
        events_.words.clear();
        EXPECT_EQ(decide(c.address, c.type, c.mainFrame), c.allowed);
        EXPECT_EQ(events_.words, c.events);
        // Even the rows that raise an alert must not have handed the address to another app yet;
        // nobody has pressed a button.
        EXPECT_TRUE(kit::Application::shared().openedURLs().empty());
    }
}

// The constants are both the keys of the table and its English texts. The test checks first that
// the shipped table has them, then that the alert really goes through a table.
TEST_F(SGWebViewControllerPolicyTest, TheTextsOfThePagesAlertsComeFromTheStringTable) {
    const std::vector<std::string> texts = {
        OutsideTorHandOff::kTitle, OutsideTorHandOff::kExplanation,
        OutsideTorHandOff::kCancelButton, OutsideTorHandOff::kOpenButton,
        SGWebViewController::kErrorLoadingPageTitle};
    // the app's table holds each text as it stands
    auto table = kit::PropertyList::read(std::string(TAVRIN_BUNDLE_DIR) + "/Localizable.strings");
    ASSERT_TRUE(table.ok());
    // A missing key reads as an empty string and therefore fails the comparison.
    for (const auto& text : texts) EXPECT_EQ((*table)[text].string().value_or(""), text);
    // a table in other words: the alert speaks them
    kit::Value other = kit::Value::dictionary();
    // Every text is put in angle brackets, so one that bypassed the table would show up without
    // them.
    for (const auto& text : texts) other.set(text, kit::Value("<" + text + ">"));
    const std::string path = sandbox_.path() + "/Localizable.strings";
    // `write` reports a failure through its result, so a false value here means the file was
    // written.
    ASSERT_FALSE(kit::PropertyList::write(other, path));
    kit::setLocalizationTablePath(path);
    auto alert = OutsideTorHandOff::confirm(*kit::URL::URLWithString("mailto:a@example.com"),
                                            Type::LinkClicked);
    // The bundle's table is restored before the first assertion that can end the test, so no later
    // test inherits the other one. The alert is read after this, so its texts must have been
    // looked up when it was built.
    kit::useBundleLocalizationTable();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "<Open Outside Tor?>");
    // The address stands on a line of its own and is not translated; only the explanation comes
    // from the table.
    EXPECT_EQ(alert->message(),
              "mailto:a@example.com\n<Another app will open it, not through Tor.>");
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "<Cancel>");
    EXPECT_EQ(alert->buttonTitleAtIndex(1), "<Open>");
}

// The matcher is static and works on its two arguments alone, so it needs no page and no fixture.
TEST(SGWebViewControllerAssertRegexTest, PatternsMatchTheWholeAddressWithStarsAndQuestionMarks) {
    struct Case {
        const char* address;
        const char* pattern;
        bool matches;
    };
    // The short rows probe the edges. "a*a*a" reserves the first and the last "a": in "aaa" the
    // middle one is found at index 1, in "aa" nothing is left between them. Likewise "a*?*b" needs
    // a character between the ends, which "axb" has and "ab" has not.
    const Case cases[] = {
        {"http://a.example/", "http://a.example/", true},
        {"http://a.example/x", "http://a.example/", false},  // the whole address
        {"http://a.example/", "a.example", false},
        {"http://a.example/", "*", true},
        {"", "*", true},
        {"", "", true},
        {"", "?", false},
        {"http://a.example/", "**", true},
        {"http://a.example/", "http://?.example/", true},
        {"http://ab.example/", "http://?.example/", false},
        {"http://A.example/", "http://a.example/", false},  // case matters
        {"abcabcabd", "*abd", true},
        {"abcabcabd", "a*c*d", true},
        {"abcabcabd", "a*c*e", false},
        {"abcabcabd", "*a?d", true},
        {"abcabcabd", "*b?d", false},
        {"abcabcabd", "*c?b*", true},
        {"abcabcabd", "*b?c*", false},
        {"abcabcabd", "*b??d", false},
        {"ab", "a*b*", true},
        {"ab", "a*?*b", false},
        {"axb", "a*?*b", true},
        {"aaa", "a*a*a", true},
        {"aa", "a*a*a", false},
    };
    // A piece after the last star is compared at the end of the address only. For "abcabcabd" that
    // is "abd", which fits "a?d" but not "b?d", even though a "b" occurs further left.
    for (const auto& c : cases) {
        EXPECT_EQ(SGWebViewController::assertRegex(c.address, c.pattern), c.matches)
            << c.address << " ~ " << c.pattern;
    }
}

// Here the engine starts the navigation, which shows that a frame's load reaches the policy and is
// marked as not being the main frame's.
TEST_F(SGWebViewControllerPolicyTest, SubframesReachTheDecisionThroughTheEngine) {
    defaults(true, false);
    auto engine = std::dynamic_pointer_cast<kit::ScriptedWebEngine>(page_->webView()->engine());
    ASSERT_TRUE(engine);
    page_->webView()->stringByEvaluatingJavaScriptFromString("1");  // the engine is attached
    EXPECT_FALSE(engine->navigateFrame("ad", kit::URLRequest(url("http://ads.example/f")),
                                       Type::Other));
    // Refused as a file. In the main frame this address would have started a probe.
    EXPECT_FALSE(engine->navigateFrame("pdf", kit::URLRequest(url("http://127.0.0.1:9/a.pdf")),
                                       Type::Other));
    // The connection is read from the page itself, because these loads do not pass through
    // `decide` and so leave no words.
    EXPECT_FALSE(page_->connection()) << "no probe for a subframe";
    EXPECT_TRUE(engine->navigateFrame("ok", kit::URLRequest(url("http://127.0.0.1:9/f")),
                                      Type::Other));
}

TEST_F(SGWebViewControllerPolicyTest, NoListBlocksNothing) {
    std::filesystem::remove(bundle_ + "/filters.txt");
    // The added slash names the same directory by a different string, which is enough to count as
    // another bundle.
    kit::Bundle::setMainBundlePath(bundle_ + "/");  // another bundle: the list is read again
    defaults(true, false);
    // With the list in place this address is refused, so the answer true shows that a missing list
    // is treated as an empty one.
    EXPECT_TRUE(decide("http://ads.example/x.js", Type::Other, false));
}

TEST_F(SGWebViewControllerPolicyTest, NewTabTargetsOpenTabsTitledWithTheirAddress) {
    // The location is the base for relative targets; its query is there to show that a target
    // beginning with "?" replaces it.
    locate("http://127.0.0.1:9/dir/page?x=1");
    struct Case {
        const char* address;
        bool adBlock;
        Strings events;
    };
    // Against ".../dir/page?x=1", "other" replaces the last path part, "/root" the whole path and
    // "?q=a%26b" only the query, whose escapes stay. Port 99999 is above 65535 and gives no
    // target. "about:blank" is refused even without ad blocking. With blocking on, the ad address
    // is caught before its target is resolved, since the pattern's leading star also covers
    // "newtab:http".
    const Case cases[] = {
        {"newtab:other", false, {"tab http://127.0.0.1:9/dir/other http://127.0.0.1:9/dir/other"}},
        {"newtab:/root", false, {"tab http://127.0.0.1:9/root http://127.0.0.1:9/root"}},
        {"newtab:http://h.example/a", false, {"tab http://h.example/a http://h.example/a"}},
        {"newtab:?q=a%26b", false,
         {"tab http://127.0.0.1:9/dir/page?q=a%26b http://127.0.0.1:9/dir/page?q=a%26b"}},
        {"newtab:a%20b", false, {"tab http://127.0.0.1:9/dir/a%20b http://127.0.0.1:9/dir/a%20b"}},
        {"newtab:http://h.example:99999/", false, {}},
        {"newtab:about:blank", false, {}},
        {"newtab:http://ads.example/p", true, {}},
        {"newtab:http://ads.example/p", false,
         {"tab http://ads.example/p http://ads.example/p"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        defaults(c.adBlock, false);
        events_.words.clear();
        // The answer is false in each case: the new tab does the loading, not this frame. The
        // request comes from a subframe, which may open tabs too.
        EXPECT_FALSE(decide(c.address, Type::Other, false));
        EXPECT_EQ(events_.words, c.events);
    }
    // the resolver on its own: an escaped target that parses only unescaped, and no location
    EXPECT_EQ(SGWebViewController::newTabTarget("http://h.example/a%7Cb", std::nullopt),
              url("http://h.example/a%7Cb"));
    // Without a location there is no base, so "rel" stays relative in every attempt and yields
    // nothing. The fully escaped address below is not absolute as written, but becomes so once it
    // is unescaped, which is the second attempt.
    EXPECT_EQ(SGWebViewController::newTabTarget("rel", std::nullopt), std::nullopt);
    EXPECT_EQ(SGWebViewController::newTabTarget("http%3A%2F%2Fh.example%2Fb", std::nullopt),
              url("http://h.example/b"));
}

// Follows two memories with different lifetimes: the last link or form request stays until another
// replaces it, while the form body lasts only until the next decision.
TEST_F(SGWebViewControllerPolicyTest, LinksAndFormsAreKeptAndFormBodiesRememberedNotLogged) {
    struct Case {
        kit::UserInterfaceIdiom idiom;
        const char* version;
        bool fullHeight;
    };
    // The notification needs a phone and a major version of at least 7, so 8.4 passes and 6.1 does
    // not. An unspecified idiom counts as a phone, and a pad gets none even on 8.4.
    const Case cases[] = {{kit::UserInterfaceIdiom::phone, "8.4", true},
                          {kit::UserInterfaceIdiom::unspecified, "8.4", true},
                          {kit::UserInterfaceIdiom::phone, "6.1", false},
                          {kit::UserInterfaceIdiom::pad, "8.4", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        kit::Device::setUserInterfaceIdiom(c.idiom);
        kit::Device::setSystemVersion(c.version);
        // The form comes last on purpose: the body checked after this loop is the one its decision
        // left, since a link click remembers none.
        for (Type type : {Type::LinkClicked, Type::FormSubmitted}) {
            events_.words.clear();
            kit::URLRequest request(url("http://127.0.0.1:9/form"));
            request.setHTTPMethod("POST");
            request.setHTTPBody(kit::Data(std::string_view("user=a&password=secret")));
            EXPECT_TRUE(decide(request, type));
            EXPECT_EQ(events_.words, c.fullHeight ? Strings{"full height"} : Strings{});
            ASSERT_TRUE(page_->newRequest());
            EXPECT_EQ(page_->newRequest()->url(), request.url());
            EXPECT_EQ(page_->newRequest()->HTTPMethod(), "POST");
        }
        EXPECT_EQ(page_->httpBodyForSubmit(), "user=a&password=secret");
        // the next decision forgets it
        EXPECT_TRUE(decide("http://127.0.0.1:9/next", Type::Other));
        EXPECT_EQ(page_->httpBodyForSubmit(), std::nullopt);
        // The load of type `Other` has cleared the body but left the request, because only links
        // and forms write it.
        EXPECT_EQ(page_->newRequest()->url(), url("http://127.0.0.1:9/form"));
    }
    // the log holds the body's size only
    kit::test::LogCapture log;
    // The capture is already running when this form is decided on. "password=secret" is 8 + 1 + 6
    // = 15 bytes, the number the log must show.
    kit::URLRequest request(url("http://127.0.0.1:9/form"));
    request.setHTTPBody(kit::Data(std::string_view("password=secret")));
    EXPECT_TRUE(decide(request, Type::FormSubmitted));
    EXPECT_FALSE(log.contains("secret"));
    EXPECT_TRUE(log.contains("httpBodyForSubmit:15 bytes"));
}

TEST_F(SGWebViewControllerPolicyTest, InternalPagesStayInsideTheBundle) {
    // a back step onto the bundle's help page shows its internal address
    const std::string help =
        kit::URL::fileURLWithPath(bundle_ + "/help.html").absoluteString();
    // A back step is neither a link, a form nor `Other`, so it gets as far as the table of bundle
    // files. The page opens the internal address itself and the web view's own load is refused.
    EXPECT_FALSE(decide(help, Type::BackForward));
    EXPECT_EQ(page_->location(), url("tavrinbrowser:help"));
    EXPECT_EQ(events_.words, Strings{"open tavrinbrowser:help"});
    // The next decision depends on the address the main frame has committed, so the help page must
    // have finished loading first.
    kit::RunLoop::main()->runUntil([&] { return !page_->webView()->isLoading(); }, 10);
    kit::test::drain();
    ASSERT_TRUE(page_->webView()->mainFrameURL());
    // a link on an internal page opens through the page's own opening
    events_.words.clear();
    // The answer is false although the link opens: the page starts that load itself, and letting
    // the web view go on would load the address twice. The fixture's device is a pad, so no "full
    // height" word precedes it.
    EXPECT_FALSE(decide("http://127.0.0.1:9/link", Type::LinkClicked));
    EXPECT_EQ(events_.words, Strings{"open http://127.0.0.1:9/link"});
}

TEST_F(SGWebViewControllerPolicyTest, AnOrdinaryLinkTakesTheMainDocumentAndTheHistoryHelpersAnswer) {
    locate("http://127.0.0.1:9/start");
    // The count is taken after `locate`, which updates the chrome as well.
    const int before = container_->chromeUpdates;
    // A scheme outside the policy's own families is refused before the page's address is touched;
    // the link that follows is what moves it.
    kit::URLRequest frame(url("tel:+43"));
    EXPECT_FALSE(decide(frame, Type::Other));
    kit::URLRequest link(url("http://127.0.0.1:9/next"));
    link.setMainDocumentURL(url("http://127.0.0.1:9/next"));
    EXPECT_TRUE(decide(link, Type::LinkClicked));
    EXPECT_EQ(page_->location(), url("http://127.0.0.1:9/next"));
    // Only growth is asked for, so the test does not depend on how many updates one decision
    // makes.
    EXPECT_GT(container_->chromeUpdates, before);
    // a frame without a main document keeps the page's address
    EXPECT_TRUE(decide("http://127.0.0.1:9/frame", Type::LinkClicked, false));
    EXPECT_EQ(page_->location(), url("http://127.0.0.1:9/next"));
}

// Unlike the cases above, this probe is left to run, so that what the server receives can be
// checked, and not just the request the page built.
TEST_F(SGWebViewControllerPolicyTest, TheProbeReachesTheServerWithTheChosenUserAgent) {
    kit::test::LoopbackHTTPServer server([](const kit::test::ReceivedRequest&,
                                            kit::test::ServerConnection& out) {
        out.respond(200, {{"Content-Type", "video/mp4"}}, "0123456789");
    });
    // Every web load of the app goes through its URL protocol and a SOCKS proxy: in-process here.
    kit::test::LoopbackSocksServer socks({"site.test"});
    test::ProtocolThroughSocks::useSocksPort(socks.port());
    ASSERT_TRUE(test::ProtocolThroughSocks::registerProtocol());
    struct Case {
        std::int64_t uaspoof;
        std::string userAgent;
    };
    // With the setting 0 the agent follows the device, which the fixture makes a pad. 258 is 256 +
    // 2 and must give the same agent as 2.
    const Case cases[] = {{0, UserAgentTable::kPadUserAgent},
                          {258, UserAgentTable::userAgentForSetting(2)}};
    for (const auto& c : cases) {
        kit::Value settings = kit::Value::dictionary();
        // The defaults are copied first and one key is then replaced, so the two cases differ in
        // that setting alone.
        for (const auto& [key, value] : BrowserSettings::defaults()) settings.set(key, value);
        settings.set(BrowserSettings::kUASpoof, kit::Value(c.uaspoof));
        // Saved before the decision, because the header is taken from the current settings when
        // the probe is started.
        SettingsFile::save(settings);
        const std::string address =
            "http://site.test:" + std::to_string(server.port()) + "/clip.mp4";
        // The server serves both cases and keeps its list, so each case counts from here: 0 for
        // the first and 1 for the second.
        const std::size_t seen = server.requests().size();
        // The page is asked directly because `decide` would cancel the probe and clear the
        // indicator before either could be checked.
        EXPECT_FALSE(page_->shouldStartLoadWithRequest(*page_->webView(),
                                                       kit::URLRequest(url(address)),
                                                       Type::LinkClicked, true));
        ASSERT_TRUE(page_->connection());
        EXPECT_EQ(page_->connection()->originalRequest().timeoutInterval(),
                  SGWebViewController::kProbeTimeout);
        EXPECT_TRUE(kit::Application::shared().isNetworkActivityIndicatorVisible());
        // the probe ends at its response
        kit::RunLoop::main()->runUntil([&] { return !page_->connection(); }, 10);
        EXPECT_FALSE(kit::Application::shared().isNetworkActivityIndicatorVisible());
        // The server's record is awaited separately, since the page's side and the server's side
        // need not be seen in step.
        kit::RunLoop::main()->runUntil([&] { return server.requests().size() > seen; }, 10);
        const auto requests = server.requests();
        // Exactly one more request: the file must not be fetched a second time by the web view.
        ASSERT_EQ(requests.size(), seen + 1);
        EXPECT_EQ(requests.back().method, "GET");
        EXPECT_EQ(requests.back().target, "/clip.mp4");
        EXPECT_EQ(requests.back().field("User-Agent"), c.userAgent);
    }
    // Unregistered while `socks` is still alive, so that no later load is sent to a proxy that has
    // gone.
    test::ProtocolThroughSocks::unregisterProtocol();
}

TEST_F(SGWebViewControllerPolicyTest, AMultiFrameLoadLeavesOneTrackingTimerUntilThePageLeaves) {
    page_->webView()->stringByEvaluatingJavaScriptFromString("1");  // the engine is attached
    auto engine = this->engine();
    // All three frames are started before any of them finishes, so the page gets several finish
    // events within one load.
    for (const char* frame : {"f1", "f2", "f3"}) {
        ASSERT_TRUE(engine->navigateFrame(frame, kit::URLRequest(url("http://127.0.0.1:9/f")),
                                          Type::Other));
    }
    for (const char* frame : {"f1", "f2", "f3"}) engine->finishFrame(frame);
    EXPECT_FALSE(page_->injectionTimer());
    ASSERT_TRUE(page_->trackingTimer());
    EXPECT_TRUE(page_->trackingTimer()->isValid());
    // The finish events prepare the web view too, so the timer's runs are counted from this point.
    const int atFinish = page_->preparations;
    // One interval must add exactly one run; a timer left over from each finished frame would add
    // more.
    clock_.advance(SGWebViewController::kInjectionInterval);
    kit::test::drain();
    EXPECT_EQ(page_->preparations, atFinish + 1) << "one timer runs on, not two";
    clock_.advance(SGWebViewController::kInjectionInterval);
    kit::test::drain();
    EXPECT_EQ(page_->preparations, atFinish + 2);

    // out of its container the runs stop and nothing keeps the page
    page_->removeFromParentViewController();
    clock_.advance(10 * SGWebViewController::kInjectionInterval);
    kit::test::drain();
    EXPECT_EQ(page_->preparations, atFinish + 2);
    // The container has already let the page go, so `page_` should be the last owner. A timer or
    // callback that still held it would keep the weak pointer alive.
    std::weak_ptr<PolicyPage> weak = page_;
    page_.reset();
    kit::test::drain();
    EXPECT_TRUE(weak.expired());
}

// Each row is one failed load, with the words its recovery must leave and whether the error page
// is shown. A row without words and without an error page is a failure the page passes over or
// merely ends the progress for.
TEST_F(SGWebViewControllerPolicyTest, FailedLoadsAreRecoveredByTheirKind) {
    page_->passOpenings = false;  // the openings are recorded, not loaded
    const std::string webKit = kit::kWebKitErrorDomain;
    const std::string urlErrors = kit::kURLErrorDomain;
    struct Case {
        std::string domain;
        long code;
        std::string failing;
        bool mainFrame;
        std::optional<std::string> form;  // a form submitted just before
        Strings events;
        // True if the web view must end up showing the error page in place of its empty document.
        bool errorPage;
    };
    const std::string here = "http://site.example/p";
    // The rows differ in one thing at a time: the same ".mkv" is downloaded for the main frame and
    // ignored for a subframe, and a probe starts for a web address but not for "file:". A "hash"
    // scheme becomes "http" and "hashs" becomes "https", whichever of the two codes came with it.
    const Case cases[] = {
        // files the web view gave up on: shown, downloaded or probed, only for the main frame
        {webKit, 102, "http://site.example/a.pdf", true, {}, {}, false},
        {webKit, 102, "http://site.example/a.mkv", true, {},
         {"download http://site.example/a.mkv a.mkv"}, false},
        {webKit, 102, "http://site.example/a.mkv", false, {}, {}, false},
        {webKit, 102, "http://site.example/get?f=1", true, "a=1&b=%C3%A9",
         {"probe http://site.example/get?f=1", "POST a=1&b=%C3%A9"}, false},
        {webKit, 102, "http://site.example/a.zip?t=1", true, {},
         {"download http://site.example/a.zip?t=1 a.zip"}, false},
        {webKit, 102, "http://site.example/get?t=1", true, {},
         {"probe http://site.example/get?t=1"}, false},
        {webKit, 102, "http://site.example/get?t=1", false, {}, {}, false},
        {webKit, 102, "file:///tmp/get?t=1", true, {}, {}, false},
        {webKit, 102, "http://site.example/page", true, {}, {"probe http://site.example/page"},
         false},
        // the protocol's own addresses reopen as web addresses
        {webKit, 102, "hash://site.example/x", true, {}, {"open http://site.example/x"}, false},
        {webKit, 204, "hashs://site.example/x", true, {}, {"open https://site.example/x"}, false},
        {webKit, 102, "", true, {}, {}, false},
        // cancelled and the web view's own failures complete the bar
        {urlErrors, kit::kURLErrorCancelled, here, true, {}, {}, false},
        {webKit, 101, here, true, {}, {}, false},
        // a host not found: "www." once, for the page's own host in the main frame
        {urlErrors, -1003, here, true, {}, {"open http://www.site.example/p"}, false},
        {urlErrors, -1003, "http://other.example/", true, {}, {}, true},
        {urlErrors, -1003, here, false, {}, {}, true},
        // everything else: the error page in an empty web view
        {urlErrors, -1004, here, true, {}, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.domain + " " + std::to_string(c.code) + " " + c.failing);
        locate(here);
        if (c.form) {
            // The form must come after `locate`, which would have cleared its body. Its address
            // differs from the failing one, yet the body still goes along with the probe.
            kit::URLRequest form(url("http://site.example/form"));
            form.setHTTPBody(kit::Data(std::string_view(*c.form)));
            ASSERT_TRUE(decide(form, Type::FormSubmitted));
        }
        // Half way is neither end of the bar, so reaching 1.0 below can only come from the
        // failure.
        page_->setProgress(0.5);
        events_.words.clear();
        engine()->clearEvaluatedScripts();
        kit::Value info = kit::Value::dictionary();
        // The row with the empty address leaves the key out altogether, and the page must then
        // report an empty `errorURL()`.
        if (!c.failing.empty()) info.set(kit::kErrorFailingURLStringKey, kit::Value(c.failing));
        page_->didFailLoadWithError(*page_->webView(), kit::Error(c.domain, c.code, info),
                                    c.mainFrame);
        // The probe is recorded and cancelled before the loop runs, so that draining it does not
        // carry the probe on.
        recordSideEffects();
        kit::test::drain();
        EXPECT_EQ(events_.words, c.events);
        EXPECT_EQ(page_->errorURL(), c.failing);
        // The engine's document is searched for the error page's title, which tells it from the
        // empty document each row starts with.
        const bool errorPage = has(engine()->documentData().toString(),
                                             "<title>Error Loading Page</title>");
        EXPECT_EQ(errorPage, c.errorPage);
        // the rows that reach the final table with a cancellation or the web view's own error
        if (c.code == kit::kURLErrorCancelled || c.code == 101 || has(c.failing, "hash")) {
            EXPECT_EQ(page_->progressView()->progress(), 1.0);
        }
        // an empty web page again (an empty document without a base is refused as about:blank)
        page_->webView()->loadHTMLString("", url("http://site.example/"));
        // Without this reset the error page of one row would still be there for the next row's
        // title check.
        kit::test::drain();
    }
}

TEST_F(SGWebViewControllerPolicyTest, AHostWithWwwAndAShownDocumentGetNoRetryAndNoErrorPage) {
    page_->passOpenings = false;
    // Every call reports the same failure, a host not found in the main frame. The description
    // contains markup, so that the error page can be checked for escaping it.
    auto fail = [&](const std::string& failing) {
        kit::Value info = kit::Value::dictionary();
        info.set(kit::kErrorFailingURLStringKey, kit::Value(failing));
        info.set(kit::kLocalizedDescriptionKey, kit::Value("<script>x</script>"));
        page_->didFailLoadWithError(*page_->webView(), kit::Error(kit::kURLErrorDomain, -1003, info),
                                    true);
        kit::test::drain();
    };
    locate("http://www.site.example/p");
    fail("http://www.site.example/p");
    EXPECT_EQ(events_.words, Strings{});
    const std::string shown = engine()->documentData().toString();
    // The description must arrive as visible text. The second check makes sure that no unescaped
    // copy of it stands elsewhere in the page.
    EXPECT_TRUE(has(shown, "&lt;script&gt;x&lt;/script&gt;")) << shown;
    EXPECT_FALSE(has(shown, "<script>"));

    // a web view that still shows a document keeps it
    page_->webView()->loadHTMLString("<p>kept</p>", url("http://site.example/"));
    kit::test::drain();
    // The engine answers scripts from what the test sets, so the body that the page asks for has
    // to be supplied here, under the exact text of the script.
    engine()->setScriptResult("document.getElementsByTagName('body')[0].innerHTML",
                              kit::Value("<p>kept</p>"));
    locate("http://site.example/p");
    fail("http://www.site.example/p");
    // The document is compared whole, so an error page put in its place or added to it would be
    // noticed.
    EXPECT_EQ(engine()->documentData().toString(), "<p>kept</p>");
}

}  // namespace
}  // namespace tavrin
