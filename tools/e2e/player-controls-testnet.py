#!/usr/bin/env python3
"""player-controls-testnet.py - a person on the phone plays a movie of Documents in the movie
player and uses its controls, on the private Tor network.

Usage: tools/testnet/testnet.sh DIR -- player-controls-testnet.py TAVRIN BUNDLE MAKE_MOVIE

Runs on a ready network of tools/testnet (TESTNET_DIR, TESTNET_TORRC in the environment), with
the console session of browse-testnet.py, on a fresh home whose Documents holds "clip.mp4",
written before the start by MAKE_MOVIE (the media tests' FFmpeg fixture as a program: 60 s,
two audio tracks):
  - `TAVRIN --device iphone --home HOME --bundle TEST_BUNDLE --console`; `wait` until the
    "Connecting..." alert is gone;
  - `tap` the toolbar's file-manager button, `select clip.mp4`, `sheet "Play Media"`: the movie
    player shows and plays (its remaining time shows a time, its play/pause button the pause
    picture);
  - `tap` the speed button ("normal.png"): it shows "oneandhalf.png";
  - `remote 101` (pause): the play/pause button shows "immpc-button-play.png"; `remote 103`
    (play or pause): it shows "immpc-button-pause.png"; `shot` of the player with its HUD;
  - `tap` the aspect button ("ratioIcon"): the toast "Aspect Ratio: 4:3" shows;
  - `tap` the audio-track button: the sheet "Choose Audio Track" has exactly one entry that
    begins "✔", and "Cancel" last; `sheet Cancel` closes it;
  - `tap` the movie view: after the fade the HUD and the top bar are hidden; a second tap shows
    them again, `tap Done` closes the player; `quit` ends the app with status 0.
All through the session every TCP and UDP socket of the app is on loopback, to the network or to
itself, and the console's standard output holds its answers only. Exits 0 when every step held,
1 with the reason otherwise; the transcripts, logs and the picture are kept in
DIR/player-controls-testnet/.
"""

import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from tavrinconsole import fresh_home, load_session_script, quit_in_order  # noqa: E402

browse = load_session_script("browse-testnet.py")
play = load_session_script("play-testnet.py")
Failure = browse.Failure

NAME = "player-controls-testnet"
CLIP = "clip.mp4"
CLIP_SECONDS = 60
CLIP_AUDIO = ["aac", "aac"]
FILE_MANAGER_BUTTON = "Filing_Double"
PLAY_MEDIA = "Play Media"
PLAYER = re.compile(r"^presented: MVLCMovieViewController\b", re.M)
# The player's controls, as its layouts tag them.
DONE_TAG, PLAY_OR_PAUSE_TAG, AUDIO_TRACK_TAG, SPEED_TAG = 1, 2, 5, 7
PAUSE_PICTURE = "immpc-button-pause.png"
PLAY_PICTURE = "immpc-button-play.png"
NORMAL_SPEED = "normal.png"
ONE_AND_HALF_SPEED = "oneandhalf.png"
# The remaining-time label once the movie plays ("--:--" before).
REMAINING_TIME = re.compile(r'^ *BarButton \([^)]*\) title="(-\d+:\d\d(?::\d\d)?)"$', re.M)
ASPECT_BUTTON = "ratioIcon"
ASPECT_TOAST = "Aspect Ratio: 4:3"
AUDIO_SHEET = "Choose Audio Track"
# A point of the movie view that no control of the phone's layout covers (the top bar ends at
# 64, the HUD starts 80 points above the bottom of the 568-point screen).
MOVIE_POINT = "160,200"
# How long, in seconds of the app's run loop, the player may take to start playing or to change
# its state, the HUD to fade, and the player to go after Done.
PLAY_LIMIT = 20
FADE_LIMIT = 1


def button_line(screen, tag):
    """The view tree's line of the shown button tagged `tag`, or None."""
    match = re.search(r"^ *Button \([^)]*\)[^\n]* #%d\b[^\n]*$" % tag, screen, re.M)
    return match.group(0) if match else None


def shows_picture(tag, picture):
    def done(screen):
        line = button_line(screen, tag)
        return line is not None and ('image="%s"' % picture) in line
    return done


def sheet_buttons(screen, title):
    """The button titles of the sheet `title` on the screen, in order, or None. Titles may hold
    brackets of their own, so the line is cut at its numbered marks in turn."""
    match = re.search(r'^sheet "%s" buttons:(.*)$' % re.escape(title), screen, re.M)
    if not match:
        return None
    text, buttons, index = match.group(1), [], 0
    start = text.find(" [0] ")
    while start >= 0:
        begin = start + len(" [%d] " % index)
        index += 1
        following = text.find(" [%d] " % index, begin)
        buttons.append(text[begin:following if following >= 0 else len(text)])
        start = following
    return buttons


def make_clip(make_movie, home):
    documents = os.path.join(home, "Documents")
    os.makedirs(documents, exist_ok=True)
    path = os.path.join(documents, CLIP)
    subprocess.run([make_movie, path, str(CLIP_SECONDS)] + CLIP_AUDIO, check=True)
    print("%s: Documents/%s made (%d s, %d audio tracks, %d bytes)"
          % (NAME, CLIP, CLIP_SECONDS, len(CLIP_AUDIO), os.path.getsize(path)))


