#!/usr/bin/env python3
"""play-testnet.py - a person on the tablet opens an HTTP Live Streaming movie's address and
watches it in the movie player, on the private Tor network.

Usage: tools/testnet/testnet.sh DIR -- play-testnet.py TAVRIN BUNDLE

Runs on a ready network of tools/testnet (TESTNET_DIR, TESTNET_TORRC, TESTNET_HTTP_URL in the
environment), with the console session of browse-testnet.py, on a fresh home (its first run sets
"shouldStreamM3U8"). The movie is made here: a master playlist, a media playlist and MPEG
transport stream segments of MPEG-1 video (intra pictures of coloured bands, written by this
script), put on the network's web server.
  - `TAVRIN --device ipad --home HOME --bundle TEST_BUNDLE --console`; `wait` until
    "Connecting..." is gone;
  - `tap` the address field, `type` the master playlist's address, `return`;
  - `wait` until `screen` shows the movie player presented and the toast "Connecting HTTP Live
    Streaming... it might take upto a minute for the video to start playing.";
  - `wait` until the remaining-time label shows a time; `shot` writes a picture that is not of
    one colour;
  - `wait` until the web server's log shows every playlist and segment fetched;
  - `tap Done`: the page shows again, the player is gone; `quit`.
All through the session, every TCP and UDP socket of the app is on loopback, to the network or to
itself. Exits 0 when every step held, 1 with the reason otherwise; the transcripts and logs are kept in
DIR/play-testnet/.
"""

import os
import re
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from tavrinconsole import fresh_home, load_session_script, quit_in_order  # noqa: E402

browse = load_session_script("browse-testnet.py")
Failure = browse.Failure

MOVIE_DIR = "play"
MASTER = "master.m3u8"
MEDIA = "low.m3u8"
SEGMENTS = 8
SEGMENT_SECONDS = 2
FPS = 25
WIDTH, HEIGHT = 160, 96
TOAST = ("Connecting HTTP Live Streaming... it might take upto a minute for the video to start "
         "playing.")
PLAYER = re.compile(r"\bMVLCMovieViewController\b")
TIME_TEXT = re.compile(r'(?:title|text)="-?\d+:\d\d(?::\d\d)?"')
# How long the movie takes to start through the network, in seconds of the app's run loop.
PLAY_LIMIT = 90


