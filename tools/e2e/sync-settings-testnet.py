#!/usr/bin/env python3
"""sync-settings-testnet.py - a person opens the sync settings, signs out, and asks for account
help, on the private Tor network.

Usage: tools/testnet/testnet.sh DIR -- sync-settings-testnet.py TAVRIN BUNDLE

Runs on a ready network of tools/testnet (TESTNET_DIR, TESTNET_TORRC in the environment), in a
network namespace whose only interface is loopback, with the console session of browse-testnet.py
on a fresh home, `TAVRIN --device ipad --home HOME --bundle TEST_BUNDLE --console` (the build's
BUNDLE with the network's client lines in its torrc):
  - the first run's alert answered, `wait` until "Connecting..." is gone (tor at 100 %) and the
    home page is in the first tab;
  - `present sync-settings`: the screen titled "Settings" with its "Sign Out" button, no account,
    and the store's counts: "0" tabs, "0" bookmarks, and as many history entries as the home's
    store holds (the home page's visit);
  - `tap "Sign Out"`: the sign-out screen with its button; `tap "Sign Out Now"`: the busy overlay
    covers the window while the sign-out waits for the sync worker; with no sync to wait for
    that can be over before the next `screen`, so the overlay is looked for but not required;
    then the settings are gone, no overlay is left, and the sign-in screen that `login` presents
    is up ("TavrinBrowser" with its "Cancel"); the history store is empty, and the home's
    preferences hold "needsFullReset" YES, so the full reset runs at the next return;
  - `tap Cancel` closes the sign-in screen; `present account-help`, `tap` the e-mail field,
    `type me@example.org`, `tap Send`: the form goes out through Tor to the shipped "Email
    Submit" address (https, under ".invalid"), which no relay of the network carries out (tor's
    log says so); meanwhile every `screen` is answered, and then the alert "Problem" shows with
    the status "(0)" and the field has given up the keyboard; `alert OK` takes it away;
  - `background`, `foreground`: the return runs the full reset, and "needsFullReset" is gone
    from the preferences;
  - all along, every TCP and UDP socket of the app is on loopback, connected to the test network
    or to the app itself (browse-testnet.py's watch);
  - `quit` ends the app with status 0; the console's standard output holds its answers only.
Exits 0 when every step held, 1 with the reason otherwise; the transcript and the app's log are
kept in DIR/sync-settings-testnet/.
"""

import os
import pathlib
import plistlib
import re
import sqlite3
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from tavrinconsole import (alerts, bundle_identifier, load_session_script,  # noqa: E402
                           quit_in_order, wait_for)

# The console session, start-up, readers and socket watch of browse-testnet.py.
browse = load_session_script("browse-testnet.py")
Failure = browse.Failure

NAME = "sync-settings-testnet"
# How long, in seconds of the app's run loop, a screen may take to show after the tap that opens
# it, and the account help's answer to come through Tor.
SHOW_LIMIT = 5
ANSWER_LIMIT = 60
STEP = 0.5
EMAIL = "me@example.org"

NAVIGATION_BAR = re.compile(r'^(\s*)NavigationBar \(.*?\) title="([^"]*)"$', re.M)
BUSY_OVERLAY = re.compile(r"^\s*BusyOverlay\b", re.M)
PRESENTED = re.compile(r"^presented: (\S+)", re.M)
LABEL_TEXT = re.compile(r'^\s*Label \(.*?\) .*?text="(.*)"$')
EMAIL_FIELD = re.compile(r'^\s*TextField \(.*?\) .*?placeholder="Email address".*$', re.M)
# Tor's log line when it refuses a stream that no relay of the network may carry out: the form's
# request reached tor's SOCKS port.
TOR_REFUSED_EXIT = "No Tor server allows exit to"


