#!/usr/bin/env python3
"""process-ends.py - the ways `tavrin` ends, each an orderly exit of the app.

Usage: process-ends.py TAVRIN BUNDLE

Starts the browser four times, each on a fresh home with a bundle made from BUNDLE whose tor has
no network ("DisableNetwork 1" in its torrc, so tor never connects and nothing can leave the
machine), and ends it:

  console quit  `tavrin --console` is fed "quit" while the app is in front;
  SIGTERM       a running `tavrin` is sent SIGTERM once its window is up and tor runs;
  SIGINT        the same with SIGINT (a person's Ctrl-C);
  failed script `tavrin --script` whose command fails: the same order, and exit status 1.

Each must end the app as the platform would: resigning active and entering the background on
the main run loop (with tor never connected, entering the background is where the app exits, and
it says so), exit status 0 (1 for the failed script), and the user default "appCrashed" left NO,
so that the next start reopens the saved tabs. Every wait is for a line of the app's output, never for a stretch of time;
the limits only turn a hang into a failure.
"""
import os
import plistlib
import selectors
import signal
import subprocess
import sys
import tempfile
import time

LIMIT = 60  # seconds before a missing line counts as a hang
LAUNCHED = "viewDidAppear"
# tor answers its control port only from its main loop, so by this line tor runs in full: a
# signal then still ends the app, not only tor
TOR_RUNNING = "Control Port Authenticated Successfully"
EXIT_LINE = "Went to BG before initial connection completed: exiting."


def bundle_identifier():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    with open(os.path.join(root, "resources", "Info.plist"), "rb") as f:
        return plistlib.load(f)["CFBundleIdentifier"]


def make_bundle(bundle, work):
    """The build's bundle with "DisableNetwork 1" in its torrc: tor never connects."""
    lines = os.path.join(work, "lines")
    with open(lines, "w") as f:
        f.write("DisableNetwork 1\n")
    test_bundle = os.path.join(work, "bundle")
    subprocess.run([os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                 "make-test-bundle.sh"), bundle, lines, test_bundle], check=True)
    return test_bundle


def app_crashed(home):
    path = os.path.join(home, "Library", "Preferences", bundle_identifier() + ".plist")
    with open(path, "rb") as f:
        return plistlib.load(f).get("appCrashed")


class Run:
    """One start of tavrin, its output (stdout and stderr together) read as it comes."""

    def __init__(self, argv):
        self.process = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT)
        os.set_blocking(self.process.stdout.fileno(), False)
        self.output = b""

    def wait_for_line(self, text):
        selector = selectors.DefaultSelector()
        selector.register(self.process.stdout, selectors.EVENT_READ)
        deadline = time.monotonic() + LIMIT
        while text.encode() not in self.output:
            if self.process.poll() is not None or time.monotonic() > deadline:
                self.read_rest()
                if text.encode() in self.output:
                    return
                raise AssertionError("no line with %r; output:\n%s" % (text, self.text()))
            for _ in selector.select(1):
                chunk = self.process.stdout.read()
                if chunk:
                    self.output += chunk

    def read_rest(self):
        os.set_blocking(self.process.stdout.fileno(), True)
        self.output += self.process.stdout.read()

    def finish(self):
        try:
            status = self.process.wait(timeout=LIMIT)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            self.read_rest()
            raise AssertionError("the app did not end within %d s; output:\n%s"
                                 % (LIMIT, self.text()))
        self.read_rest()
        return status

    def text(self):
        return self.output.decode(errors="replace")


def check(name, home, status, run, expected=0):
    problems = []
    if status != expected:
        problems.append("exit status %d, not %d" % (status, expected))
    if EXIT_LINE not in run.text():
        problems.append("the app did not go through the background")
    if app_crashed(home) is not False:
        problems.append("appCrashed is %r, not NO" % app_crashed(home))
    if problems:
        print(run.text())
        raise AssertionError("%s: %s" % (name, "; ".join(problems)))
    print("%s: exit %d, through the background, appCrashed NO" % (name, expected))


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    tavrin, bundle = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as work:
        bundle = make_bundle(bundle, work)
        home = os.path.join(work, "console")
        run = Run([tavrin, "--console", "--home", home, "--bundle", bundle])
        run.wait_for_line(LAUNCHED)
        run.process.stdin.write(b"quit\n")
        run.process.stdin.close()
        check("console quit", home, run.finish(), run)

        # A script whose command fails ends the app in the same order, and its status says so.
        home = os.path.join(work, "script")
        script = os.path.join(work, "failing-commands")
        with open(script, "w") as f:
            f.write('tap "no such control"\n')
        run = Run([tavrin, "--script", script, "--home", home, "--bundle", bundle])
        check("failed script", home, run.finish(), run, expected=1)

        for number, name in ((signal.SIGTERM, "SIGTERM"), (signal.SIGINT, "SIGINT")):
            home = os.path.join(work, name)
            run = Run([tavrin, "--home", home, "--bundle", bundle])
            run.wait_for_line(LAUNCHED)
            run.wait_for_line(TOR_RUNNING)
            run.process.send_signal(number)
            check(name, home, run.finish(), run)


if __name__ == "__main__":
    main()
