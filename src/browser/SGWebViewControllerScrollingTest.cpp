// The phone's toolbar hiding as the page scrolls: drags of the page's web view in a stand-in of
// the phone container's chrome (the page reaches the container only through SGPhoneChrome; the
// real toolbar's own answers to the notifications are the toolbar's tests), and the frames, the
// address field and the notifications that follow.
#include <gtest/gtest.h>

#include "browser/BrowserNotifications.h"
#include "browser/SGWebViewController.h"
#include "browser/SGPhoneChrome.h"
#include "kit/device/Device.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/TemporarySandbox.h"
#include "kit/foundation/TestDrain.h"
#include "kit/ui/Font.h"
#include "kit/ui/OverlayStack.h"
#include "kit/ui/ScrollView.h"
#include "kit/ui/TextField.h"
#include "kit/ui/Window.h"
#include "kit/web/WebView.h"
#include "settings/BrowserSettings.h"
#include "settings/PasscodeOfferTestSupport.h"
#include "settings/SettingsFile.h"
#include "store/Store.h"

namespace tavrin {
namespace {

using Strings = std::vector<std::string>;
constexpr const char* kShow = "show";
constexpr const char* kHide = "hide";

// One step of a finger on the page.
struct Step {
    enum Kind { drag, lift, statusBarTap, search };
    Step(Kind k, double d = 0, kit::Point v = {}) : kind(k), dy(d), velocity(v) {}
    Kind kind;
    double dy;            // drag: how far the content moves up
    kit::Point velocity;  // lift
};

// What the page lays out of the phone container: a 44-point toolbar below the status bar holding
// a plain field, and under it the paging scroll view that holds the page, filling it.
class PhoneChromeStandIn : public kit::ViewController, public SGPhoneChrome {
  public:
    std::shared_ptr<kit::View> toolbar() const override { return toolbar_; }
    std::shared_ptr<kit::ScrollView> scrollView() const override { return scrollView_; }
    std::shared_ptr<kit::TextField> searchField() const override { return searchField_; }

    void viewDidLoad() override {
        const kit::Rect bounds = view()->bounds();
        toolbar_ = std::make_shared<kit::View>(kit::Rect{0, 20, bounds.width(), 44});
        searchField_ = std::make_shared<kit::TextField>(kit::Rect{8, 7, bounds.width() - 16, 30});
        toolbar_->setAutoresizingMask(kit::Autoresizing::flexibleWidth);
        searchField_->setAutoresizingMask(kit::Autoresizing::flexibleWidth);
        toolbar_->addSubview(searchField_);
        view()->addSubview(toolbar_);
        scrollView_ = std::make_shared<kit::ScrollView>(
            kit::Rect{0, 64, bounds.width(), bounds.height() - 64});
        scrollView_->setAutoresizingMask(kit::Autoresizing::flexibleWidth |
                                         kit::Autoresizing::flexibleHeight);
        view()->addSubview(scrollView_);
    }
    void hold(const std::shared_ptr<kit::ViewController>& page) {
        addChildViewController(page);
        page->view()->setFrame(scrollView_->bounds());
        scrollView_->addSubview(page->view());
        page->didMoveToParentViewController(shared());
    }

  private:
    std::shared_ptr<kit::View> toolbar_;
    std::shared_ptr<kit::TextField> searchField_;
    std::shared_ptr<kit::ScrollView> scrollView_;
};

struct Expected {
    kit::Rect toolbar;
    kit::Rect pages;
    double fieldAlpha;
    std::string fieldFont;
    Strings notes;  // of the last step
};

struct Case {
    const char* name;
    kit::UserInterfaceIdiom idiom;
    const char* version;
    kit::InterfaceOrientation orientation;
    double contentHeight;
    std::vector<Step> steps;
    Expected expected;
};

class SGWebViewControllerScrollingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        kit::Device::resetToDefaults();
        kit::Bundle::setMainBundlePath(TAVRIN_BUNDLE_DIR);
        kit::Value settings = kit::Value::dictionary();
        for (const auto& [key, value] : BrowserSettings::defaults()) settings.set(key, value);
        SettingsFile::save(settings);
        test::answerPasscodeOfferWithCancel();
        auto center = kit::NotificationCenter::defaultCenter();
        showToken_ = center->addObserver(kShowNavigationBarAtFullHeightNotification, nullptr,
                                         [this](const kit::Notification&) { notes_.push_back(kShow); });
        hideToken_ = center->addObserver(kHideNavigationBarAtFullHeightNotification, nullptr,
                                         [this](const kit::Notification&) { notes_.push_back(kHide); });
    }
    void TearDown() override {
        if (window_) window_->setRootViewController(nullptr);
        kit::OverlayStack::clear();
        kit::test::drain();
        Store::deleteStore();
        kit::Bundle::resetMainBundle();
        kit::Device::resetToDefaults();
    }