def bar(screen, title):
    """The navigation bar titled `title` and the titles of its bar buttons, or None."""
    lines = screen.splitlines()
    for i, line in enumerate(lines):
        match = NAVIGATION_BAR.match(line)
        if not match or match.group(2) != title:
            continue
        indent = len(match.group(1))
        buttons = []
        for child in lines[i + 1:]:
            if len(child) - len(child.lstrip()) <= indent:
                break
            button = re.match(r'^\s*BarButton \(.*?\) .*?title="([^"]*)"', child)
            if button:
                buttons.append(button.group(1))
        return buttons
    return None


def presented(screen):
    """The class names of the presented chain, the root's first presented first."""
    return PRESENTED.findall(screen)


def settings_values(screen):
    """The settings' values by their captions: the label that follows each of "Account", "Tabs",
    "Bookmarks" and "History"."""
    texts = [m.group(1) for m in map(LABEL_TEXT.match, screen.splitlines()) if m]
    values = {}
    for caption in ("Account", "Tabs", "Bookmarks", "History"):
        if caption in texts and texts.index(caption) + 1 < len(texts):
            values[caption] = texts[texts.index(caption) + 1]
    return values


def store_count(home, table):
    """The rows of `table` in the home's history store, read while the app runs."""
    path = os.path.join(home, "Library", "Caches", "ffhomeDB.sq3")
    if not os.path.exists(path):
        return 0
    connection = sqlite3.connect("%s?mode=ro" % pathlib.Path(os.path.abspath(path)).as_uri(),
                                 uri=True)
    try:
        return connection.execute("SELECT COUNT(*) FROM %s" % table).fetchone()[0]
    finally:
        connection.close()


def open_settings(session, home):
    """`present sync-settings`: the settings with the sign-out button and the store's counts."""
    session.run("present sync-settings")
    screen = wait_for(session, lambda s: bar(s, "Settings") is not None,
                      "`present sync-settings` showed no \"Settings\" screen", SHOW_LIMIT)
    if "Sign Out" not in bar(screen, "Settings"):
        raise Failure("the settings have no \"Sign Out\" button:\n" + screen)
    values = settings_values(screen)
    wanted = {"Account": "", "Tabs": "0", "Bookmarks": "0",
              "History": "%d" % store_count(home, "history")}
    if values != wanted:
        raise Failure("the settings show %r, not %r (no account, the store's counts):\n%s"
                      % (values, wanted, screen))
    print("%s: the sync settings show no account and the counts %s"
          % (NAME, ", ".join("%s %s" % (k, values[k]) for k in ("Tabs", "Bookmarks", "History"))))


def sign_in_screen_up(screen):
    """The sign-in screen of `login`, alone over the container: its navigation controller
    presented, the bar "TavrinBrowser" with its "Cancel", no busy overlay and no settings."""
    chain = presented(screen)
    buttons = bar(screen, "TavrinBrowser")
    return (chain == ["SGNavViewController"] and buttons is not None and "Cancel" in buttons
            and not BUSY_OVERLAY.search(screen) and bar(screen, "Settings") is None)


def full_reset_request(home, bundle):
    """What the home's preferences hold under "needsFullReset" (None when nothing)."""
    path = os.path.join(home, "Library", "Preferences", bundle_identifier(bundle) + ".plist")
    with open(path, "rb") as f:
        return plistlib.load(f).get("needsFullReset")


def check_signed_out(home, bundle):
    """The sign-out emptied the history store and left the full reset asked for."""
    if full_reset_request(home, bundle) is not True:
        raise Failure("after the sign-out the preferences hold needsFullReset %r, not YES"
                      % full_reset_request(home, bundle))
    left = store_count(home, "history")
    if left:
        raise Failure("after the sign-out the history store still holds %d rows" % left)


def run_full_reset(session, home, bundle):
    """`background`, `foreground`: the return runs the full reset that the sign-out asked for,
    which then is asked for no more."""
    session.run("background")
    session.run("foreground")
    if full_reset_request(home, bundle) is not None:
        raise Failure("after the return the preferences still hold needsFullReset %r"
                      % full_reset_request(home, bundle))
    print("%s: the return ran the full reset the sign-out asked for" % NAME)


