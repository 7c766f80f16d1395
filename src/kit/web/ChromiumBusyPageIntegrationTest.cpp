// A page cannot hang the app or its tab: a heavy page leaves the main thread free, and a page
// whose scripts never end is replaced by the next address or stopped.

#include "kit/foundation/GateTestSupport.h"
#include "kit/foundation/Timer.h"
#include "kit/web/ChromiumWebEngineTestSupport.h"

namespace kit::test {
namespace {

// Asks the page for its title and address at every frame's end, as the app's page controller does.
class AskingDelegate : public RecordingDelegate {
  public:
    void webViewDidFinishLoad(WebView& webView) override {
        RecordingDelegate::webViewDidFinishLoad(webView);
        webView.stringByEvaluatingJavaScriptFromString("document.title");
        webView.stringByEvaluatingJavaScriptFromString("window.location.toString()");
    }
};

class ChromiumBusyPageTest : public ChromiumWebEngineTest {
  protected:
    static void SetUpTestSuite() {
        ChromiumWebEngineTest::SetUpTestSuite();
        held_.close();
        route("/frames.html", [](const ReceivedRequest&, ServerConnection& out) {
            std::string body = "<html><head><title>Frames</title></head><body>";
            for (int i = 0; i < 5000; ++i) body += "<iframe src=/frame.html></iframe>";
            // an image the site holds back keeps the page loading until the test lets it go
            body += "<img src=/held.png></body></html>";
            out.respond(200, {{"Content-Type", "text/html; charset=utf-8"}}, body);
        });
        route("/held.png", [](const ReceivedRequest&, ServerConnection& out) {
            held_.wait();
            auto png = pngBytes();
            out.respond(200, {{"Content-Type", "image/png"}}, std::string(png.begin(), png.end()));
        });
        auto script = [](const std::string& code) {
            return [code](const ReceivedRequest&, ServerConnection& out) {
                out.respond(200, {{"Content-Type", "text/html; charset=utf-8"}},
                            "<html><head><title>Busy</title></head><body>busy<script>"
                            "var x = new XMLHttpRequest(); x.open('GET', '/looping', false);"
                            "x.send();" +
                                code + "</script></body></html>");
            };
        };
        // each page asks for /looping (synchronously) just before its script loops for ever
        route("/looping", [](const ReceivedRequest&, ServerConnection& out) {
            out.respond(200, {{"Content-Type", "text/plain"}}, "ok");
            RunLoop::main()->perform([] {});  // wakes the test's wait
        });
        route("/endless.html", script("while (true) {}"));
        route("/alerts.html", script("for (;;) alert('again');"));
    }
    static void TearDownTestSuite() {
        held_.open();
        ChromiumWebEngineTest::TearDownTestSuite();
    }

    // Loads a page whose script keeps its renderer busy, and waits until the script is about to
    // loop (everything the renderer does later comes after the loop has begun).
    void loadBusyPage(const std::string& path) {
        webView_->loadRequest(URLRequest(*URL::URLWithString(site(path))));
        ASSERT_TRUE(waitFor([&] { return Seen::shared().count(site("/looping")) == 1; }));
    }

    // The next address, on another site or the same one, loads in the same tab and shows its
    // page.
    void expectTheNextAddressReplacesIt(const std::string& next) {
        delegate_->errors.clear();
        loadAndWait(next);
        EXPECT_EQ(eval("document.title"), "Second");
        EXPECT_EQ(webView_->request()->url().absoluteString(), next);
        EXPECT_EQ(eval("window.location.href"), next);
    }

    static inline Gate held_;  // holds "/held.png" until the test lets it go
};

TEST_F(ChromiumBusyPageTest, AThousandsOfFramesPageLeavesTheMainLoopFree) {
    auto asking = std::make_shared<AskingDelegate>();
    delegate_ = asking;
    webView_->setDelegate(delegate_);
    webView_->loadRequest(URLRequest(*URL::URLWithString(site("/frames.html"))));
    ASSERT_TRUE(waitFor([&] { return webView_->isLoading(); }));
    // A timer on the real clock is serviced while the page still loads its frames (the held
    // image keeps the page loading until the test lets it go).
    bool fired = false;
    bool loadingWhenFired = false;
    auto timer = Timer::scheduledTimer(0.01, false, [&](Timer&) {
        fired = true;
        loadingWhenFired = webView_->isLoading();
    });
    ASSERT_TRUE(waitFor([&] { return fired; }));
    EXPECT_TRUE(loadingWhenFired);
    // an evaluation answers while the frames load
    EXPECT_TRUE(waitFor([&] { return eval("6 * 7") == "42"; }));
    held_.open();
    webView_->stopLoading();
}

TEST_F(ChromiumBusyPageTest, AnEndlessScriptOrAlertLoopIsReplacedByTheNextAddress) {
    struct Case {
        const char* page;
        std::string next;
    };
    for (const Case& c :
         {Case{"/endless.html", other("/second.html")}, Case{"/endless.html", site("/second.html")},
          Case{"/alerts.html", other("/second.html")},
          Case{"/alerts.html", site("/second.html")}}) {
        SCOPED_TRACE(std::string(c.page) + " then " + c.next);
        Seen::shared().clear();
        loadBusyPage(c.page);
        expectTheNextAddressReplacesIt(c.next);
    }
}

TEST_F(ChromiumBusyPageTest, StoppingTheLoadStopsAnEndlessScript) {
    loadBusyPage("/endless.html");
    webView_->stopLoading();
    EXPECT_EQ(eval("6 * 7"), "42");
    expectTheNextAddressReplacesIt(site("/second.html"));
}

}  // namespace
}  // namespace kit::test
