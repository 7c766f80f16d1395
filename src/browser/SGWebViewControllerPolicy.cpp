// The page's load policy: what each frame of its web view may load, and the side probe that
// takes a refused file instead.
#include <unicode/ustring.h>

#include <array>
#include <utility>

#include "browser/BrowserNotifications.h"
#include "browser/DSURLDataSource.h"
#include "browser/FileTypePatterns.h"
#include "browser/OutsideTorHandOff.h"
#include "browser/SGPageContainer.h"
#include "browser/SGWebViewController.h"
#include "settings/UserAgentTable.h"
#include "browser/WeaveOperations.h"
#include "kit/device/Application.h"
#include "kit/device/Device.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/Strings.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/net/URLConnection.h"
#include "kit/ui/Toast.h"
#include "kit/web/WebView.h"
#include "settings/BrowserSettings.h"
#include "settings/SettingsFile.h"

namespace tavrin {
namespace {

using Pattern = FileTypePatterns::Pattern;

// The schemes the page itself loads or turns into tab operations (prefix tests).
constexpr std::array<const char*, 6> kFamilyPrefixes = {"http",          "file",   "https",
                                                        "tavrinbrowser", "newtab", "closetab"};

// Bundle files reached by an address of their own, and the internal address each one shows.
constexpr std::array<std::pair<const char*, const char*>, 4> kBundleTails = {{
    {"Tavrin%20Browser.app/about.html", "tavrinbrowser:about"},
    {"Tavrin%20Browser.app/help.html", "tavrinbrowser:help"},
    {"Tavrin%20Browser.app/tavrinchannel.html", "tavrinbrowser:streaming"},
    {"Tavrin%20Browser.app/startup.html", "tavrinbrowser:home"},
}};

// The first pattern of the ad-block list that matches `address`.
bool adBlocked(const std::string& address) {
    for (const auto& pattern : *DSURLDataSource::domainsToSkip()) {
        if (SGWebViewController::assertRegex(address, pattern)) return true;
    }
    return false;
}

// A form body as UTF-8 text; nil without a body or when it is no UTF-8.
std::optional<std::string> bodyText(const kit::URLRequest& request) {
    const auto& body = request.HTTPBody();
    if (!body) return std::nullopt;
    std::string text = body->toString();
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    u_strFromUTF8(nullptr, 0, &length, text.data(), static_cast<int32_t>(text.size()), &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::nullopt;
    return text;
}

}  // namespace

std::weak_ptr<SGWebViewController> SGWebViewController::weakSelf() {
    return std::static_pointer_cast<SGWebViewController>(shared());
}

std::string SGWebViewController::infoString(const char* key) {
    return kit::Bundle::main()->objectForInfoDictionaryKey(key).string().value_or("");
}

bool SGWebViewController::isWebScheme(const kit::URL& url) {
    const auto scheme = url.scheme();
    return scheme == "http" || scheme == "https";
}

bool SGWebViewController::assertRegex(std::string_view address, std::string_view pattern) {
    // The pattern is literal pieces between stars; each piece has a fixed length ("?" stands
    // for one character), so the first piece sits at the start, the last at the end, and every
    // piece between is found at its leftmost place after the one before: linear, no backtracking.
    const auto fits = [&](std::size_t at, std::string_view piece) {
        if (at + piece.size() > address.size()) return false;
        for (std::size_t i = 0; i < piece.size(); ++i) {
            if (piece[i] != '?' && piece[i] != address[at + i]) return false;
        }
        return true;
    };
    const auto firstStar = pattern.find('*');
    if (firstStar == std::string_view::npos) {
        return pattern.size() == address.size() && fits(0, pattern);
    }
    const std::string_view first = pattern.substr(0, firstStar);
    const auto lastStar = pattern.rfind('*');
    const std::string_view last = pattern.substr(lastStar + 1);
    if (first.size() + last.size() > address.size()) return false;
    if (!fits(0, first) || !fits(address.size() - last.size(), last)) return false;
    std::size_t at = first.size();
    const std::size_t end = address.size() - last.size();
    std::size_t star = firstStar;
    while (star < lastStar) {
        const auto next = pattern.find('*', star + 1);
        const std::string_view piece = pattern.substr(star + 1, next - star - 1);
        star = next;
        if (piece.empty()) continue;
        if (piece.find('?') == std::string_view::npos) {
            const auto found = address.substr(0, end).find(piece, at);
            if (found == std::string_view::npos) return false;
            at = found + piece.size();
            continue;
        }
        while (at + piece.size() <= end && !fits(at, piece)) ++at;
        if (at + piece.size() > end) return false;
        at += piece.size();
    }
    return true;
}

void SGWebViewController::modifyRequestHeader(kit::URLRequest& request) {
    const std::int64_t uaspoof =
        (*SettingsFile::current())[BrowserSettings::kUASpoof].integerValue();
    request.addValue(UserAgentTable::userAgentForSetting(uaspoof), "User-Agent");
}

std::optional<kit::URL> SGWebViewController::newTabTarget(const std::string& specifier,
                                                          const std::optional<kit::URL>& location) {
    const auto resolve = [&](const std::string& text) -> std::optional<kit::URL> {
        auto target = location ? kit::URL::URLWithString(text, *location)
                               : kit::URL::URLWithString(text);
        if (target && target->isAbsolute()) return target;
        return std::nullopt;
    };
    if (auto target = resolve(specifier)) return target;
    const auto unescaped = kit::unescape(specifier);
    if (!unescaped) return std::nullopt;
    if (auto target = resolve(*unescaped)) return target;
    auto typed = kit::URL::URLWithUnicodeString(*unescaped);
    if (typed && typed->isAbsolute()) return typed;
    return std::nullopt;
}

void SGWebViewController::startProbe(const kit::URL& url, double timeout,
                                     const std::optional<std::string>& postBody) {
    // Only web addresses: a probe of a local file would copy it where the page chooses.
    if (!isWebScheme(url)) {
        KIT_LOG("No probe for %s", url.absoluteString().c_str());
        return;
    }
    kit::URLRequest request(url, kit::URLRequestCachePolicy::UseProtocolCachePolicy, timeout);
    modifyRequestHeader(request);
    if (postBody) {
        request.setHTTPMethod("POST");
        request.setHTTPBody(kit::Data(*postBody));
    }
    // A newer probe replaces an older one; a running cached stream goes on.
    if (connection_ && !isRunningStream(*connection_)) connection_->cancel();
    connection_ = kit::URLConnection::connectionWithRequest(
        std::move(request), std::static_pointer_cast<SGWebViewController>(shared()));
}

bool SGWebViewController::shouldStartLoadWithRequest(kit::WebView& webView,
                                                     const kit::URLRequest& request,
                                                     kit::WebViewNavigationType navigationType,
                                                     bool isMainFrame) {
    using Type = kit::WebViewNavigationType;
    httpBodyForSubmit_.reset();
    const kit::URL& url = request.url();
    const std::string& address = url.absoluteString();
    auto defaults = kit::UserDefaults::standard();
    const bool adBlock = defaults->boolForKey(kAdBlockKey);

    if (adBlock && adBlocked(address)) {
        KIT_LOG("Ads blocked: %s", address.c_str());
        return false;
    }
    const std::string scheme = url.scheme().value_or("");
    bool family = false;
    for (const char* prefix : kFamilyPrefixes) family |= kit::hasPrefix(scheme, prefix);
    if (!family) return shouldStartOtherScheme(request, navigationType);

    const std::string storeHost = infoString(kAppStoreWebHostKey);
    if (!storeHost.empty() && kit::containsCaseInsensitive(address, storeHost)) {
        KIT_LOG("iTunes redirect blocked.");
        return false;
    }
    const bool streamPlaylists = defaults->boolForKey(kShouldStreamM3U8Key);
    auto& application = kit::Application::shared();
    if (streamPlaylists && FileTypePatterns::search(Pattern::Playlist, address)) {
        application.setNetworkActivityIndicatorVisible(true);
        playVideo2(url);
        return false;
    }
    // Files go to a side probe, never to the web view; only the main frame starts one, so an
    // invisible frame cannot start a download.
    if (FileTypePatterns::search(Pattern::ProbedFile, address)) {
        if (isMainFrame && isWebScheme(url)) {
            application.setNetworkActivityIndicatorVisible(true);
            startProbe(url, kProbeTimeout);
        }
        return false;
    }
    if (const auto beforeQuery = FileTypePatterns::beforeLastQuestionMark(address)) {
        if (FileTypePatterns::search(Pattern::ProbedFile, *beforeQuery)) {
            if (isMainFrame && isWebScheme(url)) {
                KIT_LOG("downloadMimeFile figureout file name:%s", address.c_str());
                if (auto view = this->view()) kit::Toast::makeToastActivity(*view);
                application.setNetworkActivityIndicatorVisible(true);
                startProbe(url, kProbeTimeout);
            }
            return false;
        }
        if (streamPlaylists && FileTypePatterns::search(Pattern::Playlist, *beforeQuery)) {
            application.setNetworkActivityIndicatorVisible(true);
            playVideo2(url);
            return false;
        }
    }
    if (adBlock && kit::containsCaseInsensitive(address, "about:blank")) {
        KIT_LOG("about:blank redirect blocked.");
        return false;
    }
    auto container = SGPageContainer::of(*this);
    if (scheme == "newtab") {
        const auto target = newTabTarget(url.resourceSpecifier(), location_);
        if (!target) {
            KIT_LOG("newtab: no address in %s", address.c_str());
            return false;
        }
        const std::string& targetAddress = target->absoluteString();
        if (adBlock && adBlocked(targetAddress)) {
            KIT_LOG("Ads blocked.");
            return false;
        }
        if (kit::containsCaseInsensitive(targetAddress, "about:blank")) {
            KIT_LOG("about:blank redirect blocked.");
            return false;
        }
        if (container) container->addTabWithURL(target, targetAddress);
        return false;
    }
    if (scheme == "closetab") {
        if (container) container->removeViewController(shared());
        return false;
    }
    if (navigationType == Type::LinkClicked || navigationType == Type::FormSubmitted) {
        if (kit::Device::isPhone() && kit::Device::systemMajorVersion() >= 7) {
            kit::NotificationCenter::defaultCenter()->post(
                kShowNavigationBarAtFullHeightNotification);
        }
        newRequest_ = request;
    }
    if (navigationType == Type::Other) return true;
    if (navigationType == Type::FormSubmitted) {
        httpBodyForSubmit_ = bodyText(request);
        // Login forms carry passwords: only the body's size is logged.
        KIT_LOG("httpBodyForSubmit:%zu bytes\n",
                httpBodyForSubmit_ ? httpBodyForSubmit_->size() : std::size_t{0});
        return true;
    }
    // An internal page on screen opens what it links through the page's own opening. The
    // committed address, not a script: the engine holds this frame's request meanwhile.
    const auto shown = webView.mainFrameURL();
    if (shown && (kit::hasPrefix(shown->absoluteString(), "tavrinbrowser:") ||
                  kit::hasPrefix(shown->absoluteString(), "file:"))) {
        openURL(url);
        updateContainerChrome();
        return false;
    }
    for (const auto& [tail, internal] : kBundleTails) {
        if (address.find(tail) == std::string::npos) continue;
        location_ = kit::URL::URLWithString(internal);
        openURL(location_);
        updateContainerChrome();
        return false;
    }
    // A request without a main document keeps the address the page shows.
    if (request.mainDocumentURL()) location_ = request.mainDocumentURL();
    updateContainerChrome();
    return WeaveOperations::sharedOperations()->handleURLInternal(url, navigationType);
}

bool SGWebViewController::shouldStartOtherScheme(const kit::URLRequest& request,
                                                 kit::WebViewNavigationType type) {
    const kit::URL& url = request.url();
    const std::string scheme = url.scheme().value_or("");
    if (scheme == "mailto") {
        OutsideTorHandOff::confirm(url, type);
        return false;
    }
    if (scheme == "mms" || scheme == "rtmp" || scheme == "rtsp") {
        playMovieAtURL(url, false);
        return false;
    }
    // Only the maker's channel page may send its one address to the system browser.
    static constexpr std::string_view kSafariPrefix = "openinsafari://";
    const std::string channel =
        std::string(kSafariPrefix) + infoString(kMakerWebHostKey) + "/tavrinchannel2.html";
    const std::string& address = url.absoluteString();
    if (kit::hasPrefix(address, channel)) {
        if (auto web = kit::URL::URLWithString("http://" + address.substr(kSafariPrefix.size()))) {
            OutsideTorHandOff::confirm(*web, type);
        }
    }
    return false;
}

}  // namespace tavrin
