#!/usr/bin/python3
"""The real editor's window as a window manager frames it: openbox in a
private Xvfb, the screen scaled or not by QT_SCALE_FACTOR.

usage: framed_window_test.py --binary PATH

Under X11 the frame is known only once openbox has framed the mapped window
and said how thick the frame is (_NET_FRAME_EXTENTS). Then the whole frame,
title bar included, must lie on the screen, the window no smaller than that
needs, and a window that fitted as it was must stay where it opened.

Exit status: 0 all passed, 1 some failed, 77 Xvfb, openbox, xprop or xwininfo
missing.
"""

import argparse
import collections
import functools
import math
import os
import shutil
import subprocess
import sys
import tempfile

from smoke_test import (TITLE, WINDOW_HEIGHT, WINDOW_WIDTH, Failure, base_environment,
                        describe_status, geometry, run_cases, show_geometry, start_xvfb, stop,
                        tail, wait_until, window_info, x_tool)

# A screen of width x height pixels at QT_SCALE_FACTOR `scale`. `centred`: the
# window's place (width, height, x, y of its inside) where the centred window
# and its frame fit as they are, so nothing may move it; None where the frame
# does not fit there at first.
Screen = collections.namedtuple("Screen", "width height scale centred")
SCREENS = [
    # Centred at 258, 9: the title bar above the top edge, the frame too tall.
    Screen(1366, 768, 1, None),
    # 1093 x 614 to Qt, the window 850 x 614 at 121, 0: all of the title bar above it.
    Screen(1366, 768, 1.25, None),
    # Centred at 258, 15: tall enough for the frame once the window is moved down.
    Screen(1366, 780, 1, None),
    Screen(1920, 1080, 1, (WINDOW_WIDTH, WINDOW_HEIGHT, 535, 165)),
]

WM_START_TIMEOUT = 45.0
WINDOW_TIMEOUT = 45.0
# How long the frame may take to come onto the screen once openbox has framed the window.
PLACED_TIMEOUT = 15.0


def root_window_ids(name, env):
    """The windows the root's property `name` lists; None when it is unset."""
    code, text = x_tool(["xprop", "-root", "-notype", name], env)
    if code != 0 or "window id #" not in text:
        return None
    return [part.strip() for part in text.partition("#")[2].split(",") if part.strip()]


def window_property(window, name, env):
    """The property's value as xprop prints it after "=", or None when unset."""
    code, text = x_tool(["xprop", "-id", window, "-notype", name], env)
    if code != 0 or "=" not in text:
        return None
    return text.partition("=")[2].strip()


def managed_editor_windows(env):
    """Ids of the windows openbox manages (_NET_CLIENT_LIST) titled TITLE."""
    ids = root_window_ids("_NET_CLIENT_LIST", env) or []
    return [i for i in ids if window_property(i, "_NET_WM_NAME", env) == f'"{TITLE}"']


def frame_extents(window, env):
    """(left, right, top, bottom) of the window's frame, or None before it is framed."""
    value = window_property(window, "_NET_FRAME_EXTENTS", env)
    if value is None:
        return None
    try:
        left, right, top, bottom = (int(part) for part in value.split(","))
    except ValueError:
        return None
    return left, right, top, bottom


def framed(window, env):
    """The window's inside (width, height, x, y), its frame's extents and the
    frame's outer rectangle (left, top, right, bottom, exclusive), once both
    are known and the window is viewable."""
    info = window_info(window, env)
    extents = frame_extents(window, env)
    inside = geometry(info)
    if info.get("Map State") != "IsViewable" or extents is None or inside is None:
        return None
    w, h, x, y = inside
    left, right, top, bottom = extents
    return inside, extents, (x - left, y - top, x + w + right, y + h + bottom)


def off_screen(outer, screen):
    left, top, right, bottom = outer
    return left < 0 or top < 0 or right > screen.width or bottom > screen.height


def show_outer(outer):
    left, top, right, bottom = outer
    return f"{right - left}x{bottom - top}+{left}+{top}"


def start_openbox(env, log):
    openbox = subprocess.Popen(["openbox"], stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                               env=env)
    try:
        wait_until(lambda: root_window_ids("_NET_SUPPORTING_WM_CHECK", env), WM_START_TIMEOUT,
                   "openbox did not take the screen")
    except BaseException:
        stop(openbox)
        raise
    return openbox