    void run(const Case& c) {
        SCOPED_TRACE(c.name);
        kit::Device::setUserInterfaceIdiom(c.idiom);
        kit::Device::setSystemVersion(c.version);
        auto pages = std::make_shared<PhoneChromeStandIn>();
        window_ = std::make_shared<kit::Window>();
        window_->setRootViewController(pages);
        window_->makeKeyAndVisible();
        if (c.orientation != kit::InterfaceOrientation::portrait) window_->rotateTo(c.orientation);
        auto page = std::make_shared<SGWebViewController>();
        pages->hold(page);
        kit::test::drain();
        auto webView = page->webView();
        auto scrollView = webView->scrollView();
        scrollView->setContentSize({scrollView->bounds().width(), c.contentHeight});
        notes_.clear();
        for (const auto& step : c.steps) {
            notes_.clear();
            switch (step.kind) {
                case Step::drag: scrollView->dragBy(0, step.dy); break;
                case Step::lift: scrollView->endDragging(step.velocity); break;
                case Step::statusBarTap: scrollView->scrollToTop(); break;
                case Step::search: page->search("word"); break;
            }
        }
        EXPECT_EQ(pages->toolbar()->frame(), c.expected.toolbar);
        EXPECT_EQ(pages->scrollView()->frame(), c.expected.pages);
        EXPECT_DOUBLE_EQ(pages->searchField()->subviews().front()->alpha(), c.expected.fieldAlpha);
        EXPECT_EQ(pages->searchField()->font().name(), c.expected.fieldFont);
        EXPECT_EQ(notes_, c.expected.notes);
        window_->setRootViewController(nullptr);
        kit::test::drain();
        kit::Device::resetToDefaults();
    }

    kit::test::TemporarySandbox sandbox_;
    kit::test::ManualClockScope clock_;
    std::shared_ptr<kit::Window> window_;
    Strings notes_;
    kit::ObserverToken showToken_;
    kit::ObserverToken hideToken_;
};

TEST_F(SGWebViewControllerScrollingTest, TheToolbarFollowsTheDragsOfAPhonePage) {
    using I = kit::UserInterfaceIdiom;
    const auto portrait = kit::InterfaceOrientation::portrait;
    const kit::Rect fullBar{0, 20, 320, 44};
    const kit::Rect collapsedBar{0, 20, 320, 20};
    const kit::Rect pagesAtRest{0, 64, 320, 568 - 64};
    const std::string initialFont = [] {
        kit::TextField field;
        return field.font().name();
    }();
    const std::string helvetica =
        kit::Font::withName("HelveticaNeue", 17).value_or(kit::Font::systemFont(17)).name();
    const Case cases[] = {
        {"a page no taller than the screen", I::phone, "8.4", portrait, 568,
         {{Step::drag, 30}},
         {fullBar, pagesAtRest, 1, initialFont, {kShow}}},
        {"a drag of 12 points", I::phone, "8.4", portrait, 3000,
         {{Step::drag, 6}, {Step::drag, 6}},
         {fullBar, {0, 52, 320, 568 - 44 - 12}, 0.5, initialFont, {}}},
        {"a drag of 13 points", I::phone, "8.4", portrait, 3000,
         {{Step::drag, 6}, {Step::drag, 7}},
         {collapsedBar, {0, 40, 320, 568 - 40}, 0.75, initialFont, {kHide}}},
        {"a half point rounds away from zero", I::phone, "8.4", portrait, 3000,
         {{Step::drag, 12.5}},
         {collapsedBar, {0, 40, 320, 568 - 40}, 1, initialFont, {kHide}}},
        {"back to the top", I::phone, "8.4", portrait, 3000,
         {{Step::drag, 13}, {Step::drag, -13}},
         {fullBar, pagesAtRest, 1, helvetica, {kShow, kShow}}},
        {"a bounce above the top", I::phone, "8.4", portrait, 3000,
         {{Step::drag, 40}, {Step::drag, -80}},
         {fullBar, pagesAtRest, 1, helvetica, {kShow, kShow}}},
        {"a fling towards the top while the bar is full", I::phone, "8.4", portrait, 3000,
         {{Step::drag, 5}, {Step::lift, 0, {0, -2.5}}},
         {fullBar, {0, 59, 320, 568 - 44 - 5}, 1 - 5.0 / 24, initialFont, {kShow}}},
        {"a tap on the status bar", I::phone, "8.4", portrait, 3000,
         {{Step::drag, 13}, {Step::statusBarTap}},
         {fullBar, pagesAtRest, 1, helvetica, {kShow, kShow, kShow}}},
        {"the find bar shown", I::phone, "8.4", portrait, 3000,
         {{Step::search}, {Step::drag, 13}},
         {fullBar, pagesAtRest, 1, initialFont, {}}},
        {"the pad idiom", I::pad, "8.4", portrait, 3000,
         {{Step::drag, 13}},
         {{0, 20, 768, 44}, {0, 64, 768, 1024 - 64}, 1, initialFont, {}}},
        {"system version 7.1 in landscape", I::phone, "7.1",
         kit::InterfaceOrientation::landscapeLeft, 3000,
         {{Step::drag, 13}},
         {{0, 20, 568, 20}, {0, 40, 568, 320 - 40}, 1, initialFont, {kHide}}},
    };
    for (const auto& c : cases) run(c);
}

}  // namespace
}  // namespace tavrin
