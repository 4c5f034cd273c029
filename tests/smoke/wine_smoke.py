#!/usr/bin/python3
"""Starts the zipped Windows build under Wine in a private Xvfb, as a user
would: unpacked to a folder of its own, opening an MP3 given as its argument.

usage: wine_smoke.py --zip PATH --wine PATH

The editor must print its banner, show its 850 × 750 window with the
program's title, and save the file it opened when Ctrl+S is pressed: the
file keeps its audio and its title, and its backup beside it holds the
bytes it had before. Started where Qt cannot start, it must print why after
the banner and end without waiting.

Exit status: 0 passed, 1 failed, 77 Xvfb, xwininfo or xdotool missing.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from smoke_test import (BANNER, WINDOW_HEIGHT, WINDOW_WIDTH, Failure, Output,  # noqa: E402
                        check_saved_song, find_window, geometry, show_geometry, song_bytes, start_xvfb, stop,
                        tail, viewable_windows, wait_until, window_info)

# The first start makes Wine's prefix, which takes a while on a new machine.
WINDOW_TIMEOUT = 180.0
SAVE_TIMEOUT = 30.0
CRLF_BANNER = BANNER.replace(b"\n", b"\r\n")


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


def run(zip_path, wine, workdir):
    with zipfile.ZipFile(zip_path) as archive:
        archive.extractall(workdir)
    exe = os.path.join(workdir, "mp3_editor", "mp3_editor.exe")
    if not os.path.isfile(exe):
        raise Failure(f"{zip_path} holds no mp3_editor/mp3_editor.exe")
    music = os.path.join(workdir, "Моя музыка")
    os.mkdir(music)
    song = os.path.join(music, "Песня 🎵.mp3")
    original = song_bytes()
    with open(song, "wb") as f:
        f.write(original)

    env = wine_environment(workdir)
    # Qt's default font engine under Wine fails on Linux's colour emoji font.
    env["WINEQT_QPA_PLATFORM"] = "windows:fontengine=freetype"
    xvfb = editor = None
    with open(os.path.join(workdir, "xvfb.log"), "wb") as xvfb_log, \
            open(os.path.join(workdir, "editor.stderr"), "wb") as editor_log:
        try:
            xvfb, display = start_xvfb(1920, 1080, env, xvfb_log)
            env["DISPLAY"] = display
            editor = subprocess.Popen([wine, exe, windows_path(song)], cwd=workdir,
                                      stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                      stderr=editor_log, env=env)
            out = Output(editor.stdout)

            def shown():
                out.drain()
                if editor.poll() is not None:
                    raise Failure(f"the editor exited with {editor.returncode} before its "
                                  f"window appeared; stderr:\n{tail(editor_log.name)}")
                return find_window(env)

            windows = wait_until(shown, WINDOW_TIMEOUT, "no window titled as the program's")
            window = windows[0]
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
            if sorted(os.listdir(music)) != sorted([os.path.basename(song),
                                                    os.path.basename(backup)]):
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


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--zip", required=True)
    parser.add_argument("--wine", required=True)
    args = parser.parse_args()
    for tool in ("Xvfb", "xwininfo", "xdotool"):
        if shutil.which(tool) is None:
            print(f"SKIP: {tool} is missing", file=sys.stderr)
            return 77
    workdir = tempfile.mkdtemp(prefix="wine-smoke-")
    try:
        run(args.zip, args.wine, workdir)
    except (Failure, subprocess.SubprocessError) as error:
        print(f"FAIL: {error}", file=sys.stderr)
        return 1
    finally:
        shutil.rmtree(workdir, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
