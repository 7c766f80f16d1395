#include "browser/WebViewAdditions.h"

#include "kit/foundation/Bundle.h"
#include "kit/foundation/Strings.h"
#include "kit/foundation/URL.h"
#include "kit/web/WebView.h"

namespace tavrin::WebViewAdditions {

std::string location(kit::WebView& webView) {
    return webView.stringByEvaluatingJavaScriptFromString("window.location.toString()");
}

bool isEmpty(kit::WebView& webView) {
    const auto& request = webView.request();
    const std::string scheme = request ? request->url().scheme().value_or("") : "";
    if (!kit::hasPrefix(scheme, "http") && !kit::hasPrefix(scheme, "tavrin")) return true;
    return webView
        .stringByEvaluatingJavaScriptFromString(
            "document.getElementsByTagName('body')[0].innerHTML")
        .empty();
}

namespace {

kit::URL placeholderBase() {
    // The bundle's directory, so that relative references reach its files.
    return kit::URL::fileURLWithPath(kit::Bundle::main()->bundlePath() + "/");
}

}  // namespace

bool isPlaceholder(const kit::WebView& webView) {
    const auto shown = webView.mainFrameURL();
    return shown && shown->absoluteString() == placeholderBase().absoluteString();
}

std::string escapeHTML(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

void showPlaceholder(kit::WebView& webView, const std::string& message, const std::string& title) {
    const std::string html =
        "<html><head><title>" + escapeHTML(title) +
        "</title><meta name='viewport' content='width=device-width, initial-scale=1.0, "
        "user-scalable=no' /></head><body><div style='margin:100px auto;width:18em'><p "
        "style='color:#c0bfbf;font:bolder 100px HelveticaNeue;text-align:center;margin:20px'><img "
        "width='72' height='72' src='Icon@2x.png' alt='App Icon'/></p><p "
        "style='color:#969595;font:bold 17.5px HelveticaNeue;text-align:center'>" +
        escapeHTML(message) + "</p> </div></body></html>";
    webView.loadHTMLString(html, placeholderBase());
}

}  // namespace tavrin::WebViewAdditions
