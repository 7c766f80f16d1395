#!/usr/bin/env python3
"""toolbar-testnet.py - the iPad toolbar's address suggestions, bookmarks and option menu, on the
private Tor network.

Usage: tools/testnet/testnet.sh DIR -- toolbar-testnet.py TAVRIN BUNDLE

Runs on a ready network of tools/testnet (TESTNET_DIR, TESTNET_TORRC in the environment), with
the console session of browse-testnet.py, on a fresh home. The site is a small server of this
script on 127.0.0.1, reached through the network's exit like any other: its page has a known
title and sets a cookie that lasts an hour.
  - `TAVRIN --device ipad --home HOME --bundle TEST_BUNDLE --console`; the first run's alert
    answered, `wait` until "Connecting..." is gone and the home page is in the first tab;
  - `tap` the address field, `clear`, `type` the first characters of the site's address: the
    suggestion popover shows; go on typing, `return`: the page loads and its title shows in its
    tab;
  - `tap List`, `sheet "Bookmark Current Page"`: the alert reads "Added '<title>' <address> to
    bookmarks.", `alert OK`; `tap Bookmarks`: the popover lists the bookmark; `outside`;
  - `tap` the address field, `type` a word of the page's title: the popover lists the visited
    page under "History"; `select` it: it loads;
  - `tap List`, `sheet "Browser Settings"`: the settings table shows; `select "Opt Out Of
    Tracking"`: the alert "Do not track enabled", `alert OK`, `tap Done`;
  - `tap List`, `sheet "New Identity"`: the "HUP Issued" alert with its text (no word of
    history), the app's log shows the SIGNAL NEWNYM request, and the cookie store, which held the
    site's cookie, is empty;
  - `quit` ends the app with status 0.
Exits 0 when every step held, 1 with the reason otherwise; the transcripts and logs are kept in
DIR/toolbar-testnet/.
"""

import http.server
import os
import re
import sqlite3
import sys
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from tavrinconsole import alerts, load_session_script, page_loaded, quit_in_order  # noqa: E402

# The console session, start-up and readers of browse-testnet.py.
browse = load_session_script("browse-testnet.py")
Failure = browse.Failure

PAGE = "toolbar.html"
TITLE = "Toolbar visit through the private network"
# The word of the title typed to find the page among the suggestions.
TITLE_WORD = "Toolbar"
COOKIE = "tavrin_e2e=visited; Max-Age=3600; Path=/"
NEW_IDENTITY_MESSAGE = (
    "Requesting a new IP address from Tor. Cache and cookies cleared.\n\nDue to an iOS "
    "limitation, visisted links still get the ':visited' CSS highlight state. Close current "
    "open tab(s) and open a new tab(s)")
# How long an alert or a screen takes to show after the choice that opens it, in seconds of the
# app's run loop.
SHOW_LIMIT = 5
SUGGESTIONS = re.compile(r"^popover SGSearchViewController ", re.M)
LIST_POPOVER = re.compile(r"^popover NavigationController ", re.M)


class SitePage(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        if self.path != "/" + PAGE:
            self.send_error(404)
            return
        body = ("<!DOCTYPE html>\n<html><head><title>%s</title></head>\n"
                "<body><p>The toolbar's page.</p></body></html>\n" % TITLE).encode("utf-8")
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Set-Cookie", COOKIE)
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def start_site():
    """The site's server on a free port of 127.0.0.1; answers it and the page's address."""
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), SitePage)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, "http://127.0.0.1:%d/%s" % (server.server_address[1], PAGE)


def cookie_rows(home):
    """The rows of every table of the home's cookie store (0 when it is gone)."""
    path = os.path.join(home, "Library", "Cookies", "Cookies.sqlite")
    if not os.path.exists(path):
        return 0
    connection = sqlite3.connect("file:%s?mode=ro" % os.path.abspath(path), uri=True)
    try:
        tables = [row[0] for row in connection.execute(
            "SELECT name FROM sqlite_master WHERE type = 'table'")]
        return sum(connection.execute('SELECT COUNT(*) FROM "%s"' % table).fetchone()[0]
                   for table in tables)
    finally:
        connection.close()


def alert_titled(title):
    return lambda screen: any(a["title"] == title for a in alerts(screen))


def the_alert(screen, title):
    return next(a for a in alerts(screen) if a["title"] == title)


def loaded_titled(address):
    loaded = page_loaded(address)
    return lambda s: loaded.search(s) and browse.header_title(s) == TITLE


def shot(session, work, name):
    """A picture of the screen, kept with the transcripts."""
    session.run("shot %s" % os.path.join(work, name + ".png"))