def open_clip(session):
    session.run("tap %s" % FILE_MANAGER_BUTTON)
    session.run('select "%s"' % CLIP)
    session.run('sheet "%s"' % PLAY_MEDIA)
    # Playing, rather than a fixed wait: the remaining time shows a time, the button the pause
    # picture.
    screen = browse.wait_for(session, lambda s: PLAYER.search(s) and REMAINING_TIME.search(s) and
                             shows_picture(PLAY_OR_PAUSE_TAG, PAUSE_PICTURE)(s),
                             "the movie player did not show %s playing" % CLIP, PLAY_LIMIT)
    print("%s: the movie player plays %s, the remaining time reads %s"
          % (NAME, CLIP, REMAINING_TIME.search(screen).group(1)))
    return screen


def speed(session, screen):
    if not shows_picture(SPEED_TAG, NORMAL_SPEED)(screen):
        raise Failure("the speed button does not show %r:\n%s" % (NORMAL_SPEED, screen))
    session.run("tap %s" % NORMAL_SPEED)
    screen = session.run("screen")
    if not shows_picture(SPEED_TAG, ONE_AND_HALF_SPEED)(screen):
        raise Failure("after a tap the speed button shows %r, not %r"
                      % (button_line(screen, SPEED_TAG), ONE_AND_HALF_SPEED))
    print("%s: the speed button went from %s to %s" % (NAME, NORMAL_SPEED, ONE_AND_HALF_SPEED))


def remote_control(session, work):
    for subtype, picture in ((101, PLAY_PICTURE), (103, PAUSE_PICTURE)):
        session.run("remote %d" % subtype)
        browse.wait_for(session, shows_picture(PLAY_OR_PAUSE_TAG, picture),
                        "after remote %d the play/pause button does not show %r"
                        % (subtype, picture), PLAY_LIMIT)
        print("%s: remote %d: the play/pause button shows %s" % (NAME, subtype, picture))
    # The player with its HUD, as a picture that is not of one colour (kept for a look).
    picture = os.path.join(work, "player.png")
    session.run("shot %s" % picture)
    play.check_picture(picture)


def aspect(session):
    session.run("tap %s" % ASPECT_BUTTON)
    screen = session.run("screen")
    if ('text="%s"' % ASPECT_TOAST) not in screen:
        raise Failure("no toast %r after the aspect button:\n%s" % (ASPECT_TOAST, screen))
    print("%s: the aspect button's toast reads %r" % (NAME, ASPECT_TOAST))


def audio_tracks(session):
    session.run("tap #%d" % AUDIO_TRACK_TAG)
    screen = session.run("screen")
    buttons = sheet_buttons(screen, AUDIO_SHEET)
    if buttons is None:
        raise Failure("no sheet %r after the audio-track button:\n%s" % (AUDIO_SHEET, screen))
    checked = [b for b in buttons if b.startswith("✔")]
    if len(checked) != 1 or not buttons or buttons[-1] != "Cancel":
        raise Failure("the sheet %r holds %r: not one entry with ✔ and \"Cancel\" last"
                      % (AUDIO_SHEET, buttons))
    session.run("sheet Cancel")
    screen = session.run("screen")
    if sheet_buttons(screen, AUDIO_SHEET) is not None:
        raise Failure("the sheet %r stayed after Cancel:\n%s" % (AUDIO_SHEET, screen))
    print("%s: the sheet %r offered %r; Cancel closed it" % (NAME, AUDIO_SHEET, buttons))


def hud_shown(screen):
    return button_line(screen, PLAY_OR_PAUSE_TAG) is not None and \
        button_line(screen, DONE_TAG) is not None


def hud_and_done(session):
    session.run("tap %s" % MOVIE_POINT)
    browse.wait_for(session, lambda s: all(button_line(s, tag) is None for tag in
                                           (DONE_TAG, PLAY_OR_PAUSE_TAG, SPEED_TAG)),
                    "a tap on the movie did not hide the HUD and the top bar", FADE_LIMIT)
    print("%s: a tap on the movie hid the HUD after its fade" % NAME)
    session.run("tap %s" % MOVIE_POINT)
    browse.wait_for(session, hud_shown, "a second tap on the movie did not show the HUD",
                    FADE_LIMIT)
    session.run("tap Done")
    browse.wait_for(session, lambda s: not PLAYER.search(s), "Done did not close the player",
                    PLAY_LIMIT)
    print("%s: a second tap showed the HUD again; Done closed the player" % NAME)


def run_session(tavrin, bundle, network_dir, torrc_lines, make_movie):
    browse.check_namespace()
    work, home, test_bundle = fresh_home(network_dir, NAME, bundle, torrc_lines)
    make_clip(make_movie, home)
    session = browse.app_session(tavrin, home, test_bundle, work, device="iphone")
    watch = browse.SocketWatch(session.process.pid, network_dir)
    try:
        browse.bootstrap(session, session.run("screen"))
        screen = open_clip(session)
        speed(session, screen)
        remote_control(session, work)
        aspect(session)
        audio_tracks(session)
        hud_and_done(session)
        quit_in_order(session)
    finally:
        watch.stop()
        session.kill()
    watch.check()
    browse.check_only_answers(session)


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: testnet.sh DIR -- %s.py TAVRIN BUNDLE MAKE_MOVIE" % NAME)
    make_movie = sys.argv.pop()
    browse.testnet_main(NAME, lambda *args: run_session(*args, make_movie), NAME)


if __name__ == "__main__":
    main()