class Bits:
    """A big-endian bit writer."""

    def __init__(self):
        self.value, self.count = 0, 0

    def put(self, value, width):
        self.value = (self.value << width) | (value & ((1 << width) - 1))
        self.count += width

    def code(self, text):
        for ch in text:
            self.put(int(ch), 1)

    def align(self):
        if self.count % 8:
            self.put(0, 8 - self.count % 8)

    def start(self, code):
        self.align()
        self.put(0x000001, 24)
        self.put(code, 8)

    def data(self):
        self.align()
        return self.value.to_bytes(self.count // 8, "big")


# The sizes of the DC differences of intra blocks, luminance and chrominance.
LUMA_DC = ["100", "00", "01", "101", "110", "1110", "11110", "111110", "1111110"]
CHROMA_DC = ["00", "01", "10", "110", "1110", "11110", "111110", "1111110", "11111110"]


def dc_difference(bits, table, difference):
    size = abs(difference).bit_length()
    bits.code(table[size])
    if size:
        bits.put(difference if difference > 0 else difference + (1 << size) - 1, size)


def elementary_frame(frame, order):
    """One MPEG-1 intra picture of vertical bands that move with `frame`; the sequence and group
    headers before the first of a segment (`order` 0), so every segment starts on its own."""
    bits = Bits()
    if order == 0:
        bits.start(0xB3)
        bits.put(WIDTH, 12)
        bits.put(HEIGHT, 12)
        bits.put(1, 4)           # square pixels
        bits.put(3, 4)           # 25 pictures a second
        bits.put(1000, 18)       # 400 kbit/s
        bits.put(1, 1)
        bits.put(20, 10)
        bits.put(0, 3)           # not constrained, default matrices
        bits.start(0xB8)
        seconds = frame // FPS
        bits.put(0, 1)
        bits.put(seconds // 3600, 5)
        bits.put(seconds // 60 % 60, 6)
        bits.put(1, 1)
        bits.put(seconds % 60, 6)
        bits.put(frame % FPS, 6)
        bits.put(1, 1)           # closed group
        bits.put(0, 1)
    bits.start(0x00)
    bits.put(order, 10)
    bits.put(1, 3)               # intra picture
    bits.put(0xFFFF, 16)
    bits.put(0, 1)
    for row in range(HEIGHT // 16):
        bits.start(row + 1)
        bits.put(8, 5)
        bits.put(0, 1)
        luma, cb, cr = 128, 128, 128
        for column in range(WIDTH // 16):
            band = (column + frame // 5) % 4
            value = (40, 110, 180, 235)[band]
            bits.code("1")       # the next macroblock
            bits.code("1")       # intra
            for block in range(4):
                dc_difference(bits, LUMA_DC, value - luma if block == 0 else 0)
                luma = value
                bits.code("10")
            for target, name in (((90, 160, 200, 60)[band], "cb"), ((200, 80, 120, 150)[band], "cr")):
                past = cb if name == "cb" else cr
                dc_difference(bits, CHROMA_DC, target - past)
                if name == "cb":
                    cb = target
                else:
                    cr = target
                bits.code("10")
    return bits.data()


def mpeg_crc(data):
    crc = 0xFFFFFFFF
    for byte in data:
        crc ^= byte << 24
        for _ in range(8):
            crc = ((crc << 1) ^ 0x04C11DB7) if crc & 0x80000000 else crc << 1
            crc &= 0xFFFFFFFF
    return crc


VIDEO_PID, PMT_PID = 0x100, 0x1000


def section(table_id, body):
    head = bytes([table_id]) + struct.pack(">H", 0xB000 | (len(body) + 4))
    data = head + body
    return data + struct.pack(">I", mpeg_crc(data))


def ts_packets(pid, payload, counters, pcr=None):
    """`payload` cut into transport packets of `pid`, the first one starting a unit (and carrying
    `pcr`, in 90 kHz ticks), the last one padded by its adaptation field."""
    packets, first = [], True
    while payload or first:
        adaptation = b""
        if first and pcr is not None:
            adaptation = bytes([0x10]) + struct.pack(">IH", pcr >> 1, ((pcr & 1) << 15) | 0x7E00)
        room = 184 - (len(adaptation) + 1 if adaptation else 0)
        if len(payload) < room:
            fill = room - len(payload)
            if adaptation:
                adaptation += b"\xff" * fill
            elif fill == 1:
                adaptation = None
            else:
                adaptation = bytes([0x00]) + b"\xff" * (fill - 2)
        chunk, payload = payload[:room], payload[room:]
        header = struct.pack(">BH", 0x47, (0x4000 if first else 0) | pid)
        counter = counters.get(pid, 0)
        counters[pid] = (counter + 1) % 16
        if adaptation is None:
            packet = header + bytes([0x30 | counter, 0]) + chunk
        elif adaptation:
            packet = header + bytes([0x30 | counter, len(adaptation)]) + adaptation + chunk
        else:
            packet = header + bytes([0x10 | counter]) + chunk
        assert len(packet) == 188, len(packet)
        packets.append(packet)
        first = False
    return b"".join(packets)


def pts_bytes(pts):
    return bytes([0x21 | ((pts >> 29) & 0x0E), (pts >> 22) & 0xFF, 0x01 | ((pts >> 14) & 0xFE),
                  (pts >> 7) & 0xFF, 0x01 | ((pts << 1) & 0xFE)])


def segment(index):
    """Transport segment `index`: tables, then one PES packet per picture."""
    counters = {}
    pat = section(0x00, struct.pack(">HBBBHH", 1, 0xC1, 0, 0, 1, 0xE000 | PMT_PID))
    pmt = section(0x02, struct.pack(">HBBBHHBHH", 1, 0xC1, 0, 0, 0xE000 | VIDEO_PID, 0xF000,
                                    0x01, 0xE000 | VIDEO_PID, 0xF000))
    out = ts_packets(0, b"\x00" + pat, counters) + ts_packets(PMT_PID, b"\x00" + pmt, counters)
    count = SEGMENT_SECONDS * FPS
    for i in range(count):
        frame = index * count + i
        ticks = frame * 90000 // FPS
        picture = elementary_frame(frame, i)
        pes = b"\x00\x00\x01\xe0\x00\x00\x80\x80\x05" + pts_bytes(ticks + 9000) + picture
        out += ts_packets(VIDEO_PID, pes, counters, pcr=ticks)
    return out


def write_movie(network_dir):
    """The playlists and segments on the network's web server; answers the master's address and
    the served paths."""
    base = os.environ.get("TESTNET_HTTP_URL")
    if not base:
        raise Failure("the test network has no web server (TESTNET_HTTP_URL)")
    folder = os.path.join(network_dir, "www", MOVIE_DIR)
    os.makedirs(folder, exist_ok=True)
    names = ["seg%d.ts" % i for i in range(SEGMENTS)]
    for i, name in enumerate(names):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(segment(i))
    with open(os.path.join(folder, MASTER), "w", encoding="utf-8") as f:
        f.write("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=400000,RESOLUTION=%dx%d\n%s\n"
                % (WIDTH, HEIGHT, MEDIA))
    with open(os.path.join(folder, MEDIA), "w", encoding="utf-8") as f:
        f.write("#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:%d\n#EXT-X-MEDIA-SEQUENCE:0\n"
                % SEGMENT_SECONDS)
        for name in names:
            f.write("#EXTINF:%d.0,\n%s\n" % (SEGMENT_SECONDS, name))
        f.write("#EXT-X-ENDLIST\n")
    paths = ["/%s/%s" % (MOVIE_DIR, name) for name in [MASTER, MEDIA] + names]
    return base.rstrip("/") + "/%s/%s" % (MOVIE_DIR, MASTER), paths


def not_served(network_dir, paths):
    """The paths the web server's log does not show fetched yet."""
    path = os.path.join(network_dir, "http.log")
    log = open(path, encoding="utf-8", errors="replace").read() if os.path.exists(path) else ""
    return [p for p in paths if p not in log]


def wait_served(session, network_dir, paths):
    """Lets the movie play until the web server has served every playlist and segment."""
    browse.wait_for(session, lambda s: not not_served(network_dir, paths),
                    "the web server's log does not show every playlist and segment fetched",
                    PLAY_LIMIT)
    print("play-testnet: the web server served %s" % ", ".join(paths))


def check_picture(path):
    width, height, rows = browse.png_pixels(path)
    colours = {pixel for row in rows[::4] for pixel in row[::4]}
    if len(colours) < 4:
        raise Failure("the picture %s shows %d colours: a blank frame" % (path, len(colours)))
    print("play-testnet: the picture of the player shows %d colours" % len(colours))


def play_session(tavrin, bundle, home, work, network_dir, address, paths):
    session = browse.app_session(tavrin, home, bundle, work)
    watch = browse.SocketWatch(session.process.pid, network_dir)
    try:
        browse.bootstrap_to_home_page(session)
        session.run('tap "%s"' % browse.ADDRESS_FIELD)
        session.run("clear")
        session.run('type "%s"' % address)
        session.run("return")
        browse.wait_for(session, lambda s: PLAYER.search(s) and TOAST in s,
                        "the movie player did not show with the streaming toast", PLAY_LIMIT)
        print("play-testnet: the movie player shows with the streaming toast")
        screen = browse.wait_for(session, lambda s: PLAYER.search(s) and TIME_TEXT.search(s),
                                 "the remaining-time label never showed a time", PLAY_LIMIT)
        print("play-testnet: the remaining time reads %s" % TIME_TEXT.search(screen).group(0))
        picture = os.path.join(work, "playing.png")
        session.run("shot %s" % picture)
        check_picture(picture)
        wait_served(session, network_dir, paths)
        session.run("tap Done")
        browse.wait_for(session, lambda s: not PLAYER.search(s) and "WebView" in s,
                        "the page did not show again after Done", browse.PAGE_LIMIT)
        print("play-testnet: Done closed the player, the page shows again")
        quit_in_order(session)
    finally:
        watch.stop()
        session.kill()
    watch.check()
    browse.check_only_answers(session)


def main():
    def run(tavrin, bundle, network_dir, torrc_lines):
        browse.check_namespace()
        work, home, test_bundle = fresh_home(network_dir, "play-testnet", bundle, torrc_lines)
        address, paths = write_movie(network_dir)
        play_session(tavrin, test_bundle, home, work, network_dir, address, paths)

    browse.testnet_main("play-testnet", run, "play-testnet")


if __name__ == "__main__":
    main()
