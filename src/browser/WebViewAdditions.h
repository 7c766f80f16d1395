#pragma once

// Helpers of the page over its web view.
//
// `location`: the document's "window.location.toString()" (empty without a document).
// `isEmpty`: true when the main frame's request has a scheme that begins neither with "http"
// nor with "tavrin" (or there is no request), else when the document's body is empty.
// `showPlaceholder`: a small page with the app's icon, `title` as its title and `message` in
// its middle, loaded with the bundle's address as base (so its image is the bundle's icon);
// both texts are HTML-escaped, since a script there would have the rights of a local file.
// Main thread only, like the web view.

#include <string>

namespace kit {
class WebView;
}

namespace tavrin::WebViewAdditions {

std::string location(kit::WebView& webView);
bool isEmpty(kit::WebView& webView);
void showPlaceholder(kit::WebView& webView, const std::string& message, const std::string& title);
// True while the web view shows the placeholder page (its document is the bundle's address).
bool isPlaceholder(const kit::WebView& webView);
// `text` with "&", "<", ">", '"' and "'" written as character references.
std::string escapeHTML(const std::string& text);

}  // namespace tavrin::WebViewAdditions
