#!/usr/bin/env python3
"""page-media-testnet.py - a person on the tablet meets a page's embedded video and a linked
picture under Smart Security, on the private Tor network.

Usage: tools/testnet/testnet.sh DIR -- page-media-testnet.py TAVRIN BUNDLE

Runs on a ready network of tools/testnet (TESTNET_DIR, TESTNET_TORRC, TESTNET_HTTP_URL in the
environment), with the console session of browse-testnet.py, on a fresh home (a fresh install has
"javascript" 2, Smart Security, in Settings.plist; the script checks it):
  `TAVRIN --device ipad --home HOME --bundle TEST_BUNDLE --console`; after 100 % the address field
  opens a page of the network's web server with an embedded <video> and a linked picture;
  - `wait 3`: `screen` shows the floating button's image view over the web view, 30 points from
    its top and left edges;
  - `tap X,Y` on it: `screen` shows the sheet "Download (Best)", "Cached Stream", "Direct Stream",
    "Copy Link"; `sheet "Copy Link"`;
  - `longpress X,Y` on the linked picture: `screen` shows the sheet "Open", "Open in a new Tab",
    "Save Picture", "Copy URL", "Download Link"; `sheet "Save Picture"`, `wait 2`: the home's
    Pictures/ holds one PNG file, the picture.
The video itself is never fetched from the web server. Exits 0 when every step held, 1 with the
reason otherwise; the transcripts and logs are kept in DIR/page-media-testnet/.
"""

import os
import plistlib
import re
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from tavrinconsole import fresh_home, load_session_script, page_loaded, quit_in_order  # noqa: E402

browse = load_session_script("browse-testnet.py")
scripts = load_session_script("page-scripts-testnet.py")
Failure = browse.Failure

MEDIA_PAGE = "page-media.html"
MEDIA_TITLE = "A page with a video"
PICTURE = "page-media-picture.png"
CLIP = "page-media-clip.mp4"
# Where the linked picture sits in the page, in CSS pixels (the page is as wide as its web view).
PICTURE_BOX = (200, 300, 200, 200)
PICTURE_SIZE = (16, 12)
# The floating button on the tablet: 75 points square, 30 from the web view's top and left.
FAB_FRAME = (30, 30, 75, 75)
VIDEO_MENU = ["Download (Best)", "Cached Stream", "Direct Stream", "Copy Link"]
PICTURE_MENU = ["Open", "Open in a new Tab", "Save Picture", "Copy URL", "Download Link"]


def png(width, height, rgb):
    """A PNG file of one colour."""
    row = b"\x00" + bytes(rgb) * width
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff))
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(row * height)) + chunk(b"IEND", b""))


def write_pages(network_dir):
    """The page and its picture on the network's web server; answers the page's address."""
    base = os.environ.get("TESTNET_HTTP_URL")
    if not base:
        raise Failure("the test network has no web server (TESTNET_HTTP_URL)")
    www = os.path.join(network_dir, "www")
    with open(os.path.join(www, PICTURE), "wb") as f:
        f.write(png(PICTURE_SIZE[0], PICTURE_SIZE[1], (200, 40, 40)))
    with open(os.path.join(www, MEDIA_PAGE), "w", encoding="utf-8") as f:
        f.write("<!DOCTYPE html>\n<html><head><title>%s</title>"
                "<meta name=viewport content='width=device-width'></head>"
                "<body style='margin:0'><video src=%s autoplay muted width=160 height=90></video>"
                "<a href=linked.html><img src=%s style='position:absolute;left:%dpx;top:%dpx;"
                "width:%dpx;height:%dpx'></a></body></html>\n"
                % ((MEDIA_TITLE, CLIP, PICTURE) + PICTURE_BOX))
    return base.rstrip("/") + "/" + MEDIA_PAGE


def web_view_frame(screen):
    web_view = next((v for v in scripts.views(screen) if v["cls"] == "WebView"), None)
    if web_view is None:
        raise Failure("no web view on the screen:\n" + screen)
    return web_view["frame"]


def fab_picture(screen):
    """The floating button's image view, a subview of the web view at FAB_FRAME; None if absent."""
    tree = scripts.views(screen)
    for i, view in enumerate(tree):
        if view["cls"] != "WebView":
            continue
        for child in tree[i + 1:]:
            if child["indent"] <= view["indent"]:
                break
            if (child["indent"] == view["indent"] + 2 and child["cls"] == "ImageView" and
                    child["frame"] == FAB_FRAME):
                return child
    return None


