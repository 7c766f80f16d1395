#!/usr/bin/env python3
"""downloads-testnet.py - a person on the tablet downloads a file, pauses it in the downloads
list, quits, and resumes it in a second run of the app, on the private Tor network.

Usage: tools/testnet/testnet.sh DIR -- downloads-testnet.py TAVRIN BUNDLE

Runs on a ready network of tools/testnet (TESTNET_DIR, TESTNET_TORRC in the environment), with
the console session of browse-testnet.py, on one fresh home for both runs. The file is 3 MiB of
random bytes behind a small range-capable server of this script on 127.0.0.1, reached through
the network's exit; it sends about 256 KiB/s and logs each request's Range field. An answer from
the file's start (the page's probe, then the download) stops sending after the first part of the
file until the list's pause button was tapped, so that the download is running when it is paused
whatever the machine's speed.
  1. `TAVRIN --device ipad --home HOME --bundle TEST_BUNDLE --console`; after the bootstrap the
     file's address is typed in the address field: the toolbar's downloads badge shows "1";
  2. `tap Download`: the "Downloads" popover shows the row's name and a received "x.xx MB";
  3. `tap download_pause_button.png`: the row shows download_reload_button.png; `quit`;
  4. the second run on the same home: after the bootstrap the list shows the unbound row with
     the record's megabytes; `tap download_reload_button.png`;
  5. `wait` until `screen` lists the notification "<name> download completed."; the row is gone
     once the list reloads; `quit`.
Then Documents/<name> holds the served bytes, the second request asked for "bytes=N-" with N the
partial file's length after the first run, and every socket of the app was on loopback.
Exits 0 when every step held, 1 with the reason otherwise; the transcripts and logs are kept in
DIR/downloads-testnet/.
"""

import http.server
import os
import re
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from tavrinconsole import load_session_script, quit_in_order  # noqa: E402

browse = load_session_script("browse-testnet.py")
Failure = browse.Failure

FILE_NAME = "downloads-testnet.zip"
FILE_BYTES = os.urandom(3 * 1024 * 1024)
RATE = 256 * 1024  # bytes a second
CHUNK = 16 * 1024
# What an answer from the start sends before it waits for the pause.
FIRST_PART = 1024 * 1024
# How long such an answer waits for the pause before it gives up, in seconds.
PAUSE_LIMIT = 120
# How long the whole file may take once resumed, in seconds of the app's run loop.
DOWNLOAD_LIMIT = 120
SHOW_LIMIT = 10
BADGE_ONE = re.compile(r'^ *BadgeView .*text="1"', re.M)
LIST_POPOVER = re.compile(r"^popover NavigationController ", re.M)
MEGABYTES = re.compile(r'text="(\d+\.\d\d) MB"')
PAUSE_IMAGE = "download_pause_button.png"
RESUME_IMAGE = "download_reload_button.png"
DOWNLOADS_BUTTON = "Download"
COMPLETED = re.compile(r'^notification \w+: "%s download completed\."' % re.escape(FILE_NAME), re.M)


class FileServer(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self):
        super().__init__(("127.0.0.1", 0), FileRequest)
        self.ranges = []
        self.paused = threading.Event()
        self.stopping = threading.Event()


