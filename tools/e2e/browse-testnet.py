#!/usr/bin/env python3
"""browse-testnet.py - a person's first session with the browser, on the private Tor network.

Usage: tools/testnet/testnet.sh DIR -- browse-testnet.py TAVRIN

Runs on a ready network of tools/testnet (TESTNET_DIR, TESTNET_TORRC in the environment). It
prepares a fresh home whose torrc is the bundle's plus the network's client lines (with the
one-time torrc migrations marked done, so the launch keeps that torrc), starts
`TAVRIN --device ipad --home HOME --console` and drives it through its console as a person at
the terminal would:
  - the "Connecting..." alert is on the screen while tor bootstraps, its progress only grows;
  - `wait` (which runs the app's run loop) until the alert is gone: tor reached 100 %;
  - the home page opens in the first tab: its web view, below the container's header, loads
    the home page's file of the app bundle;
  - `tap` the header's address field, `type` the address of a page of the network's web server
    (TESTNET_HTTP_URL), `return`, and `wait` until the first tab has loaded it and the header
    shows the page's title;
  - every TCP connection of the app is on loopback, to the test network or to itself;
  - `quit` ends the app in order, and the torrc is still the test network's;
  - the history store of the home (Library/Caches/ffhomeDB.sq3) holds the visit.
Exits 0 when every step held, 1 with the reason otherwise; the app's console transcript and its
log are kept in DIR/browse-testnet/.
"""

import os
import pathlib
import queue
import re
import sqlite3
import subprocess
import sys
import threading
import time

HOME_PAGE = "tavrinbrowser:home"
# The web view of an internal page loads the app bundle's file of it; the home page's is the start
# page. A web view still loading says so after its request.
HOME_PAGE_LOADED = re.compile(r"^ *WebView .* request=file:\S*/startup\.html$", re.M)
# How long tor may take to reach 100 % on the test network, in seconds of the app's run loop,
# and the steps in which the screen is looked at meanwhile.
BOOTSTRAP_LIMIT = 120
BOOTSTRAP_STEP = 0.5
# How long the first tab may take to load the home page once tor is up, or the site's page once
# its address was typed.
PAGE_LIMIT = 30
# The empty address field's text, by which a person finds it.
ADDRESS_FIELD = "Search or enter an address"
# The page put on the network's web server for the visit, and its title.
SITE_PAGE = "browse-testnet.html"
SITE_TITLE = "A page through the private Tor network"
# Answers of the console come within this many seconds of wall time beyond the command's own
# waiting; a hung app fails the test instead of hanging it.
ANSWER_LIMIT = 60

# tor writes its notices to the same standard output; they are not the console's.
TOR_LOG_LINE = re.compile(r"^[A-Z][a-z]{2} [ 0-9]\d \d\d:\d\d:\d\d\.\d{3} \[\w+\] ")
ALERT_LINE = re.compile(r'^alert "(?P<title>[^"]*)" .*? progress (?P<progress>[0-9.]+) buttons:',
                        re.M | re.S)


class Failure(Exception):
    pass