def run_screen_case(binary, screen, workdir):
    runtime = tempfile.mkdtemp(prefix="runtime-", dir=workdir)
    os.chmod(runtime, 0o700)
    env = base_environment(runtime)
    # openbox's settings, not the user's: an empty configuration folder
    # leaves it the system's defaults, and their theme's frame.
    env["XDG_CONFIG_HOME"] = tempfile.mkdtemp(prefix="config-", dir=workdir)
    if screen.scale != 1:
        env["QT_SCALE_FACTOR"] = f"{screen.scale:g}"
    logs = os.path.basename(runtime)
    session_log_path = os.path.join(workdir, f"session-{logs}.log")
    editor_log_path = os.path.join(workdir, f"editor-{logs}.stderr")
    processes = []
    with open(session_log_path, "wb") as session_log, open(editor_log_path, "wb") as editor_log:
        try:
            xvfb, display = start_xvfb(screen.width, screen.height, env, session_log)
            processes.append(xvfb)
            env["DISPLAY"] = display
            processes.append(start_openbox(env, session_log))
            editor = subprocess.Popen([binary], stdin=subprocess.DEVNULL,
                                      stdout=subprocess.DEVNULL, stderr=editor_log, env=env)
            processes.append(editor)

            def managed():
                if editor.poll() is not None:
                    raise Failure(f"editor exited ({describe_status(editor.returncode)}); "
                                  f"stderr:\n{tail(editor_log_path)}")
                windows = managed_editor_windows(env)
                if len(windows) > 1:
                    raise Failure(f"{len(windows)} windows titled {TITLE!r}: {windows}")
                return windows[0] if windows else None

            window = wait_until(managed, WINDOW_TIMEOUT, f"openbox framed no window titled "
                                f"{TITLE!r}")
            seen = wait_until(lambda: framed(window, env), WINDOW_TIMEOUT,
                              "the window was not shown framed")
            def on_screen():
                now = framed(window, env)
                return now if now and not off_screen(now[2], screen) else None

            try:
                seen = wait_until(on_screen, PLACED_TIMEOUT, "the frame came onto the screen")
            except Failure:
                seen = framed(window, env) or seen
                raise Failure(f"the frame {show_outer(seen[2])} (extents left, right, top, "
                              f"bottom {seen[1]}) is not on the "
                              f"{screen.width}x{screen.height} screen")
            inside, (left, right, top, bottom), outer = seen

            # What the layout asks for, in the screen's pixels; scaled, Qt
            # rounds halves up (850 at 1.25 is 1063), as Python does not.
            wanted = (math.floor(WINDOW_WIDTH * screen.scale + 0.5),
                      math.floor(WINDOW_HEIGHT * screen.scale + 0.5))
            if inside[0] != wanted[0]:
                raise Failure(f"window {show_geometry(inside)} is not {wanted[0]} wide")
            room = screen.height - top - bottom
            if room >= wanted[1]:
                if inside[1] != wanted[1]:
                    raise Failure(f"window {show_geometry(inside)} is not {wanted[1]} high, "
                                  f"though its frame fits")
            # Shrunk, it fills the height the frame leaves, give or take a
            # scaled pixel's rounding.
            elif inside[1] < room - 1:
                raise Failure(f"window {show_geometry(inside)} is lower than the {room} "
                              f"pixels its frame leaves")
            if screen.centred is not None and inside != screen.centred:
                raise Failure(f"window {show_geometry(inside)} moved from where it fitted, "
                              f"{show_geometry(screen.centred)}")
            return f"window {show_geometry(inside)}, frame {show_outer(outer)}"
        finally:
            for process in reversed(processes):
                stop(process)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", required=True)
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)

    for tool in ("Xvfb", "openbox", "xprop", "xwininfo"):
        if shutil.which(tool) is None:
            print(f"SKIP: {tool} not found; install xvfb, openbox and x11-utils to run it")
            return 77
    if not os.access(binary, os.X_OK):
        print(f"FAIL setup: {binary} is not an executable file")
        return 1

    def name_of(screen):
        scaled = f" at {screen.scale:g}x" if screen.scale != 1 else ""
        return f"{screen.width}x{screen.height}{scaled}"

    return run_cases([(name_of(screen), functools.partial(run_screen_case, binary, screen))
                      for screen in SCREENS], "mp3-editor-framed-")


if __name__ == "__main__":
    sys.exit(main())
