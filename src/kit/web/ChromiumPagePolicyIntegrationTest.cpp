// A page's own protection stays on, and the engine's own addresses never reach the app.

#include "kit/web/ChromiumWebEngineTestSupport.h"

namespace kit::test {
namespace {

// The policy the app's protocol puts on every response while the page's scripts are off.
constexpr const char* kScriptsOffPolicy =
    "script-src 'none';media-src 'none';object-src 'none';connect-src 'none';font-src "
    "'none';sandbox allow-forms allow-top-navigation;style-src 'unsafe-inline' *;";

class ChromiumPagePolicyTest : public ChromiumWebEngineTest {
  protected:
    static void SetUpTestSuite() {
        ChromiumWebEngineTest::SetUpTestSuite();
        auto page = [](std::vector<std::pair<std::string, std::string>> fields) {
            return [fields](const ReceivedRequest&, ServerConnection& out) {
                auto all = fields;
                all.push_back({"Content-Type", "text/html; charset=utf-8"});
                out.respond(200, all,
                            "<html><head><title>Untouched</title>"
                            "<script>document.title = 'Inline';</script>"
                            "<script src=/policy.js></script></head><body>"
                            "<a id=mail href='mailto:someone@site.test'>mail</a></body></html>");
            };
        };
        route("/policy.html", page({}));
        route("/own-policy.html", page({{"Content-Security-Policy", "script-src 'self'"}}));
        route("/policy.js", [](const ReceivedRequest&, ServerConnection& out) {
            out.respond(200, {{"Content-Type", "application/javascript"}},
                        "window.externalRan = true;"
                        "if (document.title !== 'Inline') document.title = 'External';");
        });
        route("/loop", [](const ReceivedRequest&, ServerConnection& out) {
            out.respond(302, {{"Location", "/loop"}}, "");
        });
        // a redirect Chromium itself refuses, so that it would show an error page of its own
        route("/bad-redirect", [](const ReceivedRequest&, ServerConnection& out) {
            out.respond(302, {{"Location", "file:///nonexistent.html"}}, "");
        });
    }

    bool helperReportsMail() {
        eval("document.getElementById('mail').click()");
        return waitFor([&] {
            for (const auto& d : delegate_->decisions) {
                if (d.url == "mailto:someone@site.test") return true;
            }
            return false;
        });
    }
};

TEST_F(ChromiumPagePolicyTest, WithScriptsOffNoScriptOfThePageRunsButTheAppsOwnEvaluationDoes) {
    Seen::shared().setPolicy(kScriptsOffPolicy);
    loadAndWait(site("/policy.html"));
    EXPECT_EQ(eval("document.title"), "Untouched");
    EXPECT_EQ(eval("String(window.externalRan)"), "undefined");
    EXPECT_EQ(Seen::shared().count(site("/policy.js")), 0);
    EXPECT_EQ(eval("6 * 7"), "42");
    // the helper script still reports navigations Chromium never requests
    EXPECT_TRUE(helperReportsMail());
}

TEST_F(ChromiumPagePolicyTest, ASitesOwnPolicyKeepsItsInlineScriptsOff) {
    loadAndWait(site("/own-policy.html"));
    EXPECT_EQ(eval("document.title"), "External");
    EXPECT_EQ(eval("String(window.externalRan)"), "true");
    EXPECT_TRUE(helperReportsMail());
}

TEST_F(ChromiumPagePolicyTest, ARedirectLoopFailsWithItsAddressAndLeavesNoEngineAddress) {
    loadAndWait(site("/second.html"));
    delegate_->errors.clear();
    delegate_->decisions.clear();
    int finishes = delegate_->finishes;
    webView_->loadRequest(URLRequest(*URL::URLWithString(site("/loop"))));
    ASSERT_TRUE(waitFor([&] { return !delegate_->errors.empty() && !webView_->isLoading(); }));
    EXPECT_EQ(delegate_->errors.front().domain(), kURLErrorDomain);
    EXPECT_EQ(delegate_->errors.front().code(), -1007);
    EXPECT_EQ(delegate_->errors.front().failingURLString().value_or(""), site("/loop"));
    EXPECT_EQ(delegate_->finishes, finishes);
    for (const auto& d : delegate_->decisions) EXPECT_EQ(d.url, site("/loop"));
    EXPECT_EQ(webView_->request()->url().absoluteString(), site("/loop"));
    // the page on screen is still the one before
    EXPECT_EQ(eval("window.location.href"), site("/second.html"));
    EXPECT_EQ(eval("document.title"), "Second");
}

TEST_F(ChromiumPagePolicyTest, ALoadChromiumFailsItselfReportsTheAskedAddressAndNoneOfChromiums) {
    loadAndWait(site("/second.html"));
    delegate_->errors.clear();
    delegate_->decisions.clear();
    int finishes = delegate_->finishes;
    webView_->loadRequest(URLRequest(*URL::URLWithString(site("/bad-redirect"))));
    ASSERT_TRUE(waitFor([&] { return !delegate_->errors.empty() && !webView_->isLoading(); }));
    EXPECT_EQ(delegate_->errors.front().failingURLString().value_or(""), site("/bad-redirect"));
    EXPECT_EQ(delegate_->finishes, finishes);
    for (const auto& d : delegate_->decisions)
        EXPECT_EQ(d.url.rfind("chrome", 0), std::string::npos);
    EXPECT_EQ(webView_->request()->url().absoluteString(), site("/bad-redirect"));
    for (const char* script : {"window.location.href", "document.title", "document.URL"}) {
        EXPECT_EQ(eval(script).rfind("chrome", 0), std::string::npos) << script;
        EXPECT_EQ(eval(script).find("chromewebdata"), std::string::npos) << script;
    }
}

}  // namespace
}  // namespace kit::test
