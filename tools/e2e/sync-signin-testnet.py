#!/usr/bin/env python3
"""sync-signin-testnet.py - a person signs in to a sync account by hand, sees the synced tabs on
the new-tab page and the account in the sync settings, on the private Tor network.

Usage: tools/testnet/testnet.sh DIR -- sync-signin-testnet.py TAVRIN BUNDLE

Runs on a ready network of tools/testnet (TESTNET_DIR, TESTNET_TORRC in the environment), in a
network namespace whose only interface is loopback, with the console session of browse-testnet.py
on a fresh home, `TAVRIN --device ipad --home HOME --bundle TEST_BUNDLE --console`. The sync
storage fake (tools/fakes/sync_storage.py) serves plain http on 127.0.0.1 a version-5 account
with the tabs of two computers, a few bookmarks and some history; the app reaches it only through
its own tor and the network's exit.
  1. After 100 %, `present sync-signin`: the welcome screen ("TavrinBrowser", its "Cancel", the
     easy-setup and account-help buttons); `tap "Easy Setup"`: the pairing screen with its
     "Passcode" caption and its spinning indicator (or, when tor refused the channel's stream
     while the push still animated, the failure already); `wait` until the alert "Cannot Setup
     Sync" shows with "Try Again" and "Manual Setup" and the indicator stopped: the shipped
     pairing service is under ".invalid", and tor's log shows it refused the channel request,
     which no relay of the network carries out; `alert "Manual Setup"`.
  2. On "Enter your Sync account information": the account (in capitals, which the screen
     lowers), the password and the sync key, each field tapped, typed and ended with `return`;
     `tap #4104` switches the custom server on; the server field tapped, the fake's
     "http://127.0.0.1:PORT/" typed and returned; `tap "Sign In"`; `wait` until the sign-in
     presentation is gone, with no alert.
  3. `tap Plus`; `drag` the new-tab page to its second page: the synced tabs' table, now
     inside the screen, has one section per computer, headed by its name, with its tabs' titles
     as its rows (waiting, if need be, for the first sync to fill the store).
  4. `present sync-settings`: the account's name and the counts of the fake's tabs, bookmarks
     and history.
  5. `quit` ends the app with status 0.
Then: the fake logged every request with the account's Basic credentials (none refused, so each
went through on its first try), among them the node query, the key bundle and the three
collections; tor's log shows the app's own tor asked for the fake's port on its SOCKS port; the
preferences hold "showedFirstRunPage" and "useCustomServer" YES and the typed server; every TCP
and UDP socket of the app and its web engine was on loopback, connected to the test network or
to the app itself (browse-testnet.py's watch), so none went to the fake but through tor; the
home's keychain file holds neither the password nor the sync key (as typed, nor the key's
bytes, nor the Basic credentials), and nor does any other file of the home or the app's log;
the console's standard output holds its answers only.
Exits 0 when every step held, 1 with the reason otherwise; the transcript, the app's log and the
fake's request log are kept in DIR/sync-signin-testnet/.
"""

import base64
import json
import os
import plistlib
import re
import subprocess
import sys
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from tavrinconsole import (alerts, bundle_identifier, load_session_script,  # noqa: E402
                           quit_in_order, wait_for)

# The console session, start-up, readers and socket watch of browse-testnet.py; the screen
# readers of the sync settings' and the new-tab page's sessions.
browse = load_session_script("browse-testnet.py")
settings = load_session_script("sync-settings-testnet.py")
newtab = load_session_script("newtab-testnet.py")
Failure = browse.Failure

NAME = "sync-signin-testnet"
FAKE = os.path.join(HERE, "..", "fakes", "sync_storage.py")
# How long, in seconds of the app's run loop, a screen may take to show after the tap that opens
# it; the pairing's failure through tor; the sign-in and the first sync through tor.
SHOW_LIMIT = 5
PAIRING_LIMIT = 90
SIGN_IN_LIMIT = 90
SYNC_LIMIT = 90
# How long the fake may take to print its port, in seconds of wall time.
FAKE_START_LIMIT = 30

# The account as the person types it (the screen lowers the name), and as the fake holds it.
TYPED_ACCOUNT = "Tavrin-Reader"
ACCOUNT = TYPED_ACCOUNT.lower()
PASSWORD = "pass-Zq8w7e6r"
SYNC_KEY = "y4nkps6yxavi75xnuv9dsr472i"
SYNC_KEY_HEX = "c71aa7cbd8b82a8ff6eda55c39479fd2"
# The custom-server switch's tag on the manual screen.
SWITCH_TAG = 4104
# The iPad's screen in portrait.
SCREEN_WIDTH = 768
# What a secure field shows for each character.
MASK = "\u2022"

