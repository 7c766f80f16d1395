#!/usr/bin/env python3
"""iphone-testnet.py - the phone browser: its pager, toolbar, search mode, overview and menu, on
the private Tor network.

Usage: tools/testnet/testnet.sh DIR -- iphone-testnet.py TAVRIN BUNDLE

Runs on a ready network of tools/testnet (TESTNET_DIR, TESTNET_TORRC, TESTNET_HTTP_URL in the
environment), with the console session of browse-testnet.py, on a fresh home, as a person on a
phone would:
  - `TAVRIN --device iphone --home HOME --bundle TEST_BUNDLE --console`: the root is the phone's
    pager; after tor's bootstrap the home page fills the first tab (the pager's scroll view holds
    its web view);
  - `tap` the address field, `clear`, `type` the test page's address up to its last "/": the
    suggestion table lies full width under the bar and "Cancel" shows; the rest of the address
    and `return`: the page loads in the tab and the field shows its address;
  - `tap 1` (the tab count): overview, with "New Tab" shown; `tap "New Tab"`: a second tab right
    after the page, the tab count reads "2"; `tap close_x`: the shown new tab goes and the page,
    now the last, is shown again, the count "1";
  - a tap on the overview's tab count leaves overview; `tap List`, `sheet "Bookmark Current Page"`: the alert reports the
    bookmark of the page; `alert OK`;
  - `tap 1` again and `shot`: the picture of the overview shows its dark blue-grey background;
  - `quit` ends the app with status 0, with answers alone on standard output.
Exits 0 when every step held, 1 with the reason otherwise; the transcripts and logs are kept in
DIR/iphone-testnet/.
"""

import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from tavrinconsole import load_session_script  # noqa: E402

browse = load_session_script("browse-testnet.py")
Failure = browse.Failure

SCREEN_WIDTH = 320
# The overview's background, and how near a pixel of the picture must be to it.
OVERVIEW_COLOUR = (45, 57, 72)
COLOUR_TOLERANCE = 3
# How long a tab change of the pager takes to settle (its slides last 0.25 s).
SETTLE = 1
# The centre of the overview's own tab count (the toolbar's, of the same title, is then out of
# sight above the screen).
OVERVIEW_TABS_BUTTON = "tap %g,%g" % (SCREEN_WIDTH - 40 + 18, 24 + 18)

VIEW = r"\(([-\d.]+),([-\d.]+),([-\d.]+),([-\d.]+)\)"
PAGER_WEB_VIEW = re.compile(r"^    SGPageScrollView " + VIEW + r".*\n      WebView ", re.M)
SUGGESTIONS = re.compile(r"^    TableView " + VIEW, re.M)
FIELD = re.compile(r'^      SGSearchField ' + VIEW + r' text="([^"]*)"', re.M)
CANCEL = re.compile(r'^      Button ' + VIEW + r'(?! hidden).* title="Cancel"', re.M)
TABS_COUNT = re.compile(r'^      Button \(280,4,36,36\).* title="(\d+)"', re.M)
NEW_TAB = re.compile(r'^    Button ' + VIEW + r'(?!.* hidden).* title="New Tab"', re.M)


def count_of(screen):
    match = TABS_COUNT.search(screen)
    return match.group(1) if match else None


def field_text(screen):
    match = FIELD.search(screen)
    return match.group(5) if match else None


def search_mode(session, address):
    site, page = address.rsplit("/", 1)
    session.run('tap "%s"' % browse.ADDRESS_FIELD)
    session.run("clear")
    session.run('type "%s/"' % site)
    screen = session.run("screen")
    table = SUGGESTIONS.search(screen)
    if not table or tuple(float(v) for v in table.group(1, 3)) != (0, SCREEN_WIDTH):
        raise Failure("no suggestion table full width under the bar:\n%s" % screen)
    if float(table.group(2)) != 64:
        raise Failure("the suggestion table is at y %s, not under the bar" % table.group(2))
    if not CANCEL.search(screen):
        raise Failure("\"Cancel\" does not show in search mode:\n%s" % screen)
    print("iphone-testnet: search mode shows the suggestions full width and \"Cancel\"")
    session.run('type "%s"' % page)
    session.run("return")
    loaded = re.compile(r"^ *WebView .* request=%s$" % re.escape(address), re.M)
    screen = browse.wait_for(session, lambda s: loaded.search(s) and field_text(s) == address,
                             "the tab did not load %s with its address in the field" % address,
                             browse.PAGE_LIMIT)
    print("iphone-testnet: %s loaded; the field shows its address" % address)
    return screen


