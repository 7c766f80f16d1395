// The page's scripts: the injection during and after loads, and find in page with its bar.
#include <cstdio>

#include "browser/SGPageContainer.h"
#include "browser/SGWebViewController.h"
#include "browser/WebViewAdditions.h"
#include "kit/device/Device.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/Strings.h"
#include "kit/ui/Animation.h"
#include "kit/ui/BarButtonItem.h"
#include "kit/ui/Button.h"
#include "kit/ui/Color.h"
#include "kit/ui/Font.h"
#include "kit/ui/Image.h"
#include "kit/ui/Label.h"
#include "kit/ui/Toolbar.h"
#include "kit/web/WebView.h"
#include "settings/BrowserSettings.h"
#include "settings/SettingsFile.h"

namespace tavrin {
// Injects helper scripts into the page, keeps the address in step with the document, and runs find
// in page. The script below turns window.open and window.close into loads of newtab: and closetab:
// addresses in a short-lived one-pixel frame, and sends _blank links the same way once the
// document is complete. prepareWebView can run repeatedly, since the tools' presence guards the
// injection. A search highlights matches and builds a bar whose buttons call back into the
// controller. searchToolbar_ is the state the find methods share: set by search, moved by
// resetSearchBar and cleared once the dismissal fade ends.
const char* const SGWebViewController::kWindowOpenOverride = R"JS((function () {
  'use strict';
  function openFrame(address) {
    var frame = document.createElement('IFRAME');
    frame.setAttribute('src', address);
    frame.setAttribute('frameborder', '0');
    frame.style.width = '1px';
    frame.style.height = '1px';
    document.body.appendChild(frame);
    document.body.removeChild(frame);
  }
  function windowOpenFunction(url, name, specs, replace) {
    openFrame('newtab:' + url);
  }
  function windowCloseFunction() {
    openFrame('closetab:');
  }
  function windowMakeHandler(anchor) {
    return function (event) {
      window.open(anchor.getAttribute('href'));
      if (event) event.preventDefault();
      return false;
    };
  }
  function retarget(doc) {
    var anchors = doc.getElementsByTagName('a');
    for (var i = 0; i < anchors.length; i++) {
      if (anchors[i].getAttribute('target') === '_blank') {
        anchors[i].removeAttribute('target');
        anchors[i].onclick = window.hdMakeHandler(anchors[i]);
      }
    }
  }
  window.open = windowOpenFunction;
  window.close = windowCloseFunction;
  window.hdMakeHandler = windowMakeHandler;
  window.hdWebViewReadyInterval = window.setInterval(function () {
    if (document.readyState !== 'complete') return;
    retarget(document);
    window.clearInterval(window.hdWebViewReadyInterval);
  }, 10);
  for (var i = 0; i < window.frames.length; i++) {
    try {
      var frame = window.frames[i];
      frame.open = windowOpenFunction;
      frame.close = windowCloseFunction;
      retarget(frame.document);
    } catch (e) {
    }
  }
})();)JS";

// ---- The injection

void SGWebViewController::prepareWebView() {
    // Runs before the web view check, so the chrome is refreshed even when the view is gone.
    updateContainerChrome();
    auto webView = webView_.lock();
    if (!webView) return;
    // The tools double as the marker for this block: while they report as loaded, neither the
    // override nor the tracking preference is applied again, so repeated calls don't stack up the
    // script's interval timers.
    if (!WebViewAdditions::JSToolsLoaded(*webView)) {
        WebViewAdditions::loadJSTools(*webView);
        webView->stringByEvaluatingJavaScriptFromString(kWindowOpenOverride);
        if ((setting(BrowserSettings::kDNT) & 0xff) != 0) {
            WebViewAdditions::enableDoNotTrack(*webView);
        }
    }
    // Everything below, including the floating button, runs only under this one JavaScript
    // setting.
    if (setting(BrowserSettings::kJavascript) != BrowserSettings::kJavascriptSmartSecurity) return;
    // Internal pages have no document address of their own to follow.
    const auto scheme = location_ ? location_->scheme() : std::nullopt;
    // With no location the scheme is nullopt, which equals neither string, so the code goes on
    // with an empty shown address.
    if (scheme == "tavrinbrowser" || scheme == "file") return;
    const std::string shown = location_ ? location_->absoluteString() : std::string();
    const std::string document = webView->stringByEvaluatingJavaScriptFromString("window.location.href");
    std::string reference = shown;
    if (!document.empty()) {
        // A script's navigation (a single-page site's history change) moves the address bar.
        if (!kit::containsCaseInsensitive(document, "file://") && !webView->isLoading() &&
            shown != document) {
            // Text that doesn't parse as a URL leaves location_ as it was. The chrome is refreshed
            // a second time because the call at the top used the old address.
            if (auto moved = kit::URL::URLWithUnicodeString(document)) {
                location_ = moved;
                updateContainerChrome();
            }
        }
        // The document's own address wins even when the address bar was not moved, for example
        // during a load. If the script returned nothing, the shown address stays the reference.
        reference = document;
    }
    // A captured media link belongs to the document it was captured in.
    if (savedLocation_ != reference) selectedLinkURL_.reset();
    trackFloatingButton();
}

// ---- Find in page

