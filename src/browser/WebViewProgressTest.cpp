// The load-progress estimator: the page hears every call as the web view made it, and the frame
// loads become one fraction that only moves forward within a load.
#include "browser/WebViewProgress.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kit/foundation/Error.h"
#include "kit/web/ScriptedWebEngine.h"
#include "kit/web/WebView.h"

namespace tavrin {
namespace {

class RecordingPage : public kit::WebViewDelegate {
  public:
    bool shouldStartLoadWithRequest(kit::WebView&, const kit::URLRequest& request,
                                    kit::WebViewNavigationType, bool) override {
        calls.push_back("should " + request.url().absoluteString());
        return allow;
    }
    void webViewDidStartLoad(kit::WebView&) override { calls.push_back("start"); }
    void webViewDidFinishLoad(kit::WebView&) override { calls.push_back("finish"); }
    void didFailLoadWithError(kit::WebView&, const kit::Error& error, bool) override {
        calls.push_back("fail " + std::to_string(error.code()));
    }
    bool allow = true;
    std::vector<std::string> calls;
};

class WebViewProgressTest : public ::testing::Test {
  protected:
    void SetUp() override {
        webView = std::make_shared<kit::WebView>(kit::Rect{0, 0, 320, 480},
                                                 std::make_shared<kit::ScriptedWebEngine>());
        reports.clear();
        page = std::make_shared<RecordingPage>();
        estimator = std::make_shared<WebViewProgress>(
            page, [this](double progress) { reports.push_back(progress); });
    }
    // Plays `events` ("start", "finish", "fail") on the estimator.
    void play(const std::vector<std::string>& events) {
        for (const auto& event : events) {
            if (event == "start") estimator->webViewDidStartLoad(*webView);
            if (event == "finish") estimator->webViewDidFinishLoad(*webView);
            if (event == "fail") {
                estimator->didFailLoadWithError(
                    *webView, kit::Error::withDescription(kit::kURLErrorDomain, -1001, "late"),
                    true);
            }
        }
    }

    std::shared_ptr<kit::WebView> webView;
    std::shared_ptr<RecordingPage> page;
    std::shared_ptr<WebViewProgress> estimator;
    std::vector<double> reports;
};

TEST_F(WebViewProgressTest, FrameLoadsBecomeOneFractionThatNeverMovesBack) {
    struct Case {
        const char* name;
        std::vector<std::string> events;
        std::vector<double> reports;
    };
    const std::vector<Case> cases = {
        {"one frame", {"start", "finish"}, {0.1, 1.0}},
        {"a failure ends a frame too", {"start", "fail"}, {0.1, 1.0}},
        {"two frames", {"start", "start", "finish", "finish"}, {0.1, 0.55, 1.0}},
        {"a frame joins late",
         {"start", "start", "finish", "start", "start", "start", "finish", "finish", "finish",
          "finish"},
         // 1 of 2 ended: 0.55; 2 of 5 would be 0.46, 3 of 5 0.64, 4 of 5 0.82
         {0.1, 0.55, 0.64, 0.82, 1.0}},
        {"the next load starts over", {"start", "finish", "start"}, {0.1, 1.0, 0.1}},
        {"an end without a start completes the bar", {"fail"}, {1.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        play(c.events);
        ASSERT_EQ(reports.size(), c.reports.size());
        for (std::size_t i = 0; i < reports.size(); ++i)
            EXPECT_NEAR(reports[i], c.reports[i], 1e-9);
        EXPECT_EQ(estimator->progress(), reports.back());
    }
}

TEST_F(WebViewProgressTest, PageHearsEveryCallAndAnswersTheNavigationQuestion) {
    const kit::URLRequest request(*kit::URL::URLWithString("http://127.0.0.1:9/"));
    page->allow = false;
    EXPECT_FALSE(estimator->shouldStartLoadWithRequest(*webView, request,
                                                       kit::WebViewNavigationType::LinkClicked, true));
    page->allow = true;
    EXPECT_TRUE(estimator->shouldStartLoadWithRequest(*webView, request,
                                                      kit::WebViewNavigationType::Other, true));
    play({"start", "fail", "finish"});
    EXPECT_EQ(page->calls,
              (std::vector<std::string>{"should http://127.0.0.1:9/", "should http://127.0.0.1:9/",
                                        "start", "fail -1001", "finish"}));

    // a page that has gone lets the web view go on
    page.reset();
    EXPECT_TRUE(estimator->shouldStartLoadWithRequest(*webView, request,
                                                      kit::WebViewNavigationType::Other, true));
    play({"start", "finish"});
}

}  // namespace
}  // namespace tavrin
