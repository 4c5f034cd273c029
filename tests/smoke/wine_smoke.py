#!/usr/bin/python3
"""Starts the zipped Windows build under Wine in a private Xvfb, as a user
would: unpacked to a folder of its own, opening an MP3 given as its argument.

usage: wine_smoke.py --zip PATH --wine PATH --linux-binary PATH [--screenshots DIR]

Started without a file, its window must look like the Linux build's window
in an X server of the same size and depth with the same fonts: the two
screenshots may differ in only a few pixels, and the title's emoji must be
drawn in both. Then, started with an MP3, the
editor must print its banner, show its 850 × 750 window with the program's
title, and save the file it opened when Ctrl+S is pressed: the file keeps
its audio and its title, and its backup beside it holds the bytes it had
before. Started where Qt cannot start, it must print why after the banner
and end without waiting. With --screenshots, both screenshots are kept
there as XWD files.

Exit status: 0 passed, 1 failed, 77 Xvfb, xwininfo, xdotool or xwd missing.
"""

import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from smoke_test import (BANNER, WINDOW_HEIGHT, WINDOW_WIDTH, Failure, Output,  # noqa: E402
                        base_environment, check_saved_song, find_window, geometry, show_geometry,
                        song_bytes, start_xvfb, stop, tail, viewable_windows, wait_until,
                        window_info)

# The first start makes Wine's prefix, which takes a while on a new machine.
WINDOW_TIMEOUT = 180.0
SAVE_TIMEOUT = 30.0
CRLF_BANNER = BANNER.replace(b"\n", b"\r\n")
SCREEN = (1920, 1080)

# A pixel counts as different when one of its colour channels is more than
# this apart: Wine and Linux's FreeType smooth the same glyph's edges a little
# differently.
PIXEL_TOLERANCE = 64
# The share of the window's pixels that may differ, halfway between the two
# cases seen: the same layout differs in about 5 % (glyphs placed a pixel
# apart, edges smoothed otherwise, emoji in one colour rather than many); emoji
# drawn at their bitmaps' full size, which cover the group titles and push
# the panels and the Save button's text apart, make about 15 %.
MAX_DIFFERING_SHARE = 0.10
# Where the title's emoji (🎵) stands in the window, left of the title's
# first letter: a Wine that leaves emoji out draws only background there.
TITLE_EMOJI_BOX = (318, 8, 338, 40)  # left, top, right, bottom
# The least share of that box an emoji covers: about 13 % on Linux, a
# quarter under Wine's monochrome emoji font, none when it is left out.
MIN_EMOJI_INK = 0.05
# The window is painted a moment after it is mapped: it is taken once two
# screenshots this far apart agree, or as it is after STEADY_TIMEOUT.
STEADY_INTERVAL = 0.5
STEADY_TIMEOUT = 15.0


def windows_path(path):
    """Wine shows Linux's root as the drive Z:."""
    return "Z:" + path.replace("/", "\\")


def wine_environment(workdir):
    env = dict(os.environ)
    # A prefix of its own: a Wine left running in another one (by the tests,
    # without a display) would take the window where no X server shows it.
    env["WINEPREFIX"] = os.path.join(workdir, "wine")
    env["WINEDEBUG"] = "-all"
    env["WINEDLLOVERRIDES"] = "mscoree,mshtml="  # no offer to install Mono or Gecko
    return env


def read_xwd(data):
    """(width, height, pixels as 0xRRGGBB) from xwd's dump of a window on a
    TrueColor screen of 24 or 32 bits a pixel."""
    (header_size, _, _, _, width, height, _, byte_order, _, _, _, bits_per_pixel,
     bytes_per_line, _, red, green, blue, _, _, colours) = struct.unpack(">20I", data[:80])
    if bits_per_pixel not in (24, 32) or (red, green, blue) != (0xFF0000, 0xFF00, 0xFF):
        raise Failure(f"xwd gave {bits_per_pixel}-bit pixels, masks {red:x} {green:x} {blue:x}")
    step = bits_per_pixel // 8
    order = "little" if byte_order == 0 else "big"
    start = header_size + 12 * colours  # each colour map entry is 12 bytes
    pixels = []
    for y in range(height):
        row = data[start + y * bytes_per_line:start + y * bytes_per_line + width * step]
        pixels += [int.from_bytes(row[x:x + step], order) & 0xFFFFFF
                   for x in range(0, width * step, step)]
    return width, height, pixels


