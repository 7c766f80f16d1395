// The phone's toolbar hiding while the page scrolls: the page is its web view's scroll-view
// delegate (phone, system version 7 on) and lays out the phone container's toolbar, its address
// field and the paging scroll view itself; the toolbar hears the rest by notification.
#include <cmath>

#include "browser/BrowserNotifications.h"
#include "browser/SGPhoneChrome.h"
#include "browser/SGWebViewController.h"
#include "kit/device/Device.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/ui/OrientedScreenSize.h"
#include "kit/ui/Font.h"
#include "kit/ui/InterfaceOrientation.h"
#include "kit/ui/ScrollView.h"
#include "kit/ui/TextField.h"
#include "kit/ui/Window.h"
#include "kit/web/WebView.h"

namespace tavrin {
namespace {

// How far the page moves before the toolbar collapses, and where the fade of the address field
// is counted from.
constexpr double kCollapseShift = 12;
constexpr double kFadeSpan = 24;
constexpr double kFullToolbarHeight = 44;
constexpr double kCollapsedToolbarHeight = 20;
constexpr double kStatusBarHeight = 20;

void post(const char* name) {
    kit::NotificationCenter::defaultCenter()->post(name);
}

kit::Size screenSize(const kit::View* view) { return kit::orientedScreenSize(view); }

}  // namespace

void SGWebViewController::showNavigationBarAtFullHeight() {
    post(kShowNavigationBarAtFullHeightNotification);
}

void SGWebViewController::scrollViewWillBeginDragging(kit::ScrollView& scrollView) {
    userScrolling_ = true;
    initialScrollOffset_ = scrollView.contentOffset();
}

void SGWebViewController::scrollViewDidScroll(kit::ScrollView& scrollView) {
    if (searchToolbar_ || !userScrolling_) return;
    const kit::Size screen = screenSize(view().get());
    const double W = screen.width, H = screen.height;
    if (scrollView.contentSize().height <= H) {
        showNavigationBarAtFullHeight();
        return;
    }
    const kit::Point offset = scrollView.contentOffset();
    const double y = offset.y;
    if (y <= 0) showNavigationBarAtFullHeight();

    double shift = y;
    if (y > kFadeSpan) {
        shift = y - initialScrollOffset_.y;
        // The user turned back and drags upwards again: the shift counts from here.
        if (shift < 0 && y > previousScrollOffset_.y) initialScrollOffset_ = offset;
    }
    const double r = std::round(static_cast<float>(shift));

    const auto chrome = SGPhoneChrome::of(*this);
    const auto toolbar = chrome ? chrome->toolbar() : nullptr;
    const auto pages = chrome ? chrome->scrollView() : nullptr;
    const auto field = chrome ? chrome->searchField() : nullptr;
    // A page whose view was built before its container's is measured at its first full bar.
    if (savedToolbarRect_.isEmpty() && toolbar &&
        toolbar->frame().height() == kFullToolbarHeight) {
        savedToolbarRect_ = toolbar->frame();
    }
    auto webViewHeight = [this] {
        const auto webView = webView_.lock();
        return webView ? webView->frame().height() : 0.0;
    };

    if (r >= 0 && r <= kCollapseShift) {
        const double h = toolbar ? toolbar->frame().height() : 0;
        if ((y < previousScrollOffset_.y && h == kFullToolbarHeight) ||
            (h == kCollapsedToolbarHeight && y > kFadeSpan)) {
            skipScrolling_ = true;
        } else {
            if (pages) pages->setFrame({0, 64 - r, W, H - 44 - r});
            KIT_LOG("webView height: %.1f", webViewHeight());
            if (field && !field->subviews().empty()) {
                field->subviews().front()->setAlpha(1 - r / kFadeSpan);
            }
        }
    } else if (r > kCollapseShift) {
        if (toolbar) toolbar->setFrame({0, kStatusBarHeight, W, kCollapsedToolbarHeight});
        if (pages) pages->setFrame({0, 40, W, H - 40});
        post(kHideNavigationBarAtFullHeightNotification);
    }

    if (y <= 0) {
        if (toolbar) toolbar->setFrame({0, kStatusBarHeight, W, savedToolbarRect_.height()});
        if (pages) pages->setFrame({0, 64, W, H - 64});
        if (field) {
            field->setFont(kit::Font::withName("HelveticaNeue", 17).value_or(kit::Font::systemFont(17)));
        }
        post(kShowNavigationBarAtFullHeightNotification);
    }
    if (y + scrollView.frame().height() <= scrollView.contentSize().height) {
        previousScrollOffset_ = offset;
    }
    skipScrolling_ = false;
}

void SGWebViewController::scrollViewWillEndDragging(kit::ScrollView& scrollView,
                                                    kit::Point velocity,
                                                    kit::Point& targetOffset) {
    (void)scrollView, (void)targetOffset;
    if (velocity.y >= -2.0) return;
    userScrolling_ = false;
    const auto chrome = SGPhoneChrome::of(*this);
    const auto toolbar = chrome ? chrome->toolbar() : nullptr;
    if (toolbar && toolbar->frame().height() == kFullToolbarHeight) {
        showNavigationBarAtFullHeight();
        if (auto webView = webView_.lock()) {
            KIT_LOG("webView height: %.1f", webView->frame().height());
        }
    }
}

void SGWebViewController::scrollViewDidEndDecelerating(kit::ScrollView& scrollView) {
    (void)scrollView;
    userScrolling_ = false;
    initialScrollOffset_ = {};
}

void SGWebViewController::scrollViewDidScrollToTop(kit::ScrollView& scrollView) {
    (void)scrollView;
    KIT_LOG("scrolling to top!");
    showNavigationBarAtFullHeight();
    resetWebView();
}

}  // namespace tavrin