class ConsoleSession:
    """The app behind its console, spoken to one command at a time."""

    def __init__(self, argv, transcript_path, log_path):
        self.transcript = open(transcript_path, "w", encoding="utf-8")
        self.log = open(log_path, "wb")
        self.process = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=self.log, text=True, encoding="utf-8",
                                        errors="replace", bufsize=1)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line.rstrip("\n"))
        self.lines.put(None)

    def command(self, line, allowed_seconds=0):
        """Sends one command; answers its output lines (without tor's) and the final ok/error
        line."""
        self.transcript.write("> %s\n" % line)
        self.transcript.flush()
        try:
            self.process.stdin.write(line + "\n")
            self.process.stdin.flush()
        except BrokenPipeError:
            raise Failure("the app ended before the command %r" % line)
        deadline = time.monotonic() + allowed_seconds + ANSWER_LIMIT
        output = []
        while True:
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise Failure("no answer to %r within %d s" % (line, allowed_seconds + ANSWER_LIMIT))
            try:
                text = self.lines.get(timeout=remaining)
            except queue.Empty:
                continue
            if text is None:
                raise Failure("the app ended (status %s) during %r" % (self.process.wait(), line))
            if TOR_LOG_LINE.match(text):
                continue
            self.transcript.write(text + "\n")
            if text == "ok" or text.startswith("ok ") or text.startswith("error:"):
                return output, text
            output.append(text)

    def run(self, line, allowed_seconds=0):
        """A command that must succeed; answers its output as one text."""
        output, answer = self.command(line, allowed_seconds)
        if not answer.startswith("ok"):
            raise Failure("%r answered %r" % (line, answer))
        return "\n".join(output)

    def finish(self):
        """Ends the session with quit; answers the app's exit status."""
        try:
            self.command("quit")
        finally:
            try:
                status = self.process.wait(timeout=ANSWER_LIMIT)
            except subprocess.TimeoutExpired:
                self.process.kill()
                status = self.process.wait()
            self.transcript.close()
            self.log.close()
        return status

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


def progress_alert(screen):
    """The (title, progress) of the progress alert on the screen, or None."""
    match = ALERT_LINE.search(screen)
    if not match or "ProgressAlert " not in screen:
        return None
    return match.group("title"), float(match.group("progress"))


def first_tab(screen):
    """The view tree's line of the first tab's content: the container's second view, below the
    header that tops it, or None."""
    lines = screen.splitlines()
    for i, line in enumerate(lines):
        if line.startswith("Window "):
            views = [l for l in lines[i + 1:] if re.match(r"^    \S", l)]
            return views[1] if len(views) > 1 else None
    return None


def header_title(screen):
    """The text of the label in the container's header (the selected tab's title), or None."""
    lines = screen.splitlines()
    for i, line in enumerate(lines):
        if line.startswith("Window "):
            views = [l for l in lines[i + 1:] if re.match(r"^    \S", l)]
            if not views:
                return None
            start = lines.index(views[0], i + 1)
            for child in lines[start + 1:]:
                if not child.startswith("      "):
                    break
                match = re.match(r'^      Label \(.*?\) .*?text="(.*)"$', child)
                if match:
                    return match.group(1)
            return None
    return None


def wait_for(session, done, what, limit=PAGE_LIMIT):
    """Lets the app run until `done(screen)` holds; answers that screen."""
    waited = 0
    screen = session.run("screen")
    while not done(screen):
        if waited >= limit:
            raise Failure("%s within %d s:\n%s" % (what, limit, screen))
        session.run("wait %g" % BOOTSTRAP_STEP, BOOTSTRAP_STEP)
        waited += BOOTSTRAP_STEP
        screen = session.run("screen")
    return screen


def visit_site(session, network_dir):
    """Types the address of a page of the network's web server into the header's field and waits
    until the first tab has loaded it; answers the page's address."""
    base = os.environ.get("TESTNET_HTTP_URL")
    if not base:
        raise Failure("the test network has no web server (TESTNET_HTTP_URL)")
    # The server serves the network's www directory; a page of our own gives a known title.
    with open(os.path.join(network_dir, "www", SITE_PAGE), "w", encoding="utf-8") as f:
        f.write("<!DOCTYPE html>\n<html><head><title>%s</title></head>\n"
                "<body><p>Loaded through the private Tor network.</p></body></html>\n"
                % SITE_TITLE)
    address = base.rstrip("/") + "/" + SITE_PAGE

    session.run('tap "%s"' % ADDRESS_FIELD)
    session.run('type "%s"' % address)
    session.run("return")
    loaded = re.compile(r"^ *WebView .* request=%s$" % re.escape(address), re.M)
    screen = wait_for(session,
                      lambda s: loaded.search(s) and header_title(s) == SITE_TITLE,
                      "the first tab did not load %s titled %r" % (address, SITE_TITLE))
    tab = first_tab(screen)
    if tab is None or not loaded.match(tab):
        raise Failure("%s is not in the first tab:\n%s" % (address, screen))
    print("browse-testnet: %s loaded in the first tab, titled %r" % (address, SITE_TITLE))
    return address