def screenshot(window, env, keep=None):
    """The window as it is on the screen, once its painting has settled;
    written to `keep` too when given."""
    def take():
        return subprocess.run(["xwd", "-silent", "-id", window], env=env, check=True,
                              capture_output=True, timeout=30).stdout
    dump = take()
    deadline = time.monotonic() + STEADY_TIMEOUT
    while time.monotonic() < deadline:
        time.sleep(STEADY_INTERVAL)
        previous, dump = dump, take()
        if dump == previous:
            break
    if keep:
        with open(keep, "wb") as f:
            f.write(dump)
    return read_xwd(dump)


def differing_share(a, b):
    """The share of pixels that differ by more than PIXEL_TOLERANCE in a
    channel; 1 when the two are not of one size."""
    (width, height, pixels), (other_width, other_height, others) = a, b
    if (width, height) != (other_width, other_height):
        return 1.0
    differing = sum(1 for p, q in zip(pixels, others)
                    if p != q and max(abs((p >> shift & 0xFF) - (q >> shift & 0xFF))
                                      for shift in (0, 8, 16)) > PIXEL_TOLERANCE)
    return differing / (width * height)


def ink_share(shot, box):
    """The share of the pixels in `box` that stand apart from the box's most
    common colour, its background, by more than PIXEL_TOLERANCE."""
    width, _, pixels = shot
    left, top, right, bottom = box
    inside = [pixels[y * width + x] for y in range(top, bottom) for x in range(left, right)]
    background = max(set(inside), key=inside.count)
    inked = sum(1 for p in inside
                if max(abs((p >> shift & 0xFF) - (background >> shift & 0xFF))
                       for shift in (0, 8, 16)) > PIXEL_TOLERANCE)
    return inked / len(inside)


def wait_for_window(editor, env, editor_log, timeout, who, meanwhile=None):
    """The windows titled as the program's, once the process `editor` shows
    one; a failure, with the end of its stderr, when it ends first.
    `meanwhile` is called while waiting (to read the output as it comes)."""
    def shown():
        if meanwhile:
            meanwhile()
        if editor.poll() is not None:
            raise Failure(f"{who} exited with {editor.returncode} before its window "
                          f"appeared; stderr:\n{tail(editor_log.name)}")
        return find_window(env)

    return wait_until(shown, timeout, f"no window titled as the program's from {who}")


def linux_screenshot(binary, workdir, keep=None):
    """The Linux build's window, started without a file in an X server of its own
    of the size and depth Wine's has."""
    runtime = tempfile.mkdtemp(prefix="runtime-", dir=workdir)
    os.chmod(runtime, 0o700)
    env = base_environment(runtime)
    xvfb = editor = None
    with open(os.path.join(workdir, "linux-xvfb.log"), "wb") as xvfb_log, \
            open(os.path.join(workdir, "linux.stderr"), "wb") as editor_log:
        try:
            xvfb, env["DISPLAY"] = start_xvfb(*SCREEN, env, xvfb_log)
            editor = subprocess.Popen([binary], stdin=subprocess.DEVNULL,
                                      stdout=subprocess.DEVNULL, stderr=editor_log, env=env)

            window = wait_for_window(editor, env, editor_log, 30.0, "the Linux build")[0]
            return screenshot(window, env, keep)
        finally:
            stop(editor)
            stop(xvfb)


