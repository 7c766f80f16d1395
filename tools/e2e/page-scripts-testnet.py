#!/usr/bin/env python3
"""page-scripts-testnet.py - a person scrolls a long page on the phone, and follows a new-window
link and a new-window button on the tablet; on the private Tor network.

Usage: tools/testnet/testnet.sh DIR -- page-scripts-testnet.py TAVRIN BUNDLE phone|ipad

Runs on a ready network of tools/testnet (TESTNET_DIR, TESTNET_TORRC, TESTNET_HTTP_URL in the
environment), with the console session of browse-testnet.py, on a fresh home each:
  phone: `TAVRIN --device iphone --home HOME --bundle TEST_BUNDLE --console`; the first run's
    alert answered, `wait` until tor is at 100 %; `open-link` hands in a long page of the
    network's web server, `alert Open`, `wait` until the page's tab shows it;
    - `scroll 13` drags the page up 13 points: `screen` shows the toolbar collapsed to
      (0, 20, W, 20) and the paging scroll view of the pages from y 40;
    - `scroll -200` drags it back past the top: `screen` shows the toolbar at (0, 20, W, 44)
      again and the pages from y 64;
  ipad: `TAVRIN --device ipad ... --console`, after 100 % the address field opens a page with a
    "_blank" link and a button that calls window.open;
    - `tap X,Y` on the button: a second tab;
    - `tap X,Y` on the link: a third tab opens with the link's address, and the first tab still
      shows its own page (the click did not also load the link there).
Exits 0 when every step held, 1 with the reason otherwise; the transcripts and logs are kept in
DIR/page-scripts-testnet/.
"""

import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from tavrinconsole import fresh_home, load_session_script, page_loaded, quit_in_order  # noqa: E402

# The console session, start-up and readers of browse-testnet.py.
browse = load_session_script("browse-testnet.py")
Failure = browse.Failure

LONG_PAGE = "page-scripts-long.html"
LONG_TITLE = "A long page"
WINDOWS_PAGE = "page-scripts-windows.html"
WINDOWS_TITLE = "Links to new windows"
LINKED_PAGE = "page-scripts-linked.html"
LINKED_TITLE = "The linked page"
OPENED_PAGE = "page-scripts-opened.html"
OPENED_TITLE = "The opened page"
# Where the link and the button sit in the page, in CSS pixels (the page's width is the device's).
LINK_BOX = (0, 0, 300, 100)
BUTTON_BOX = (0, 200, 300, 100)
# The phone's screen in points, and its toolbar's frames.
PHONE_WIDTH = 320
VIEW_LINE = re.compile(r"^(?P<indent>\s*)(?P<cls>\w+) \((?P<x>[-\d.]+),(?P<y>[-\d.]+),"
                       r"(?P<w>[-\d.]+),(?P<h>[-\d.]+)\)(?P<rest>.*)$")


def write_pages(network_dir):
    """The pages on the network's web server; answers the server's address."""
    base = os.environ.get("TESTNET_HTTP_URL")
    if not base:
        raise Failure("the test network has no web server (TESTNET_HTTP_URL)")
    viewport = "<meta name=viewport content='width=device-width'>"
    pages = {
        LONG_PAGE: "<p>Drag me.</p><div style='height:5000px;background:#eef'></div>",
        WINDOWS_PAGE: ("<a id=blank target=_blank href=%s style='position:absolute;left:%dpx;"
                       "top:%dpx;width:%dpx;height:%dpx;display:block;background:#ddd'>new</a>"
                       "<button onclick=\"window.open('%s')\" style='position:absolute;"
                       "left:%dpx;top:%dpx;width:%dpx;height:%dpx'>open</button>"
                       % ((LINKED_PAGE,) + LINK_BOX + (OPENED_PAGE,) + BUTTON_BOX)),
        LINKED_PAGE: "<p>linked</p>",
        OPENED_PAGE: "<p>opened</p>",
    }
    titles = {LONG_PAGE: LONG_TITLE, WINDOWS_PAGE: WINDOWS_TITLE, LINKED_PAGE: LINKED_TITLE,
              OPENED_PAGE: OPENED_TITLE}
    for name, body in pages.items():
        with open(os.path.join(network_dir, "www", name), "w", encoding="utf-8") as f:
            f.write("<!DOCTYPE html>\n<html><head><title>%s</title>%s</head>"
                    "<body style='margin:0'>%s</body></html>\n" % (titles[name], viewport, body))
    return base.rstrip("/") + "/"


def views(screen):
    """The view tree's lines as dicts: indent, class, frame and the rest of the line."""
    found = []
    for line in screen.splitlines():
        match = VIEW_LINE.match(line)
        if match:
            found.append({"indent": len(match.group("indent")), "cls": match.group("cls"),
                          "frame": tuple(float(match.group(k)) for k in "xywh"),
                          "rest": match.group("rest")})
    return found


def container_children(screen):
    """The phone container's own subviews: those one level below its view."""
    tree = views(screen)
    for i, view in enumerate(tree):
        if view["cls"] == "Window":
            root = tree[i + 1] if i + 1 < len(tree) else None
            if root is None:
                return []
            return [v for v in tree[i + 2:] if v["indent"] == root["indent"] + 2]
    return []