def check_history(home, address):
    """The history store of `home` holds a visit of `address`."""
    path = os.path.join(home, "Library", "Caches", "ffhomeDB.sq3")
    if not os.path.exists(path):
        raise Failure("no history store at %s" % path)
    connection = sqlite3.connect("%s?mode=ro" % pathlib.Path(os.path.abspath(path)).as_uri(), uri=True)
    try:
        rows = connection.execute("SELECT title FROM history WHERE url = ?", (address,)).fetchall()
    finally:
        connection.close()
    if not rows:
        raise Failure("the history store does not hold the visit of %s" % address)
    print("browse-testnet: the history holds the visit of %s (title %r)" % (address, rows[0][0]))


def network_ports(network_dir):
    """The ORPorts and DirPorts of the test network's relays."""
    ports = set()
    nodes = os.path.join(network_dir, "nodes")
    for node in os.listdir(nodes):
        with open(os.path.join(nodes, node, "torrc"), encoding="utf-8") as f:
            for line in f:
                match = re.match(r"^(?:OR|Dir)Port 127\.0\.0\.1:(\d+)$", line.strip())
                if match:
                    ports.add(int(match.group(1)))
    return ports


LOOPBACK_HEX = {"0100007F", "00000000000000000000000001000000",
                "0000000000000000FFFF00000100007F"}


def process_tree(pid):
    """`pid` and every process below it (the web engine's among them)."""
    pids, pending = [], [pid]
    while pending:
        current = pending.pop()
        pids.append(current)
        try:
            for task in os.listdir("/proc/%d/task" % current):
                with open("/proc/%d/task/%s/children" % (current, task), encoding="ascii") as f:
                    pending.extend(int(child) for child in f.read().split())
        except OSError:
            continue  # it ended meanwhile
    return pids


def tcp_sockets(pid):
    """The TCP sockets of process `pid` and those below it: (local host, local port, remote host,
    remote port, listening), hosts as the kernel's hex text."""
    inodes = set()
    for process in process_tree(pid):
        try:
            fds = os.listdir("/proc/%d/fd" % process)
        except OSError:
            continue
        for fd in fds:
            try:
                target = os.readlink("/proc/%d/fd/%s" % (process, fd))
            except OSError:
                continue
            if target.startswith("socket:["):
                inodes.add(target[8:-1])
    sockets = []
    for table in ("tcp", "tcp6"):
        with open("/proc/%d/net/%s" % (pid, table), encoding="ascii") as f:
            next(f)
            for row in f:
                fields = row.split()
                if fields[9] not in inodes:
                    continue
                local, remote = fields[1].split(":"), fields[2].split(":")
                sockets.append((local[0], int(local[1], 16), remote[0], int(remote[1], 16),
                                fields[3] == "0A"))
    return sockets


def check_connections(pid, network_dir):
    """Every TCP socket of the app and its web engine is on loopback and goes to the test
    network or to the app itself (its own tor's ports)."""
    sockets = tcp_sockets(pid)
    own_ports = {local_port for _, local_port, _, _, _ in sockets}
    allowed = network_ports(network_dir) | own_ports
    to_network = 0
    for local_host, local_port, remote_host, remote_port, listening in sockets:
        if local_host not in LOOPBACK_HEX:
            raise Failure("the app has a socket on %s:%d, not on loopback"
                          % (local_host, local_port))
        if listening:
            continue
        if remote_host not in LOOPBACK_HEX or remote_port not in allowed:
            raise Failure("the app is connected to %s:%d, neither the test network nor itself"
                          % (remote_host, remote_port))
        if remote_port not in own_ports:
            to_network += 1
    if to_network == 0:
        raise Failure("the app has no connection to the test network")
    return to_network