def check_looks_like_linux(exe, wine, env, workdir, linux_binary, keep_dir):
    """Started without a file, the window is drawn as the Linux build draws it."""
    keep = (lambda name: os.path.join(keep_dir, name)) if keep_dir else (lambda name: None)
    with open(os.path.join(workdir, "empty.stderr"), "wb") as editor_log:
        editor = subprocess.Popen([wine, exe], cwd=workdir, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=editor_log, env=env)
        try:
            window = wait_for_window(editor, env, editor_log, WINDOW_TIMEOUT, "the editor")[0]
            windows_look = screenshot(window, env, keep("wine.xwd"))
        finally:
            stop(editor)
            wait_until(lambda: not find_window(env), 30.0, "the window stayed after the editor ended")
    linux_look = linux_screenshot(linux_binary, workdir, keep("linux.xwd"))
    share = differing_share(windows_look, linux_look)
    if share > MAX_DIFFERING_SHARE:
        raise Failure(f"the window differs from the Linux build's in {share:.1%} of its pixels, "
                      f"more than {MAX_DIFFERING_SHARE:.0%}")
    # The few pixels emoji take would pass the comparison without them.
    if ink_share(linux_look, TITLE_EMOJI_BOX) < MIN_EMOJI_INK:
        raise Failure(f"the Linux build draws no emoji in {TITLE_EMOJI_BOX}: the title moved, "
                      "and the box this test looks in must move with it")
    if ink_share(windows_look, TITLE_EMOJI_BOX) < MIN_EMOJI_INK:
        raise Failure("the title's emoji is not drawn under Wine")
    return share


def start_with_song(wine, exe, song, env, workdir, editor_log):
    """`exe` under Wine with `song` as its argument, and its output."""
    editor = subprocess.Popen([wine, exe, windows_path(song)], cwd=workdir,
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=editor_log, env=env)
    return editor, Output(editor.stdout)


def check_opens_and_saves(editor, out, song, original, env, editor_log):
    """What a user meets once the program is started with `song`: its window
    at the layout's size, the banner first on its output, and Ctrl+S saving
    the song with its backup and saying so in a box."""
    window = wait_for_window(editor, env, editor_log, WINDOW_TIMEOUT, "the editor",
                             meanwhile=out.drain)[0]
    # Wine draws no frame of its own without a window manager, so the
    # window is the client area: as large as the layout asks.
    size = geometry(window_info(window, env))
    if size is None or size[:2] != (WINDOW_WIDTH, WINDOW_HEIGHT):
        raise Failure(f"window is {show_geometry(size)}, not "
                      f"{WINDOW_WIDTH}x{WINDOW_HEIGHT}")
    out.wait_for(lambda data: len(data) >= len(CRLF_BANNER), 5.0)
    if not (out.data.startswith(CRLF_BANNER) or out.data.startswith(BANNER)):
        raise Failure(f"stdout did not begin with the banner; got {out.data[:300]!r}")

    # Ctrl+S saves what the form holds, which is what the file had.
    backup = song + ".backup"
    subprocess.run(["xdotool", "windowfocus", "--sync", window, "key", "ctrl+s"],
                   env=env, check=True, timeout=30, capture_output=True)
    wait_until(lambda: os.path.exists(backup) and os.path.getsize(backup) == len(original),
               SAVE_TIMEOUT, "no backup appeared after Ctrl+S")
    # The save's message box comes up once the file is written.
    wait_until(lambda: len(viewable_windows(env)) > 1 or None, SAVE_TIMEOUT,
               "no message box after the save")
    check_saved_song(song, backup, original)


def plant_song(workdir):
    """A song in a folder of music, both with names beyond ASCII: its path
    and its bytes."""
    music = os.path.join(workdir, "Моя музыка")
    os.mkdir(music)
    song = os.path.join(music, "Песня 🎵.mp3")
    original = song_bytes()
    with open(song, "wb") as f:
        f.write(original)
    return song, original