def phone_chrome(screen):
    """The frames of the phone's toolbar (the view holding the address field) and of the paging
    scroll view."""
    children = container_children(screen)
    toolbar = next((c["frame"] for c in children if c["cls"] == "SGPageToolbar"), None)
    pages = next((c["frame"] for c in children if c["cls"] == "SGPageScrollView"), None)
    return toolbar, pages


def start(tavrin, bundle, home, work, device):
    return browse.app_session(tavrin, home, bundle, work, device, device)


def check_chrome(session, command, toolbar_height, pages_top):
    """After `command` the screen shows the phone's toolbar at (0, 20, W, `toolbar_height`) and
    the pages from y `pages_top`."""
    session.run(command)
    toolbar, pages = phone_chrome(session.run("screen"))
    if toolbar != (0, 20, PHONE_WIDTH, toolbar_height) or pages is None or pages[1] != pages_top:
        raise Failure("after %s the toolbar is %r and the pages %r, not (0,20,%d,%d) and from y %d"
                      % (command, toolbar, pages, PHONE_WIDTH, toolbar_height, pages_top))
    print("page-scripts-testnet: after %s the toolbar is %r, the pages at %r"
          % (command, toolbar, pages))


def phone_session(tavrin, bundle, home, work, base):
    session = start(tavrin, bundle, home, work, "iphone")
    try:
        browse.bootstrap(session, session.run("screen"))
        address = base + LONG_PAGE
        session.run("open-link tavrinbrowser:%s" % address[len("http:"):])
        session.run("alert Open")
        browse.wait_for(session, page_loaded(address).search,
                        "the phone did not show %s" % address, browse.PAGE_LIMIT)

        check_chrome(session, "scroll 13", 20, 40)
        check_chrome(session, "scroll -200", 44, 64)
        quit_in_order(session)
    finally:
        session.kill()
    browse.check_only_answers(session)


def tap_in_page(session, screen, box):
    """Taps the middle of `box` (CSS pixels of the page, which is as wide as its web view)."""
    web_view = next((v for v in views(screen) if v["cls"] == "WebView"), None)
    if web_view is None:
        raise Failure("no web view on the screen:\n" + screen)
    # the web view's frame is in its container's view, which fills the window
    x = web_view["frame"][0] + box[0] + box[2] / 2
    y = web_view["frame"][1] + box[1] + box[3] / 2
    session.run("tap %g,%g" % (x, y))


def show_first_tab(session, screen, address):
    """Selects the strip's first tab and waits until it shows `address`; answers the screen."""
    session.run("tap %g,%g" % browse.strip_tabs(screen)[0]["centre"])
    return browse.wait_for(
        session, lambda s: page_loaded(address).search(s) and
        browse.header_title(s) == WINDOWS_TITLE,
        "the first tab does not show %s" % address, browse.PAGE_LIMIT)


def ipad_session(tavrin, bundle, home, work, base):
    session = start(tavrin, bundle, home, work, "ipad")
    try:
        browse.bootstrap(session, session.run("screen"))
        address = base + WINDOWS_PAGE
        session.run('tap "%s"' % browse.ADDRESS_FIELD)
        session.run("clear")
        session.run('type "%s"' % address)
        session.run("return")
        screen = browse.wait_for(
            session, lambda s: page_loaded(address).search(s) and
            browse.header_title(s) == WINDOWS_TITLE,
            "the first tab did not load %s" % address, browse.PAGE_LIMIT)
        # The button first: the override takes window.open at once, while it retargets the
        # page's links once the document is complete, which is long past by the second tab.
        tap_in_page(session, screen, BUTTON_BOX)
        screen = browse.wait_for(
            session, lambda s: len(browse.strip_tabs(s)) == 2,
            "no second tab after the tap on the button", browse.PAGE_LIMIT)
        print("page-scripts-testnet: the button opened a second tab: %s"
              % browse.strip_state(screen))
        screen = show_first_tab(session, screen, address)

        tap_in_page(session, screen, LINK_BOX)
        linked = page_loaded(base + LINKED_PAGE)
        screen = browse.wait_for(
            session, lambda s: len(browse.strip_tabs(s)) == 3 and linked.search(s),
            "no third tab showing %s after the tap on the link" % (base + LINKED_PAGE),
            browse.PAGE_LIMIT)
        # the click only opened the tab: the first tab still shows its own page
        show_first_tab(session, screen, address)
        print("page-scripts-testnet: the link opened a third tab, the first still shows %s: %s"
              % (address, browse.strip_state(screen)))
        quit_in_order(session)
    finally:
        session.kill()
    browse.check_only_answers(session)


def main():
    if len(sys.argv) != 4 or sys.argv[3] not in ("phone", "ipad"):
        sys.exit("usage: testnet.sh DIR -- page-scripts-testnet.py TAVRIN BUNDLE phone|ipad")
    device = sys.argv.pop()
    session = phone_session if device == "phone" else ipad_session

    def run(tavrin, bundle, network_dir, torrc_lines):
        browse.check_namespace()
        work, home, test_bundle = fresh_home(network_dir, "page-scripts-testnet", bundle,
                                             torrc_lines)
        session(tavrin, test_bundle, home, work, write_pages(network_dir))

    browse.testnet_main("page-scripts-testnet", run, "page-scripts-testnet")


if __name__ == "__main__":
    main()