def browse(tavrin, network_dir, torrc_lines):
    work = os.path.join(network_dir, "browse-testnet")
    home = os.path.join(work, "home")
    os.makedirs(work, exist_ok=True)
    prepare = os.path.join(os.path.dirname(os.path.abspath(__file__)), "prepare-home.sh")
    subprocess.run([prepare, home, torrc_lines], check=True)

    session = ConsoleSession([tavrin, "--device", "ipad", "--home", home, "--console"],
                             os.path.join(work, "console.txt"), os.path.join(work, "app.log"))
    try:
        screen = session.run("screen")
        alert = progress_alert(screen)
        if "root: SGTabsViewController" not in screen:
            raise Failure("the iPad container is not the root screen:\n" + screen)
        if alert is None or alert[0] != "Connecting...":
            raise Failure("no \"Connecting...\" alert at the start:\n" + screen)

        # Bootstrapping: the alert follows tor's progress until it goes away at 100 %.
        shown = [alert[1]]
        titles = {alert[0]}
        waited = 0
        while alert is not None:
            if waited >= BOOTSTRAP_LIMIT:
                raise Failure("tor did not reach 100 %% within %d s; last screen:\n%s"
                              % (BOOTSTRAP_LIMIT, screen))
            session.run("wait %g" % BOOTSTRAP_STEP, BOOTSTRAP_STEP)
            waited += BOOTSTRAP_STEP
            screen = session.run("screen")
            alert = progress_alert(screen)
            if alert is not None:
                if alert[1] < shown[-1]:
                    raise Failure("the progress went back from %g to %g" % (shown[-1], alert[1]))
                shown.append(alert[1])
                titles.add(alert[0])
        if max(shown) <= 0 and titles == {"Connecting..."}:
            raise Failure("the alert never showed tor's progress")
        print("browse-testnet: the alert showed progress %s (%s) and went after %g s"
              % (sorted(set(shown)), ", ".join(sorted(titles)), waited))

        # The home page opened in the first tab: the tab's web view fills the container below
        # its header and loads the home page.
        screen = wait_for(session, HOME_PAGE_LOADED.search,
                          "the first tab did not load %s" % HOME_PAGE)
        tab = first_tab(screen)
        if tab is None or not HOME_PAGE_LOADED.match(tab):
            raise Failure("the home page is not in the first tab:\n" + screen)
        print("browse-testnet: home page tab opened: %s" % tab.strip())
        address = visit_site(session, network_dir)
        print("browse-testnet: %d connections to the test network, none elsewhere"
              % check_connections(session.process.pid, network_dir))

        status = session.finish()
        if status != 0:
            raise Failure("the app ended with status %d" % status)
    finally:
        session.kill()

    with open(os.path.join(home, "Library", "Caches", "torrc"), encoding="utf-8") as f:
        if "TestingTorNetwork 1" not in f.read():
            raise Failure("the launch replaced the test network's torrc")
    check_history(home, address)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: testnet.sh DIR -- browse-testnet.py TAVRIN")
    network_dir = os.environ.get("TESTNET_DIR")
    torrc_lines = os.environ.get("TESTNET_TORRC")
    if not network_dir or not torrc_lines:
        sys.exit("browse-testnet: run it through tools/testnet/testnet.sh DIR -- ...")
    try:
        browse(sys.argv[1], network_dir, torrc_lines)
    except (Failure, subprocess.CalledProcessError) as failure:
        print("browse-testnet: FAILED: %s" % failure, file=sys.stderr)
        print("browse-testnet: transcript and log in %s/browse-testnet/" % network_dir,
              file=sys.stderr)
        sys.exit(1)
    print("browse-testnet: passed")


if __name__ == "__main__":
    main()
