#!/usr/bin/python3
"""The README's first command, as a new user runs it: `scripts/run SONG` in a
fresh clone of the committed HEAD, with a display of its own.

usage: check_run.py [--repo DIR] [--timeout SECONDS]

scripts/run must install what the program needs, build it and start it with
the song as its argument: the program's window must appear, the song must be
loaded (Ctrl+S saves it, keeping its old bytes in song.mp3.backup and its
audio in the file), and closing the window as a window manager does must end
the command with status 0. Only this check's own tools (Xvfb, xwininfo,
xdotool, git) are installed here, when missing; all else is up to scripts/run.

Exit status: 0 passed, 1 failed.
"""

import argparse
import ctypes
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "smoke"))
from smoke_test import (TITLE, Failure, base_environment, dismiss_box,  # noqa: E402
                        find_window, save_by_ctrl_s, song_bytes, start_xvfb, tail)

# Command -> the Debian package it comes in.
TOOLS = {"Xvfb": "xvfb", "xwininfo": "x11-utils", "xdotool": "xdotool", "git": "git"}

# Setting up a fresh machine and building there take minutes on 2 cores.
DEFAULT_TIMEOUT = 1800.0
PROGRESS_EVERY = 60.0
SAVE_TIMEOUT = 30.0
EXIT_TIMEOUT = 15.0
POLL = 1.0
LOG_LINES = 40


def say(text):
    print(f"check_run: {text}", flush=True)


def minutes(seconds):
    return f"{int(seconds // 60)} min {int(seconds % 60)} s"


def ensure_tools():
    missing = sorted({package for tool, package in TOOLS.items() if shutil.which(tool) is None})
    if not missing:
        return
    say(f"installing this check's own tools: {' '.join(missing)}")
    sudo = [] if os.geteuid() == 0 else ["sudo"]
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    for args in (["apt-get", "update", "-q"],
                 ["apt-get", "install", "-y", "-q", "--no-install-recommends"] + missing):
        if subprocess.run(sudo + args, env=env, stdin=subprocess.DEVNULL).returncode != 0:
            raise Failure(f"could not install {' '.join(missing)}")
    still = [tool for tool in TOOLS if shutil.which(tool) is None]
    if still:
        raise Failure(f"installed, yet not found: {' '.join(still)}")


def git(repo, *args):
    result = subprocess.run(["git", "-C", repo, *args], capture_output=True, text=True,
                            stdin=subprocess.DEVNULL)
    if result.returncode != 0:
        raise Failure(f"git {' '.join(args)} in {repo}: {result.stderr.strip()}")
    return result.stdout.strip()


def clone_head(repo, destination):
    top = git(repo, "rev-parse", "--show-toplevel")
    head = git(top, "rev-parse", "HEAD")
    if git(top, "status", "--porcelain", "--untracked-files=no"):
        say("note: the working tree has uncommitted changes; only the committed HEAD is checked")
    subprocess.run(["git", "clone", "--quiet", "--no-checkout", top, destination], check=True,
                   stdin=subprocess.DEVNULL)
    git(destination, "checkout", "--quiet", "--detach", head)
    return head


# ---------------------------------------------------------------- X11

class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _Event(ctypes.Union):
    _fields_ = [("xclient", _ClientMessage), ("pad", ctypes.c_long * 24)]