class FileRequest(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        if self.path != "/" + FILE_NAME:
            self.send_error(404)
            return
        asked = self.headers.get("Range")
        self.server.ranges.append(asked)
        start = 0
        if asked:
            found = re.fullmatch(r"bytes=(\d+)-", asked.strip())
            if not found or int(found.group(1)) >= len(FILE_BYTES):
                self.send_error(416)
                return
            start = int(found.group(1))
            self.send_response(206)
            self.send_header("Content-Range", "bytes %d-%d/%d"
                             % (start, len(FILE_BYTES) - 1, len(FILE_BYTES)))
        else:
            self.send_response(200)
        self.send_header("Content-Type", "application/zip")
        self.send_header("Accept-Ranges", "bytes")
        self.send_header("Content-Length", str(len(FILE_BYTES) - start))
        self.end_headers()
        began, sent, at = time.monotonic(), 0, start
        try:
            while at < len(FILE_BYTES) and not self.server.stopping.is_set():
                if not asked and at >= FIRST_PART:
                    # Holds the rest back until the list's pause stopped the download.
                    self.server.paused.wait(PAUSE_LIMIT)
                    return
                piece = FILE_BYTES[at:at + CHUNK]
                self.wfile.write(piece)
                self.wfile.flush()
                at += len(piece)
                sent += len(piece)
                # Paced by the bytes sent: ahead of the rate, it waits until the rate caught up.
                ahead = sent / RATE - (time.monotonic() - began)
                if ahead > 0:
                    self.server.stopping.wait(ahead)
        except (BrokenPipeError, ConnectionResetError):
            pass

    def log_message(self, *args):
        pass


def start_server():
    server = FileServer()
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, "http://127.0.0.1:%d/%s" % (server.server_address[1], FILE_NAME)


def open_list(session):
    session.run("tap %s" % DOWNLOADS_BUTTON)
    return browse.wait_for(session, lambda s: LIST_POPOVER.search(s) and 'title="Downloads"' in s,
                           "the downloads popover did not show", SHOW_LIMIT)


def row_figures(screen):
    return [float(m) for m in MEGABYTES.findall(screen)]


def first_run(session, work, address, server):
    browse.bootstrap_to_home_page(session)
    session.run('tap "%s"' % browse.ADDRESS_FIELD)
    session.run("clear")
    session.run('type "%s"' % address)
    session.run("return")
    browse.wait_for(session, BADGE_ONE.search, "the toolbar's downloads badge never showed \"1\"",
                    browse.PAGE_LIMIT)
    print("downloads-testnet: the typed address queued a download: the badge shows 1")
    open_list(session)
    # The server holds the rest back: the row settles at the first part's megabytes.
    held = round(FIRST_PART / (1024 * 1024), 2)
    screen = browse.wait_for(
        session, lambda s: ('text="%s"' % FILE_NAME) in s and held in row_figures(s)
        and PAUSE_IMAGE in s,
        "the list shows no running row of %s with %.2f MB received" % (FILE_NAME, held),
        DOWNLOAD_LIMIT)
    session.run("shot %s" % os.path.join(work, "running.png"))
    print("downloads-testnet: the list shows %s running, figures %s"
          % (FILE_NAME, row_figures(screen)))
    session.run("tap %s" % PAUSE_IMAGE)
    browse.wait_for(session, lambda s: RESUME_IMAGE in s and PAUSE_IMAGE not in s,
                    "the row did not turn to %s after the pause" % RESUME_IMAGE, SHOW_LIMIT)
    server.paused.set()
    print("downloads-testnet: paused; the row shows %s" % RESUME_IMAGE)
    quit_in_order(session)


def wait_bootstrapped(session):
    """The second run: no first-run alert; the "Connecting..." alert goes."""
    browse.wait_for(session, lambda s: browse.progress_alert(s) is None,
                    "tor did not reach 100 % in the second run", browse.BOOTSTRAP_LIMIT)


def second_run(session, work, partial):
    wait_bootstrapped(session)
    screen = open_list(session)
    if ('text="%s"' % FILE_NAME) not in screen or RESUME_IMAGE not in screen:
        raise Failure("the second run's list shows no unbound row of %s:\n%s" % (FILE_NAME, screen))
    figures = row_figures(screen)
    if not any(0 < f < 3 for f in figures) or 3.0 not in figures:
        raise Failure("the unbound row does not show the record's megabytes (%s):\n%s"
                      % (figures, screen))
    print("downloads-testnet: the second run lists the paused row, figures %s (partial file "
          "%d bytes)" % (figures, partial))
    session.run("tap %s" % RESUME_IMAGE)
    browse.wait_for(session, COMPLETED.search,
                    "no \"%s download completed.\" notification" % FILE_NAME, DOWNLOAD_LIMIT)
    # The list reloads when it opens again.
    session.run("outside")
    screen = open_list(session)
    if ('text="%s"' % FILE_NAME) in screen:
        raise Failure("the finished row stayed in the list:\n" + screen)
    session.run("shot %s" % os.path.join(work, "finished.png"))
    print("downloads-testnet: the completion was notified and the row is gone")
    quit_in_order(session)


def run(tavrin, bundle, network_dir, torrc_lines):
    browse.check_namespace()
    work, home, test_bundle = browse.fresh_home(network_dir, "downloads-testnet", bundle,
                                                torrc_lines)
    server, address = start_server()
    path = os.path.join(home, "Documents", FILE_NAME)
    try:
        for name in ("first", "second"):
            session = browse.app_session(tavrin, home, test_bundle, work, name=name)
            watch = browse.SocketWatch(session.process.pid, network_dir)
            try:
                if name == "first":
                    first_run(session, work, address, server)
                    partial = os.path.getsize(path) if os.path.exists(path) else 0
                    if not 0 < partial < len(FILE_BYTES):
                        raise Failure("after the pause Documents/%s holds %d bytes"
                                      % (FILE_NAME, partial))
                else:
                    second_run(session, work, partial)
            finally:
                watch.stop()
                session.kill()
            watch.check()
            browse.check_only_answers(session)
    finally:
        server.stopping.set()
        server.paused.set()
        server.shutdown()
    with open(path, "rb") as f:
        if f.read() != FILE_BYTES:
            raise Failure("Documents/%s does not hold the served bytes" % FILE_NAME)
    # The page's probe and the download ask from the start; the resume once, for the rest.
    resumed = [r for r in server.ranges if r is not None]
    if not server.ranges or server.ranges[0] is not None or resumed != server.ranges[-1:]:
        raise Failure("the server was asked %r, not from the start and then once resumed"
                      % server.ranges)
    if server.ranges[-1] != "bytes=%d-" % partial:
        raise Failure("the resumed request asked %r, not bytes=%d-" % (server.ranges[-1], partial))
    print("downloads-testnet: Documents/%s holds the %d served bytes; the resume asked %s"
          % (FILE_NAME, len(FILE_BYTES), server.ranges[-1]))


if __name__ == "__main__":
    browse.testnet_main("downloads-testnet", run, "downloads-testnet")