# The two computers and their open tabs.
CLIENTS = [
    ("client-workshop", "Workshop Desktop", [("Tide tables of the harbour", "https://tides.test/"),
                                            ("Knots for sailors", "https://knots.test/")]),
    ("client-kitchen", "Kitchen Laptop", [("Bread without yeast", "https://bread.test/")]),
]
BOOKMARKS = [("bm-maps", "Sea charts", "https://charts.test/"),
             ("bm-news", "Harbour news", "https://news.test/"),
             ("bm-wind", "Wind forecast", "https://wind.test/")]
HISTORY = [("hi-one", "Ferry times", "https://ferry.test/"),
           ("hi-two", "Lighthouse hours", "https://lighthouse.test/")]

WELCOME_BUTTONS = ("Easy Setup", "Account Help")
MANUAL_TITLE = "Enter your Sync account information"
PAIRING_ALERT = "Cannot Setup Sync"
# The captions of the manual screen's fields, top to bottom.
FIELD_CAPTIONS = ("Account", "Password", "Sync Key", "Server URL")
INDICATOR = re.compile(r"^\s*ActivityIndicatorView \(.*\banimating\b", re.M)
SWITCH_LINE = re.compile(r"^\s*Switch \(.*? #%d\b.*$" % SWITCH_TAG, re.M)


def scenario():
    """The fake's account: version 5, the two computers' tabs, the bookmarks and the history."""
    tabs = [{"id": cid, "clientName": name, "modified": 100.5,
             "tabs": [{"title": title, "urlHistory": [url], "lastUsed": 100}
                      for title, url in entries]}
            for cid, name, entries in CLIENTS]
    bookmarks = [{"id": bid, "type": "bookmark", "title": title, "bmkUri": url,
                  "parentid": "menu", "modified": 2.0e9, "sortindex": 10 - i}
                 for i, (bid, title, url) in enumerate(BOOKMARKS)]
    history = [{"id": hid, "histUri": url, "title": title, "modified": 300 + i,
                "sortindex": 20 - i}
               for i, (hid, title, url) in enumerate(HISTORY)]
    return {"name": NAME, "user": ACCOUNT, "password": PASSWORD, "syncKeyHex": SYNC_KEY_HEX,
            "storageVersion": 5,
            "collections": {"tabs": tabs, "bookmarks": bookmarks, "history": history}}