def close_window(window, display_name):
    """Sends the window WM_DELETE_WINDOW, as a window manager does when its
    close button is clicked (Xvfb runs none)."""
    x = ctypes.CDLL("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                             ctypes.POINTER(_Event)]
    x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x.XOpenDisplay(display_name.encode())
    if not display:
        raise Failure(f"cannot open display {display_name} to close the window")
    try:
        event = _Event()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = int(window, 16)
        event.xclient.message_type = x.XInternAtom(display, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.data[0] = x.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        event.xclient.data[1] = 0  # CurrentTime
        if not x.XSendEvent(display, event.xclient.window, 0, 0, ctypes.byref(event)):
            raise Failure("XSendEvent failed")
        x.XSync(display, 0)
    finally:
        x.XCloseDisplay(display)


# ---------------------------------------------------------------- the check

def stop_group(process):
    """Ends scripts/run and whatever it started (apt-get, cmake, the program)."""
    if process is None or process.poll() is not None:
        return
    for sig in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.killpg(process.pid, sig)
        except ProcessLookupError:
            return
        try:
            process.wait(timeout=10)
            return
        except subprocess.TimeoutExpired:
            pass


def stop(process):
    if process is not None and process.poll() is None:
        process.kill()
        process.wait(timeout=10)


def wait_for_window(run, log_path, env, timeout):
    started = time.monotonic()
    next_report = started + PROGRESS_EVERY
    while True:
        windows = find_window(env)
        if len(windows) > 1:
            raise Failure(f"{len(windows)} windows titled {TITLE!r}")
        if windows:
            return windows[0], time.monotonic() - started
        if run.poll() is not None:
            raise Failure(f"scripts/run ended with status {run.returncode} before a window "
                          f"titled {TITLE!r} appeared")
        now = time.monotonic()
        if now - started > timeout:
            raise Failure(f"no window titled {TITLE!r} within {minutes(timeout)}")
        if now >= next_report:
            last = tail(log_path, 1).strip()
            say(f"still waiting after {minutes(now - started)}; the log's last line: {last}")
            next_report = now + PROGRESS_EVERY
        time.sleep(POLL)


def check(repo, timeout, work):
    clone = os.path.join(work, "clone")
    head = clone_head(repo, clone)
    say(f"cloned HEAD {head[:12]} into {clone}")

    music = os.path.join(work, "Моя музыка")
    os.mkdir(music)
    song = os.path.join(music, "Первая песня.mp3")
    backup = song + ".backup"
    original = song_bytes()
    with open(song, "wb") as f:
        f.write(original)

    runtime = os.path.join(work, "runtime")
    os.mkdir(runtime, 0o700)
    env = base_environment(runtime)
    log_path = os.path.join(work, "run.log")
    xvfb = run = None
    with open(os.path.join(work, "xvfb.log"), "wb") as xvfb_log, open(log_path, "wb") as log:
        try:
            xvfb, display = start_xvfb(1920, 1080, env, xvfb_log)
            env["DISPLAY"] = display
            say(f"started Xvfb on {display}; running scripts/run {song!r} in the clone "
                f"(its output: {log_path})")
            # A session of its own, so that everything it starts can be ended.
            run = subprocess.Popen([os.path.join(clone, "scripts", "run"), song], cwd=clone,
                                   stdin=subprocess.DEVNULL, stdout=log, stderr=log, env=env,
                                   start_new_session=True)
            try:
                window, took = wait_for_window(run, log_path, env, timeout)
                say(f"the window appeared {minutes(took)} after scripts/run started "
                    f"(set-up, build and start)")

                # scripts/run hands over to the program, so its exit status is the program's.
                with open(os.path.join(clone, "build", "mp3_editor.path")) as f:
                    binary = os.path.realpath(f.read().strip())
                running = os.readlink(f"/proc/{run.pid}/exe")
                if running != binary:
                    raise Failure(f"the window's process runs {running}, not the program "
                                  f"{binary}: scripts/run did not exec it")

                # The song given as the argument was opened: Ctrl+S saves it.
                box, box_title = save_by_ctrl_s(song, original, window, env, SAVE_TIMEOUT)
                say(f"Ctrl+S saved the song ({box_title!r}): {os.path.basename(backup)} holds "
                    f"its {len(original)} old bytes, the file keeps its audio and title")
                dismiss_box(box, window, env, SAVE_TIMEOUT)

                close_window(window, display)
                try:
                    status = run.wait(timeout=EXIT_TIMEOUT)
                except subprocess.TimeoutExpired:
                    raise Failure(f"still running {EXIT_TIMEOUT:.0f} s after its window was "
                                  f"closed") from None
                if status != 0:
                    raise Failure(f"scripts/run ended with status {status} after the window "
                                  f"was closed")
                say("closed the window with WM_DELETE_WINDOW: exit status 0")
            except (Failure, OSError, subprocess.SubprocessError) as failure:
                raise Failure(f"{failure}\n--- the last {LOG_LINES} lines of scripts/run's "
                              f"output ---\n{tail(log_path, LOG_LINES)}") from None
        finally:
            stop_group(run)
            stop(xvfb)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repo", default=ROOT, help="the repository to clone (default: this one)")
    parser.add_argument("--timeout", type=float, default=DEFAULT_TIMEOUT,
                        help="seconds to wait for the window (default: %(default).0f)")
    args = parser.parse_args()
    started = time.monotonic()
    work = tempfile.mkdtemp(prefix="mp3-editor-first-run-")
    try:
        ensure_tools()
        check(os.path.abspath(args.repo), args.timeout, work)
    except (Failure, OSError, subprocess.SubprocessError) as error:
        print(f"check_run: FAIL: {error}", file=sys.stderr, flush=True)
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
    say(f"passed in {minutes(time.monotonic() - started)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