def type_address(session, work, address):
    """The field tapped and cleared, the first characters typed: the suggestions show; the rest
    typed and returned: the page loads, titled in its tab."""
    session.run('tap "%s"' % browse.ADDRESS_FIELD)
    session.run("clear")
    first, rest = address[:8], address[8:]
    session.run('type "%s"' % first)
    screen = session.run("screen")
    if not SUGGESTIONS.search(screen):
        raise Failure("typing %r showed no suggestions:\n%s" % (first, screen))
    print("toolbar-testnet: typing %r shows the suggestion popover" % first)
    shot(session, work, "suggestions")
    session.run('type "%s"' % rest)
    session.run("return")
    browse.wait_for(session, loaded_titled(address),
                    "the page %s did not load titled %r" % (address, TITLE), browse.PAGE_LIMIT)
    print("toolbar-testnet: %s loaded, its tab titled %r" % (address, TITLE))


def bookmark_page(session, work, address):
    session.run("tap List")
    session.run('sheet "Bookmark Current Page"')
    screen = browse.wait_for(session, alert_titled("Add Bookmark"), "no bookmark alert",
                             SHOW_LIMIT)
    expected = "Added '%s' %s to bookmarks." % (TITLE, address)
    if the_alert(screen, "Add Bookmark")["message"] != expected:
        raise Failure("the bookmark alert reads %r, not %r"
                      % (the_alert(screen, "Add Bookmark")["message"], expected))
    session.run("alert OK")
    session.run("tap Bookmarks")
    screen = session.run("screen")
    if not LIST_POPOVER.search(screen) or ('text="%s"' % TITLE) not in screen:
        raise Failure("the bookmarks popover does not list %r:\n%s" % (TITLE, screen))
    shot(session, work, "bookmarks")
    session.run("outside")
    print("toolbar-testnet: the page was bookmarked and the bookmarks popover lists it")


def pick_from_history(session, address):
    session.run('tap "%s"' % browse.ADDRESS_FIELD)
    session.run('type "%s"' % TITLE_WORD)
    screen = browse.wait_for(
        session, lambda s: SUGGESTIONS.search(s) and ('text="%s"' % TITLE) in s
        and 'text="History"' in s,
        "the suggestions do not list %r under \"History\"" % TITLE, SHOW_LIMIT)
    session.run('select "%s"' % TITLE)
    browse.wait_for(session, loaded_titled(address),
                    "the picked suggestion did not load %s" % address, browse.PAGE_LIMIT)
    print("toolbar-testnet: %r found under \"History\" and picked: it loaded" % TITLE_WORD)


def do_not_track(session):
    session.run("tap List")
    session.run('sheet "Browser Settings"')
    browse.wait_for(session, lambda s: 'NavigationBar' in s and 'title="Settings"' in s
                    and 'text="DNT (Do Not Track) Header"' in s,
                    "the settings table did not show", SHOW_LIMIT)
    session.run('select "Opt Out Of Tracking"')
    browse.wait_for(session, alert_titled("Do not track enabled"),
                    "no \"Do not track enabled\" alert", SHOW_LIMIT)
    session.run("alert OK")
    session.run("tap Done")
    print("toolbar-testnet: the settings screen turned Do Not Track on")


def new_identity(session, home):
    if cookie_rows(home) == 0:
        raise Failure("the site's cookie is not in the cookie store before New Identity")
    session.run("tap List")
    session.run('sheet "New Identity"')
    screen = browse.wait_for(session, alert_titled("HUP Issued"), "no \"HUP Issued\" alert",
                             SHOW_LIMIT)
    message = the_alert(screen, "HUP Issued")["message"]
    if message != NEW_IDENTITY_MESSAGE:
        raise Failure("the New Identity alert reads %r" % message)
    session.run("alert OK")
    session.run("wait 1", 1)
    log = session.log_text()
    if "[tor] Requesting new identity (SIGNAL NEWNYM)" not in log:
        raise Failure("the app's log does not show the SIGNAL NEWNYM request")
    if "orconn-status: NOT OK" in log.split("SIGNAL NEWNYM", 1)[1]:
        raise Failure("tor did not answer the NEWNYM with 250 OK")
    rows = cookie_rows(home)
    if rows:
        raise Failure("the cookie store still holds %d rows after New Identity" % rows)
    print("toolbar-testnet: New Identity sent SIGNAL NEWNYM, showed its alert and emptied the "
          "cookie store")


def run(tavrin, bundle, network_dir, torrc_lines):
    browse.check_namespace()
    work, home, test_bundle = browse.fresh_home(network_dir, "toolbar-testnet", bundle,
                                                torrc_lines)
    server, address = start_site()
    session = browse.app_session(tavrin, home, test_bundle, work)
    try:
        browse.bootstrap_to_home_page(session)
        type_address(session, work, address)
        bookmark_page(session, work, address)
        pick_from_history(session, address)
        do_not_track(session)
        new_identity(session, home)
        quit_in_order(session)
    finally:
        session.kill()
        server.shutdown()
    browse.check_only_answers(session)


if __name__ == "__main__":
    browse.testnet_main("toolbar-testnet", run, "toolbar-testnet")