def overview_and_tabs(session):
    session.run("tap 1")
    session.run("wait %g" % SETTLE, SETTLE)
    screen = session.run("screen")
    if not NEW_TAB.search(screen):
        raise Failure("overview does not show \"New Tab\":\n%s" % screen)
    session.run('tap "New Tab"')
    session.run("wait %g" % SETTLE, SETTLE)
    screen = session.run("screen")
    if count_of(screen) != "2":
        raise Failure("after \"New Tab\" the tab count is %r, not 2:\n%s" % (count_of(screen), screen))
    print("iphone-testnet: overview with \"New Tab\"; a second tab, the count reads 2")
    session.run("tap close_x")
    session.run("wait %g" % SETTLE, SETTLE)
    screen = session.run("screen")
    if count_of(screen) != "1":
        raise Failure("after close_x the tab count is %r, not 1:\n%s" % (count_of(screen), screen))
    offset = re.search(r"^    SGPageScrollView .* offset=\(([-\d.]+),", screen, re.M)
    if not offset or float(offset.group(1)) != 0:
        raise Failure("the page is not shown again after the new tab went:\n%s" % screen)
    print("iphone-testnet: close_x took the new tab; the page is shown, the count reads 1")


def bookmark(session, address):
    session.run(OVERVIEW_TABS_BUTTON)  # leaves overview
    session.run("wait %g" % SETTLE, SETTLE)
    session.run("tap List")
    session.run('sheet "Bookmark Current Page"')
    screen = session.run("screen")
    reported = [a for a in browse.alerts(screen) if a["title"] == "Add Bookmark"]
    if not reported or address not in reported[0]["message"] or \
            not reported[0]["message"].startswith("Added '"):
        raise Failure("no alert reports the bookmark of %s:\n%s" % (address, screen))
    print("iphone-testnet: the alert says %r" % reported[0]["message"])
    session.run("alert OK")


def overview_picture(session, work):
    session.run("tap 1")
    session.run("wait %g" % SETTLE, SETTLE)
    picture = os.path.join(work, "overview.png")
    _, answer = session.command("shot %s" % picture)
    if not answer.startswith("ok"):
        raise Failure("shot answered %r" % answer)
    width, height, rows = browse.png_pixels(picture)
    # Beside the shrunken page, below the overview's controls.
    pixel = rows[height // 2][4 * width // 320]
    if any(abs(a - b) > COLOUR_TOLERANCE for a, b in zip(pixel, OVERVIEW_COLOUR)):
        raise Failure("the overview's picture shows %r beside the page, not %r"
                      % (pixel, OVERVIEW_COLOUR))
    print("iphone-testnet: the overview's picture shows its background %r" % (pixel,))


def run(tavrin, bundle, network_dir, torrc_lines):
    browse.check_namespace()
    work, home, test_bundle = browse.fresh_home(network_dir, "iphone-testnet", bundle,
                                                torrc_lines)
    address = browse.write_site_page(network_dir)
    session = browse.app_session(tavrin, home, test_bundle, work, device="iphone")
    try:
        screen = session.run("screen")
        if "root: SGPageViewController" not in screen:
            raise Failure("the phone's pager is not the root screen:\n" + screen)
        screen = browse.bootstrap_to_home_page(session)
        if not PAGER_WEB_VIEW.search(screen):
            raise Failure("the pager's scroll view does not hold the home page:\n" + screen)
        print("iphone-testnet: the home page fills the first tab")
        search_mode(session, address)
        overview_and_tabs(session)
        bookmark(session, address)
        overview_picture(session, work)
        status = session.finish()
        if status != 0:
            raise Failure("quit ended the app with status %d" % status)
    finally:
        session.kill()
    browse.check_only_answers(session)


if __name__ == "__main__":
    browse.testnet_main("iphone-testnet", run, "iphone-testnet")