def run(zip_path, wine, workdir, linux_binary, keep_dir=None):
    with zipfile.ZipFile(zip_path) as archive:
        archive.extractall(workdir)
    exe = os.path.join(workdir, "mp3_editor", "mp3_editor.exe")
    if not os.path.isfile(exe):
        raise Failure(f"{zip_path} holds no mp3_editor/mp3_editor.exe")
    song, original = plant_song(workdir)

    env = wine_environment(workdir)
    xvfb = editor = None
    with open(os.path.join(workdir, "xvfb.log"), "wb") as xvfb_log, \
            open(os.path.join(workdir, "editor.stderr"), "wb") as editor_log:
        try:
            xvfb, display = start_xvfb(*SCREEN, env, xvfb_log)
            env["DISPLAY"] = display
            share = check_looks_like_linux(exe, wine, env, workdir, linux_binary, keep_dir)
            print(f"ok: the window looks like the Linux build's ({share:.1%} of its pixels differ)")
            editor, out = start_with_song(wine, exe, song, env, workdir, editor_log)
            check_opens_and_saves(editor, out, song, original, env, editor_log)
            music = os.path.dirname(song)
            if sorted(os.listdir(music)) != sorted([os.path.basename(song),
                                                    os.path.basename(song) + ".backup"]):
                raise Failure(f"the folder holds {sorted(os.listdir(music))}")
            print("ok: window 850x750, banner, opened and saved with a backup")
            check_startup_failure(exe, wine, workdir)
            print("ok: a start-up failure is printed and does not wait")
        finally:
            stop(editor)
            # Ends what Wine left running for this prefix.
            server = os.path.join(os.path.dirname(wine), "wineserver")
            if os.path.exists(server):
                subprocess.run([server, "-k"], env=env, capture_output=True, timeout=30)
            stop(xvfb)
            if editor is not None and editor.stdout is not None:
                editor.stdout.close()


def check_startup_failure(exe, wine, workdir):
    """A platform that cannot start: the failure is printed after the banner,
    and the program ends without waiting for Enter (its input stays open)."""
    env = wine_environment(workdir)
    env["WINEQT_QPA_PLATFORM"] = "no-such-platform"
    with open(os.path.join(workdir, "failure.stderr"), "wb") as log:
        editor = subprocess.Popen([wine, exe], cwd=workdir, stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, stderr=log, env=env)
        try:
            out, _ = editor.communicate(timeout=60)
        except subprocess.TimeoutExpired:
            stop(editor)
            raise Failure("a start-up failure waited instead of ending")
    text = out.replace(b"\r\n", b"\n")
    if not text.startswith(BANNER) or "❌ Ошибка: ".encode() not in text:
        raise Failure(f"a start-up failure printed {out[:400]!r}")
    if editor.returncode == 0:
        raise Failure("a start-up failure ended with status 0")


def run_checks(tools, prefix, checks):
    """`checks(workdir)` in a folder of its own, removed after them, once
    every one of `tools` is found: the exit status, 77 when a tool is
    missing and 1, with why, when a check fails."""
    for tool in tools:
        if shutil.which(tool) is None:
            print(f"SKIP: {tool} is missing", file=sys.stderr)
            return 77
    workdir = tempfile.mkdtemp(prefix=prefix)
    try:
        checks(workdir)
    except (Failure, subprocess.SubprocessError) as error:
        print(f"FAIL: {error}", file=sys.stderr)
        return 1
    finally:
        shutil.rmtree(workdir, ignore_errors=True)
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--zip", required=True)
    parser.add_argument("--wine", required=True)
    parser.add_argument("--linux-binary", required=True)
    parser.add_argument("--screenshots")
    args = parser.parse_args()
    if args.screenshots:
        os.makedirs(args.screenshots, exist_ok=True)
    return run_checks(("Xvfb", "xwininfo", "xdotool", "xwd"), "wine-smoke-",
                      lambda workdir: run(args.zip, args.wine, workdir, args.linux_binary,
                                          args.screenshots))


if __name__ == "__main__":
    sys.exit(main())
