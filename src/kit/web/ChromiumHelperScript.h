#pragma once

// The helper script every document of a page gets in an isolated world of its own, where page
// policies do not reach it: it reports navigations Chromium never turns into requests (link clicks
// and frames to schemes of its own or the system's) through a binding, so the web view's policy
// still decides them.

namespace kit {

// The isolated world of the helper script, and the binding it reports through.
inline constexpr const char* kHelperWorld = "tavrin";
inline constexpr const char* kNavigationBinding = "tavrinNavigation";

inline constexpr const char* kHelperScript = R"JS((() => {
  const loadable = ['http', 'https', 'file', 'data', 'about', 'blob', 'javascript'];
  const report = (href, type) => {
    let url;
    try { url = new URL(href, document.baseURI).href; } catch (e) { url = String(href); }
    const scheme = url.split(':')[0].toLowerCase();
    if (loadable.includes(scheme)) return false;
    try { tavrinNavigation(JSON.stringify({url: url, type: type, top: window === window.top})); } catch (e) {}
    return true;
  };
  document.addEventListener('click', (event) => {
    const anchor = event.target && event.target.closest ? event.target.closest('a[href]') : null;
    if (anchor && report(anchor.getAttribute('href'), 0)) event.preventDefault();
  }, true);
  const frames = (node) => {
    if (node.nodeType !== 1) return;
    if ((node.tagName === 'IFRAME' || node.tagName === 'FRAME') && node.getAttribute('src')) {
      report(node.getAttribute('src'), 5);
    }
    if (node.querySelectorAll) {
      node.querySelectorAll('iframe[src],frame[src]').forEach((f) => report(f.getAttribute('src'), 5));
    }
  };
  new MutationObserver((records) => {
    for (const r of records) {
      if (r.type === 'attributes') frames(r.target); else r.addedNodes.forEach(frames);
    }
  }).observe(document, {childList: true, subtree: true, attributes: true, attributeFilter: ['src']});
})();)JS";

}  // namespace kit
