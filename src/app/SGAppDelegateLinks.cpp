// The application delegate's answer to links handed in by other apps: the user confirms each
// link in an alert that shows its address before it opens in a new tab.
#include "app/SGAppDelegate.h"
#include "chrome/SGBrowserViewController.h"
#include "kit/ui/AlertView.h"

namespace tavrin {

namespace {

constexpr const char* kOpenURLTitle = "Open URL?";

// What an incoming link opens and what the alert shows of it.
struct IncomingLink {
    std::optional<kit::URL> address;
    std::string shown;
};

// The scheme table; nothing for a scheme the app does not take. Schemes compare exactly: the
// app's own two, and plain "http" and "https" (no other scheme that merely begins with "http").
std::optional<IncomingLink> mapIncomingLink(const kit::URL& url) {
    const std::string scheme = url.scheme().value_or("");
    if (scheme == "tavrinbrowser" || scheme == "tavrinbrowsers") {
        const std::string text =
            (scheme == "tavrinbrowser" ? "http:" : "https:") + url.resourceSpecifier();
        return IncomingLink{kit::URL::URLWithString(text), text};
    }
    if (scheme == "http" || scheme == "https") return IncomingLink{url, url.resourceSpecifier()};
    return std::nullopt;
}

}  // namespace

bool SGAppDelegate::openURL(kit::Application&, const kit::URL& url, const std::string&,
                            const kit::Value&) {
    launchURL_ = url;
    auto link = mapIncomingLink(url);
    if (!link) return false;

    // Each alert keeps the link it shows: "Open" opens that address even when a later link has
    // arrived (and replaced launchURL) while this alert was up.
    kit::AlertView::Delegate delegate;
    std::weak_ptr<SGAppDelegate> weak = weak_from_this();
    delegate.didDismissWithButtonIndex = [weak, url, address = link->address](kit::AlertView&,
                                                                              int index) {
        auto app = weak.lock();
        if (!app || index == 0 || !address) return;
        auto container =
            std::dynamic_pointer_cast<SGBrowserViewController>(app->browserViewController());
        if (container) container->addTabWithURL(address, url.host().value_or(""));
    };
    std::make_shared<kit::AlertView>(kOpenURLTitle, link->shown, std::move(delegate), "Cancel",
                                     std::vector<std::string>{"Open"})
        ->show();
    return true;
}

}  // namespace tavrin