def sheet_buttons(screen):
    """The titles of the buttons of the action sheet on the screen, in order; [] without one."""
    lines = screen.splitlines()
    for i, line in enumerate(lines):
        if re.match(r"^\s*ActionSheet ", line):
            indent = len(line) - len(line.lstrip())
            titles = []
            for inner in lines[i + 1:]:
                if len(inner) - len(inner.lstrip()) <= indent:
                    break
                match = re.search(r'title="([^"]*)"', inner)
                if match:
                    titles.append(match.group(1))
            return titles
    return []


def check_sheet(session, expected, what):
    screen = session.run("screen")
    shown = [t for t in sheet_buttons(screen) if t != "Cancel"]
    if shown != expected:
        raise Failure("%s: the sheet shows %r, not %r:\n%s" % (what, shown, expected, screen))
    print("page-media-testnet: %s: the sheet offers %s" % (what, ", ".join(shown)))


def check_smart_security(home):
    with open(os.path.join(home, "Library", "Caches", "Settings.plist"), "rb") as f:
        settings = plistlib.load(f)
    if settings.get("javascript") != 2:
        raise Failure("\"javascript\" is %r, not 2 (Smart Security)" % settings.get("javascript"))


def check_album(home):
    folder = os.path.join(home, "Pictures")
    files = sorted(os.listdir(folder)) if os.path.isdir(folder) else []
    pictures = [name for name in files if name.endswith(".png")]
    if len(pictures) != 1:
        raise Failure("Pictures/ holds %r, not one PNG file" % files)
    with open(os.path.join(folder, pictures[0]), "rb") as f:
        data = f.read()
    width, height = struct.unpack(">II", data[16:24])
    if not data.startswith(b"\x89PNG") or (width, height) != PICTURE_SIZE:
        raise Failure("%s is not the page's %dx%d picture" % (pictures[0],) + PICTURE_SIZE)
    print("page-media-testnet: the picture was saved as Pictures/%s" % pictures[0])


def served(network_dir, name):
    path = os.path.join(network_dir, "http.log")
    if not os.path.exists(path):
        return False
    with open(path, encoding="utf-8", errors="replace") as f:
        return ("/" + name) in f.read()


def media_session(tavrin, bundle, home, work, network_dir, address):
    session = browse.app_session(tavrin, home, bundle, work)
    try:
        browse.bootstrap(session, session.run("screen"))
        check_smart_security(home)
        session.run('tap "%s"' % browse.ADDRESS_FIELD)
        session.run("clear")
        session.run('type "%s"' % address)
        session.run("return")
        browse.wait_for(session, lambda s: page_loaded(address).search(s) and
                        browse.header_title(s) == MEDIA_TITLE,
                        "the tab did not load %s" % address, browse.PAGE_LIMIT)
        session.run("wait 3", 3)
        screen = browse.wait_for(session, lambda s: fab_picture(s) is not None,
                                 "no floating button over the web view", browse.PAGE_LIMIT)
        frame = web_view_frame(screen)
        print("page-media-testnet: the floating button shows over the web view at %r" % (FAB_FRAME,))

        session.run("tap %g,%g" % (frame[0] + FAB_FRAME[0] + FAB_FRAME[2] / 2,
                                   frame[1] + FAB_FRAME[1] + FAB_FRAME[3] / 2))
        check_sheet(session, VIDEO_MENU, "the floating button")
        session.run('sheet "Copy Link"')

        session.run("longpress %g,%g" % (frame[0] + PICTURE_BOX[0] + PICTURE_BOX[2] / 2,
                                         frame[1] + PICTURE_BOX[1] + PICTURE_BOX[3] / 2))
        check_sheet(session, PICTURE_MENU, "the long press on the linked picture")
        session.run('sheet "Save Picture"')
        session.run("wait 2", 2)
        check_album(home)
        if served(network_dir, CLIP):
            raise Failure("the embedded video was fetched from the web server")
        quit_in_order(session)
    finally:
        session.kill()
    browse.check_only_answers(session)


def main():
    def run(tavrin, bundle, network_dir, torrc_lines):
        browse.check_namespace()
        work, home, test_bundle = fresh_home(network_dir, "page-media-testnet", bundle,
                                             torrc_lines)
        media_session(tavrin, test_bundle, home, work, network_dir, write_pages(network_dir))

    browse.testnet_main("page-media-testnet", run, "page-media-testnet")


if __name__ == "__main__":
    main()