def sign_out(session, home, bundle):
    """`tap "Sign Out"`, then the logout button: the overlay while the sign-out waits, then the
    sign-in screen, and the full reset pending."""
    session.run('tap "Sign Out"')
    screen = wait_for(session, lambda s: bar(s, "TavrinBrowser") is not None
                      and 'title="Sign Out Now"' in s,
                      "`tap \"Sign Out\"` showed no sign-out screen", SHOW_LIMIT)
    session.run('tap "Sign Out Now"')
    screen = session.run("screen")
    overlay_seen = bool(BUSY_OVERLAY.search(screen))
    screen = wait_for(session, sign_in_screen_up,
                      "the sign-out did not end in the sign-in screen with no overlay left",
                      SHOW_LIMIT)
    check_signed_out(home, bundle)
    print("%s: signed out (%s); the sign-in screen is up, the store empty, the full reset "
          "pending"
          % (NAME, "the busy overlay seen while it waited" if overlay_seen
             else "over within the tap"))
    session.run("tap Cancel")
    wait_for(session, lambda s: not presented(s),
             "the sign-in screen's Cancel did not close it", SHOW_LIMIT)


def email_field(screen):
    """The view tree's line of the account help's e-mail field, or None."""
    match = EMAIL_FIELD.search(screen)
    return match.group(0) if match else None


def problem_alert(screen):
    found = [a for a in alerts(screen) if a["title"] == "Problem"]
    return found[0] if found else None


def ask_account_help(session):
    """`present account-help`, the address typed and sent: the console answers while the form
    is under way, then the alert "Problem" with the status 0, taken away with OK."""
    session.run("present account-help")
    wait_for(session, lambda s: email_field(s) is not None and 'title="Send"' in s,
             "`present account-help` showed no e-mail field and send button", SHOW_LIMIT)
    session.run('tap "Email address"')
    _, typed = session.command("type %s" % EMAIL)
    if typed != 'ok "%s"' % EMAIL:
        raise Failure("typing the address answered %r" % typed)
    session.run("tap Send")
    answered, waited = 0, 0
    screen = session.run("screen")
    while problem_alert(screen) is None:
        if waited >= ANSWER_LIMIT:
            raise Failure("no \"Problem\" alert within %g s of the send:\n%s"
                          % (ANSWER_LIMIT, screen))
        answered += 1
        session.run("wait %g" % STEP, STEP)
        waited += STEP
        screen = session.run("screen")
    alert = problem_alert(screen)
    if "(0)" not in alert["message"]:
        raise Failure("the \"Problem\" alert does not give the status 0: %r" % alert["message"])
    field = email_field(screen)
    if field is None or 'text="%s"' % EMAIL not in field or field.endswith(" editing"):
        raise Failure("after the answer the field is %r, not holding the address without the "
                      "keyboard" % field)
    if TOR_REFUSED_EXIT not in session.log_text():
        raise Failure("tor's log does not show the form's request (%r)" % TOR_REFUSED_EXIT)
    print("%s: the send answered %r after %g s, %d screens answered while it was under way"
          % (NAME, alert["message"], waited, answered))
    session.run("alert OK")
    screen = session.run("screen")
    if alerts(screen):
        raise Failure("an alert stayed after OK:\n" + screen)


def run(tavrin, bundle, network_dir, torrc_lines):
    browse.check_namespace()
    work, home, test_bundle = browse.fresh_home(network_dir, NAME, bundle, torrc_lines)
    session = browse.app_session(tavrin, home, test_bundle, work)
    watch = browse.SocketWatch(session.process.pid, network_dir)
    try:
        browse.bootstrap_to_home_page(session)
        open_settings(session, home)
        sign_out(session, home, test_bundle)
        ask_account_help(session)
        run_full_reset(session, home, test_bundle)
        quit_in_order(session)
        watch.stop()
    finally:
        watch.stop()
        session.kill()
    watch.check()
    browse.check_only_answers(session)


if __name__ == "__main__":
    browse.testnet_main(NAME, run, NAME)