int SGWebViewController::search(const std::string& text) {
    auto webView = webView_.lock();
    if (!webView) return 0;
    // A repeated search replaces the bar at once, without the fade. Without this the old bar would
    // stay in the view after searchToolbar_ is overwritten below.
    if (searchToolbar_) searchToolbar_->removeFromSuperview();
    const int count = WebViewAdditions::highlightOccurencesOfString(*webView, text);
    KIT_LOG("Found the string %s %i times", text.c_str(), count);

    const kit::Rect bounds = webView->bounds();
    // Pins a 44-point bar to the bottom edge: in a view 480 high it starts at 436. The flexible
    // top margin and width keep it there when the view resizes.
    auto toolbar =
        std::make_shared<kit::Toolbar>(kit::Rect{0, bounds.height() - 44, bounds.width(), 44});
    toolbar->setAutoresizingMask(kit::Autoresizing::flexibleWidth |
                                 kit::Autoresizing::flexibleTopMargin);
    toolbar->setTranslucent(true);

    // The controller owns the bar, the bar its items, and the items these handlers. A strong
    // reference here would close that circle and keep the controller alive.
    std::weak_ptr<SGWebViewController> weak = weakSelf();
    auto arrow = [&](kit::ImageOrientation orientation, void (SGWebViewController::*action)()) {
        auto button = std::make_shared<kit::Button>(kit::Rect{0, 0, 35, 40});
        button->setBackgroundColor(kit::Color::clearColor());
        button->setShowsTouchWhenHighlighted(true);
        // If the image can't be found, the button is still returned with its action, just without
        // a picture.
        if (auto image = kit::Image::named(kSearchArrowImage)) {
            button->setImage(image->withScale(image->scale(), orientation));
        }
        button->addTarget(
            [weak, action](kit::Control&) {
                if (auto self = weak.lock()) ((*self).*action)();
            },
            kit::ControlEvent::touchUpInside);
        return button;
    };
    // Both arrows come from the same image; the mirrored orientation makes the second point the
    // other way.
    auto previous = arrow(kit::ImageOrientation::right, &SGWebViewController::lastHighlightedWord);
    auto next = arrow(kit::ImageOrientation::rightMirrored,
                      &SGWebViewController::nextHighlightedWord);
    auto done = kit::BarButtonItem::makeSystem(kit::BarButtonSystemItem::done, [weak](kit::BarButtonItem&) {
        if (auto self = weak.lock()) self->dismissSearchToolbar();
    });

    auto label = std::make_shared<kit::Label>(kit::Rect{0, 0, 100, 40});
    label->setBackgroundColor(kit::Color::clearColor());
    label->setFont(kit::Font::boldSystemFont(18));
    label->setTextColor(kit::Color::darkGrayColor());
    label->setTextAlignment(kit::TextAlignment::center);
    // snprintf cuts the text to 31 characters plus the terminator, so a long format or count can't
    // overrun the buffer.
    char found[32];
    std::snprintf(found, sizeof found, kFoundFormat, count);
    label->setText(found);

    if (kit::Device::isPhone()) {
        // The .0 matters: 247 / 255 in integers would be 0 and turn the bar black.
        toolbar->setTintColor(kit::Color::rgba(247 / 255.0, 247 / 255.0, 247 / 255.0, 1));
        done->setTintColor(kit::Device::systemMajorVersion() >= 7
                               ? kit::Color::rgba(0, 122 / 255.0, 1, 1)
                               : kit::Color::lightGrayColor());
    }
    // The two flexible spaces share the free width equally, which holds the label midway between
    // the arrows and the done button.
    toolbar->setItems({kit::BarButtonItem::makeCustomView(previous),
                       kit::BarButtonItem::makeCustomView(next),
                       kit::BarButtonItem::makeFlexibleSpace(),
                       kit::BarButtonItem::makeCustomView(label),
                       kit::BarButtonItem::makeFlexibleSpace(), done});
    webView->addSubview(toolbar);
    searchToolbar_ = toolbar;
    return count;
}

void SGWebViewController::lastHighlightedWord() {
    if (auto webView = webView_.lock()) WebViewAdditions::showLastHighlight(*webView);
}

void SGWebViewController::nextHighlightedWord() {
    if (auto webView = webView_.lock()) WebViewAdditions::showNextHighlight(*webView);
}

void SGWebViewController::dismissSearchToolbar() {
    // With no bar there is nothing to dismiss, and the page's highlights are left alone.
    if (!searchToolbar_) return;
    if (auto webView = webView_.lock()) WebViewAdditions::removeHighlights(*webView);
    // This copy, held by both closures, keeps the bar alive until the fade ends, even if a new
    // search or the controller's destruction drops the member first.
    auto fading = searchToolbar_;
    std::weak_ptr<SGWebViewController> weak = weakSelf();
    kit::Animation::animate(
        kSearchToolbarFadeDuration, [fading] { fading->setAlpha(0); },
        [weak, fading](bool) {
            fading->removeFromSuperview();
            // A search started during the fade has a bar of its own, which stays.
            auto self = weak.lock();
            if (self && self->searchToolbar_ == fading) self->searchToolbar_.reset();
        });
}

void SGWebViewController::resetSearchBar() {
    // Before system version 7 the bar keeps the frame that search and its autoresizing gave it.
    if (!searchToolbar_ || kit::Device::systemMajorVersion() < 7) return;
    if (auto view = this->view()) {
        const kit::Rect bounds = view->bounds();
        // Places the bar 20 points higher than search does: for a view 568 high the top is 568 -
        // 44 - 20 = 504, so the bar ends at 548.
        searchToolbar_->setFrame({0, bounds.height() - 44 - 20, bounds.width(), 44});
    }
}

}  // namespace tavrin
