#!/usr/bin/env python3
"""page-downloads-testnet.py - a person on the tablet downloads a PDF that a page links, on the
private Tor network.

Usage: tools/testnet/testnet.sh DIR -- page-downloads-testnet.py TAVRIN BUNDLE

Runs on a ready network of tools/testnet (TESTNET_DIR, TESTNET_TORRC, TESTNET_HTTP_URL in the
environment), with the console session of browse-testnet.py, on a fresh home:
  `TAVRIN --device ipad --home HOME --bundle TEST_BUNDLE --console`; after 100 % the address field
  opens a page of the network's web server that links a PDF file;
  - `longpress X,Y` on the link: the link menu offers "Download Link"; `sheet "Download Link"`;
  - `screen` shows the alert "Save File As:" with OK and Cancel; `alert OK`;
  - after `wait`, the home's Documents/ holds the PDF with the web server's bytes.
Exits 0 when every step held, 1 with the reason otherwise; the transcripts and logs are kept in
DIR/page-downloads-testnet/.
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from tavrinconsole import alerts, fresh_home, load_session_script, page_loaded, quit_in_order  # noqa: E402

browse = load_session_script("browse-testnet.py")
media = load_session_script("page-media-testnet.py")
Failure = browse.Failure

PAGE = "page-downloads.html"
TITLE = "A page with a paper"
PDF = "page-downloads-paper.pdf"
# Where the link sits in the page, in CSS pixels.
LINK_BOX = (100, 200, 300, 80)
PDF_BYTES = b"%PDF-1.4\n" + bytes((i * 7 + i // 251) & 0xff for i in range(200000)) + b"\n%%EOF\n"
SAVE_AS = "Save File As:"


def write_pages(network_dir):
    """The page and its PDF on the network's web server; answers the page's address."""
    base = os.environ.get("TESTNET_HTTP_URL")
    if not base:
        raise Failure("the test network has no web server (TESTNET_HTTP_URL)")
    www = os.path.join(network_dir, "www")
    with open(os.path.join(www, PDF), "wb") as f:
        f.write(PDF_BYTES)
    with open(os.path.join(www, PAGE), "w", encoding="utf-8") as f:
        f.write("<!DOCTYPE html>\n<html><head><title>%s</title>"
                "<meta name=viewport content='width=device-width'></head>"
                "<body style='margin:0'><a href=%s style='position:absolute;left:%dpx;top:%dpx;"
                "width:%dpx;height:%dpx;display:block;background:#ccf'>The paper</a>"
                "</body></html>\n" % ((TITLE, PDF) + LINK_BOX))
    return base.rstrip("/") + "/" + PAGE


def downloaded(home):
    path = os.path.join(home, "Documents", PDF)
    if not os.path.exists(path):
        return False
    with open(path, "rb") as f:
        return f.read() == PDF_BYTES


def downloads_session(tavrin, bundle, home, work, address):
    session = browse.app_session(tavrin, home, bundle, work)
    try:
        browse.bootstrap(session, session.run("screen"))
        session.run('tap "%s"' % browse.ADDRESS_FIELD)
        session.run("clear")
        session.run('type "%s"' % address)
        session.run("return")
        screen = browse.wait_for(session, lambda s: page_loaded(address).search(s) and
                                 browse.header_title(s) == TITLE,
                                 "the tab did not load %s" % address, browse.PAGE_LIMIT)
        frame = media.web_view_frame(screen)
        session.run("longpress %g,%g" % (frame[0] + LINK_BOX[0] + LINK_BOX[2] / 2,
                                         frame[1] + LINK_BOX[1] + LINK_BOX[3] / 2))
        screen = session.run("screen")
        if "Download Link" not in media.sheet_buttons(screen):
            raise Failure("the link menu offers no \"Download Link\":\n" + screen)
        session.run('sheet "Download Link"')
        screen = browse.wait_for(session, lambda s: any(a["title"] == SAVE_AS for a in alerts(s)),
                                 "no \"%s\" box" % SAVE_AS, browse.PAGE_LIMIT)
        box = next(a for a in alerts(screen) if a["title"] == SAVE_AS)
        if box["buttons"] != ["Cancel", "OK"]:
            raise Failure("the box offers %r, not Cancel and OK:\n%s" % (box["buttons"], screen))
        print("page-downloads-testnet: the \"%s\" box is up" % SAVE_AS)
        session.run("alert OK")
        browse.wait_for(session, lambda s: downloaded(home),
                        "Documents/%s never held the web server's bytes" % PDF, browse.PAGE_LIMIT)
        print("page-downloads-testnet: Documents/%s holds the web server's %d bytes"
              % (PDF, len(PDF_BYTES)))
        quit_in_order(session)
    finally:
        session.kill()
    browse.check_only_answers(session)


def main():
    def run(tavrin, bundle, network_dir, torrc_lines):
        browse.check_namespace()
        work, home, test_bundle = fresh_home(network_dir, "page-downloads-testnet", bundle,
                                             torrc_lines)
        downloads_session(tavrin, test_bundle, home, work, write_pages(network_dir))

    browse.testnet_main("page-downloads-testnet", run, "page-downloads-testnet")


if __name__ == "__main__":
    main()