class StorageFake:
    """sync_storage.py on plain http on 127.0.0.1, its requests logged to a file; it ends when
    its standard input closes."""

    def __init__(self, work):
        self.log_path = os.path.join(work, "fake-requests.jsonl")
        scenario_path = os.path.join(work, "fake-scenario.json")
        with open(scenario_path, "w", encoding="utf-8") as f:
            json.dump(scenario(), f)
        self.process = subprocess.Popen(
            [sys.executable, FAKE, "--log", self.log_path, "--scenario-file", scenario_path],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.port = None
        started = threading.Event()

        def read():
            for line in self.process.stdout:  # the port, then one line per request
                if self.port is None:
                    self.port = int(line.strip())
                    started.set()
            started.set()

        threading.Thread(target=read, daemon=True).start()
        if not started.wait(FAKE_START_LIMIT) or self.port is None:
            self.stop()
            raise Failure("the sync storage fake did not start")

    def base(self):
        return "http://127.0.0.1:%d/" % self.port

    def requests(self):
        if not os.path.exists(self.log_path):
            return []
        with open(self.log_path, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.strip()]

    def stop(self):
        if self.process.poll() is None:
            self.process.stdin.close()
            try:
                self.process.wait(timeout=FAKE_START_LIMIT)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def view_with_text(screen, text, kind=None):
    """The first view of the window (newtab-testnet's reader) reading `text`, or None."""
    for view in newtab.window_views(screen):
        if view["text"] == text and (kind is None or view["class"] == kind):
            return view
    return None


def button_titles(screen):
    return re.findall(r'^\s*Button \(.*?title="([^"]*)"', screen, re.M)


def welcome_up(screen):
    buttons = settings.bar(screen, "TavrinBrowser")
    return (settings.presented(screen) == ["SGNavViewController"] and buttons is not None
            and "Cancel" in buttons and all(b in button_titles(screen) for b in WELCOME_BUTTONS))


def pairing_service(bundle):
    """The pairing service's base URL that the bundle ships."""
    with open(os.path.join(bundle, "Info.plist"), "rb") as f:
        return plistlib.load(f)["PairingServiceURL"]


def pairing_alert(screen):
    found = [a for a in alerts(screen) if a["title"] == PAIRING_ALERT]
    return found[-1] if found else None


def open_pairing(session, bundle):
    """Step 1: the welcome screen, the pairing screen, its failure through tor, manual setup."""
    session.run("present sync-signin")
    wait_for(session, welcome_up, "`present sync-signin` showed no welcome screen with %s"
             % " and ".join(WELCOME_BUTTONS), SHOW_LIMIT)
    print("%s: the welcome screen shows %s" % (NAME, ", ".join(WELCOME_BUTTONS)))
    session.run('tap "Easy Setup"')
    screen = session.run("screen")
    # Tor may refuse the channel's stream while the push still animates, within the tap: then
    # the alert is up already and the indicator stopped.
    spinning = INDICATOR.search(screen) is not None
    if 'text="Passcode"' not in screen or not (spinning or pairing_alert(screen)):
        raise Failure("`tap \"Easy Setup\"` showed no pairing screen with its indicator:\n"
                      + screen)
    print("%s: the pairing screen shows its caption and %s" % (NAME, (
        "its spinning indicator" if spinning else "already the failure")))
    screen = wait_for(session, pairing_alert, "no %r alert" % PAIRING_ALERT, PAIRING_LIMIT)
    alert = pairing_alert(screen)
    if "Manual Setup" not in alert["buttons"] or "Try Again" not in alert["buttons"]:
        raise Failure("the %r alert offers %r" % (PAIRING_ALERT, alert["buttons"]))
    if INDICATOR.search(screen):
        raise Failure("the indicator still spins under the %r alert" % PAIRING_ALERT)
    # The channel's request went to the app's own tor, which no relay would carry out to it.
    channel = pairing_service(bundle) + "new_channel"
    log = session.log_text()
    if settings.TOR_REFUSED_EXIT not in log or channel not in log:
        raise Failure("the logs do not show tor refusing the request for %s" % channel)
    print("%s: tor refused %s; the alert %r (%s)"
          % (NAME, channel, alert["message"], ", ".join(alert["buttons"])))
    session.run('alert "Manual Setup"')
    wait_for(session, lambda s: settings.bar(s, MANUAL_TITLE) is not None and not alerts(s),
             "\"Manual Setup\" showed no %r screen" % MANUAL_TITLE, SHOW_LIMIT)


def field_centres(screen):
    """The manual screen's text fields by their captions: the centre of the field that follows
    each caption, in window points."""
    views = newtab.window_views(screen)
    fields = sorted((v for v in views if v["class"] == "TextField"), key=lambda v: v["frame"][1])
    centres = {}
    for caption in FIELD_CAPTIONS:
        label = next((v for v in views if v["class"] == "Label" and v["text"] == caption), None)
        if label is None:
            raise Failure("the manual screen has no caption %r:\n%s" % (caption, screen))
        below = [f for f in fields if f["frame"][1] >= label["frame"][1]]
        if not below:
            raise Failure("no field below the caption %r:\n%s" % (caption, screen))
        x, y, w, h = below[0]["frame"]
        centres[caption] = (x + w / 2, y + h / 2)
    return centres


def fill_field(session, centre, text, shown):
    """Taps the field at `centre`, types `text` and returns; the console's answer and the
    screen both show `shown` in the field (a secure field never answers its secret)."""
    session.run("tap %g,%g" % centre)
    _, typed = session.command('type "%s"' % text)
    if typed != 'ok "%s"' % shown:
        raise Failure("typing %r answered %r" % (text, typed))
    session.run("return")
    screen = session.run("screen")
    if not re.search(r'^\s*TextField \(.*? text="%s"' % re.escape(shown), screen, re.M):
        raise Failure("after typing %r no field shows %r:\n%s" % (text, shown, screen))


def sign_in(session, fake):
    """Step 2: the form filled, the custom server switched on and given, the sign-in tapped;
    the presentation goes once the account is signed in."""
    screen = session.run("screen")
    centres = field_centres(screen)
    fill_field(session, centres["Account"], TYPED_ACCOUNT, TYPED_ACCOUNT)
    # The password field masks what it shows.
    fill_field(session, centres["Password"], PASSWORD, MASK * len(PASSWORD))
    fill_field(session, centres["Sync Key"], SYNC_KEY, SYNC_KEY)
    session.run("tap #%d" % SWITCH_TAG)
    switch = SWITCH_LINE.search(session.run("screen"))
    if switch is None or " on" not in switch.group(0):
        raise Failure("`tap #%d` did not switch the custom server on: %r"
                      % (SWITCH_TAG, switch.group(0) if switch else None))
    fill_field(session, centres["Server URL"], fake.base(), fake.base())
    print("%s: the form holds %s, the password, the sync key and %s, the custom server on"
          % (NAME, TYPED_ACCOUNT, fake.base()))
    session.run('tap "Sign In"')
    screen = wait_for(session, lambda s: not settings.presented(s) or alerts(s),
                      "the sign-in presentation stayed", SIGN_IN_LIMIT)
    if alerts(screen):
        raise Failure("the sign-in ended in an alert:\n" + screen)
    print("%s: signed in; the sign-in presentation is gone" % NAME)


TABLE_LINE = re.compile(r"^(\s*)TableView \(([-\d.]+),([-\d.]+),([-\d.]+),([-\d.]+)\)")
ROW_LINE = re.compile(r'^(\s*)(TableViewCell|Label) \([-\d.]+,([-\d.]+),.*? text="([^"]*)"')


def synced_sections(screen):
    """The synced tabs' table as the screen shows it: its window frame and its sections, top to
    bottom, as (header, [titles of its cells]); None when no table is on the screen."""
    lines = screen.splitlines()
    tables = [v for v in newtab.window_views(screen) if v["class"] == "TableView"]
    for i, line in enumerate(lines):
        match = TABLE_LINE.match(line)
        if not match:
            continue
        indent = len(match.group(1))
        rows = []  # (top, kind, text) of the table's own children: headers and cells
        for child in lines[i + 1:]:
            depth = len(child) - len(child.lstrip())
            if depth <= indent:
                break
            row = ROW_LINE.match(child)
            if row and depth == indent + 2:
                rows.append((float(row.group(3)), row.group(2), row.group(4)))
        sections = []
        for _, kind, text in sorted(rows):
            if kind == "Label":
                sections.append((text, []))
            elif sections:
                sections[-1][1].append(text)
        return tables[0]["frame"], sections
    return None


def synced_shown(screen):
    """The table lies in the window, its sections headed by the computers' names, each with its
    tabs' titles."""
    found = synced_sections(screen)
    if found is None:
        return False
    (x, _, w, _), sections = found
    wanted = {name: sorted(title for title, _ in tabs) for _, name, tabs in CLIENTS}
    shown = {header: sorted(titles) for header, titles in sections}
    return x >= 0 and x + w <= SCREEN_WIDTH and shown == wanted and len(sections) == len(wanted)


def show_synced_tabs(session):
    """Step 3: a new tab, its page dragged to the second page: the synced tabs."""
    session.run("tap Plus")
    screen = session.run("screen")
    if not browse.strip_state(screen).endswith("[Untitled]"):
        raise Failure("after tap Plus the strip is %r" % browse.strip_state(screen))
    views = newtab.window_views(screen)
    scrolls = [v for v in views if v["class"] == "ScrollView" and v["frame"][2] >= 700]
    if not scrolls:
        raise Failure("no page-wide scroll view on the new-tab page:\n" + screen)
    x, y, w, h = scrolls[-1]["frame"]
    start = (x + w - 60, y + h / 2)
    session.run("drag %g,%g %g,%g" % (start + (start[0] - 400, start[1])))
    screen = wait_for(session, synced_shown, "the new-tab page's second page shows not every "
                      "computer and tab of the account", SYNC_LIMIT)
    print("%s: the new-tab page's second page shows %s" % (NAME, "; ".join(
        "%s: %s" % (name, ", ".join(t for t, _ in tabs)) for _, name, tabs in CLIENTS)))
    return screen


def check_settings(session):
    """Step 4: the sync settings show the account and the fake's counts."""
    session.run("present sync-settings")
    wanted = {"Account": ACCOUNT, "Tabs": "%d" % sum(len(t) for _, _, t in CLIENTS),
              "Bookmarks": "%d" % len(BOOKMARKS), "History": "%d" % len(HISTORY)}
    screen = wait_for(session, lambda s: settings.settings_values(s) == wanted,
                      "the sync settings do not show %r" % wanted, SHOW_LIMIT)
    print("%s: the sync settings show %s" % (NAME, ", ".join(
        "%s %s" % (k, v) for k, v in settings.settings_values(screen).items())))


def check_requests(fake):
    """Every request carried the account's Basic credentials, and the sign-in and the sync
    asked for what they need."""
    requests = fake.requests()
    expected = "Basic " + base64.b64encode(("%s:%s" % (ACCOUNT, PASSWORD)).encode()).decode()
    paths = []
    for request in requests:
        headers = {k.lower(): v for k, v in request["headers"]}
        if headers.get("authorization") != expected:
            raise Failure("the fake got %s %s with the credentials %r, not the account's"
                          % (request["method"], request["path"], headers.get("authorization")))
        paths.append(request["path"])
    storage = "/1.0/%s/storage/" % ACCOUNT
    for path in ["/user/1.0/%s/node/weave" % ACCOUNT, storage + "meta/global",
                 storage + "crypto/keys", storage + "tabs", storage + "bookmarks",
                 storage + "history"]:
        if path not in paths:
            raise Failure("the fake was never asked for %s; it got %r" % (path, paths))
    print("%s: the fake got %d requests, each with the account's credentials" % (NAME,
                                                                                 len(requests)))


def check_through_tor(session, fake):
    """The app's own tor was asked for the fake's address on its SOCKS port (tor warns that it
    was given a bare IP address, naming the port)."""
    asked = "(using socks5 to port %d)" % fake.port
    if asked not in session.log_text():
        raise Failure("tor's log never shows a SOCKS request for the fake's port: %r" % asked)
    print("%s: the app's tor was asked for 127.0.0.1:%d on its SOCKS port" % (NAME, fake.port))


def check_signed_in_defaults(home, bundle, fake):
    """The preferences of the signed-in home: the account set up, on the typed custom server."""
    path = os.path.join(home, "Library", "Preferences", bundle_identifier(bundle) + ".plist")
    with open(path, "rb") as f:
        defaults = plistlib.load(f)
    found = {key: defaults.get(key)
             for key in ("showedFirstRunPage", "useCustomServer", "customServerURL")}
    wanted = {"showedFirstRunPage": True, "useCustomServer": True,
              "customServerURL": fake.base()}
    if found != wanted:
        raise Failure("the preferences hold %r, not %r" % (found, wanted))
    print("%s: the preferences hold %r" % (NAME, found))


def secrets():
    """The account's secrets as bytes: the password and the sync key as typed, the key's bytes,
    and the Basic credentials made of the password."""
    return {"the password": PASSWORD.encode(), "the sync key": SYNC_KEY.encode(),
            "the sync key's bytes": bytes.fromhex(SYNC_KEY_HEX),
            "the Basic credentials": base64.b64encode(("%s:%s" % (ACCOUNT, PASSWORD)).encode())}


def check_no_secrets(session, home):
    """The home's keychain file, and every other file of the home and the app's log, hold none
    of the account's secrets."""
    keychains = []
    files = []
    for root, _, names in os.walk(home):
        files += [os.path.join(root, name) for name in names]
        keychains += [os.path.join(root, name) for name in names if name == "keychain"]
    if len(keychains) != 1:
        raise Failure("not one keychain file in the home: %r" % keychains)
    for path in files:
        if os.path.islink(path) or not os.path.isfile(path):
            continue
        with open(path, "rb") as f:
            data = f.read()
        for what, value in secrets().items():
            if value in data:
                raise Failure("%s holds %s in the clear" % (path, what))
    log = session.log_text().encode("utf-8", "replace")
    for what, value in secrets().items():
        if value in log:
            raise Failure("the app's log holds %s" % what)
    print("%s: neither the keychain file (%d bytes) nor the %d other files of the home nor the "
          "app's log hold the password or the sync key"
          % (NAME, os.path.getsize(keychains[0]), len(files) - 1))


def run(tavrin, bundle, network_dir, torrc_lines):
    browse.check_namespace()
    work, home, test_bundle = browse.fresh_home(network_dir, NAME, bundle, torrc_lines)
    fake = StorageFake(work)
    try:
        session = browse.app_session(tavrin, home, test_bundle, work)
        watch = browse.SocketWatch(session.process.pid, network_dir)
        try:
            browse.bootstrap_to_home_page(session)
            open_pairing(session, test_bundle)
            sign_in(session, fake)
            show_synced_tabs(session)
            check_settings(session)
            quit_in_order(session)
            watch.stop()
        finally:
            watch.stop()
            session.kill()
    finally:
        fake.stop()
    watch.check()
    browse.check_only_answers(session)
    check_requests(fake)
    check_through_tor(session, fake)
    check_signed_in_defaults(home, test_bundle, fake)
    check_no_secrets(session, home)


if __name__ == "__main__":
    browse.testnet_main(NAME, run, NAME)
