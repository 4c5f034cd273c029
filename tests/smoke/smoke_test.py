#!/usr/bin/python3
"""Starts the real editor in a real X server, as a user would, and closes it.

usage: smoke_test.py --binary PATH --closer PATH

For each screen a private Xvfb is started, some scaled by QT_SCALE_FACTOR,
some with a taskbar; the editor must print its banner, show its window
centred where it fits, and else as large as the free part of the screen
allows and inside it, and exit with status 0 when the window is closed
through WM_DELETE_WINDOW. Given a file as its argument, the window opens
whatever the file is; an MP3 is the one it holds: a title typed into it is
saved by Ctrl+S beside a backup of the old bytes, and closing the window
after an edit asks first: Esc keeps the window and writes nothing, Enter
saves and then closes. Start-up without a display (none set, or one that
refuses) must say in Russian and English that a graphical session is
needed, then give Qt's reason, wait for Enter (or end of input) and only
then exit, with Qt's own lines on stderr only after the explanation.

Exit status: 0 all passed, 1 some failed, 77 Xvfb, xwininfo, xprop or xdotool
missing.
"""

import argparse
import collections
import functools
import os
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__)))), "checking"))
from id3_bytes import frame, mpeg_frames, tag, text_body  # noqa: E402

TITLE = "MP3 Tag Editor - Corvanta Edition"
SAVED_TITLE = "Успешно!"
ATTENTION_TITLE = "Внимание"
# The save's progress window: it shows whenever a save takes a moment, as
# on a loaded machine, and is not one of the boxes a case answers.
PROGRESS_TITLE = "Сохранение файла"
RULE = "=" * 50
BANNER = f"{RULE}\n{TITLE}\nРазработчик: Зарвин | @Zarvinquell\n{RULE}\n".encode()
ERROR_PREFIX = "❌ Ошибка: ".encode()
PROMPT = "Нажмите Enter для выхода...".encode()
# What start-up says before Qt's reason when there is no graphical session
# (ui/window_texts.h): none named, or the one named refuses.
NO_SESSION = ("программе нужен графический сеанс, а его нет: не заданы ни DISPLAY, ни "
              "WAYLAND_DISPLAY. Запустите её на рабочем столе (X11 или Wayland).\n"
              "The program needs a graphical session, and there is none: neither DISPLAY nor "
              "WAYLAND_DISPLAY is set. Start it in a desktop session (X11 or Wayland).")
SESSION_REFUSED = ("программе нужен графический сеанс, но {} не принимает подключение. "
                   "Запустите её на работающем рабочем столе (X11 или Wayland).\n"
                   "The program needs a graphical session, but {} refuses the connection. "
                   "Start it in a running desktop session (X11 or Wayland).")
# Qt's own reason, which follows, and the category its warnings carry.
QT_REASON = "could not connect to display"
QT_PLATFORM_WARNING = b"qt.qpa."

WINDOW_WIDTH, WINDOW_HEIGHT = 850, 750

# A screen of width x height pixels, QT_SCALE_FACTOR `scale`, the part of it a
# taskbar leaves free (x, y, width, height, as _NET_WORKAREA says it; None:
# all of it), and the window xwininfo must see there: width, height, absolute
# upper-left x, y, all in the screen's pixels. Scaled, Qt's screen is smaller
# (1920 x 1080 at 1.5 is 1280 x 720), the window's size and place are worked
# out in those pixels and multiplied back, rounded.
Screen = collections.namedtuple("Screen", "width height scale work_area window")
SCREENS = [
    Screen(1920, 1080, 1, None, (WINDOW_WIDTH, WINDOW_HEIGHT, 535, 165)),
    Screen(1366, 768, 1, None, (WINDOW_WIDTH, WINDOW_HEIGHT, 258, 9)),
    Screen(800, 600, 1, None, (800, 600, 0, 0)),
    # 850 x 720 at 215, 0 in Qt's pixels; 215 x 1.5 = 322.5 comes out as 323.
    Screen(1920, 1080, 1.5, None, (1275, 1080, 323, 0)),
    # 850 x 540 at 55, 0.
    Screen(1920, 1080, 2, None, (1700, 1080, 110, 0)),
    # A taskbar along the bottom: 850 x 688 at 215, 0.
    Screen(1920, 1080, 1.5, (0, 0, 1920, 1032), (1275, 1032, 323, 0)),
    # Along the top: 850 x 492 at 55, 48.
    Screen(1920, 1080, 2, (0, 96, 1920, 984), (1700, 984, 110, 96)),
    # On the left, over the centred window's left edge, which moves off it.
    Screen(1024, 768, 1, (100, 0, 924, 768), (WINDOW_WIDTH, WINDOW_HEIGHT, 100, 9)),
]

XVFB_START_TIMEOUT = 45.0
WINDOW_TIMEOUT = 20.0
EXIT_TIMEOUT = 10.0
SAVE_TIMEOUT = 20.0
PROMPT_TIMEOUT = 10.0
STILL_WAITING = 1.0
POLL = 0.1


class Failure(Exception):
    pass


class Output:
    """Collects what a child writes to a pipe without blocking the test."""

    def __init__(self, stream):
        self.fd = stream.fileno()
        os.set_blocking(self.fd, False)
        self.data = b""
        self.closed = False

    def drain(self, wait=0.0):
        while not self.closed:
            ready, _, _ = select.select([self.fd], [], [], wait)
            if not ready:
                return
            try:
                chunk = os.read(self.fd, 65536)
            except BlockingIOError:
                return
            if not chunk:
                self.closed = True
                return
            self.data += chunk
            wait = 0.0

    def wait_for(self, predicate, timeout):
        deadline = time.monotonic() + timeout
        while not predicate(self.data):
            remaining = deadline - time.monotonic()
            if remaining <= 0 or self.closed:
                return predicate(self.data)
            self.drain(min(remaining, POLL))
        return True


def screen_name(screen):
    name = f"{screen.width}x{screen.height}"
    if screen.scale != 1:
        name += f" at {screen.scale:g}x"
    if screen.work_area is not None:
        name += " with a taskbar, free {}x{}+{}+{}".format(*screen.work_area[2:],
                                                          *screen.work_area[:2])
    return name


def base_environment(runtime_dir):
    env = dict(os.environ)
    for name in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORMTHEME", "QT_SCALE_FACTOR",
                 "QT_SCREEN_SCALE_FACTORS", "QT_AUTO_SCREEN_SCALE_FACTOR",
                 "QT_ENABLE_HIGHDPI_SCALING", "QT_FONT_DPI", "SESSION_MANAGER"):
        env.pop(name, None)
    env["QT_QPA_PLATFORM"] = "xcb"
    env["XDG_RUNTIME_DIR"] = runtime_dir
    return env


def stop(process):
    if process is None or process.poll() is not None:
        return
    process.kill()
    try:
        process.wait(timeout=5)
    except subprocess.TimeoutExpired:
        pass


def wait_exit(process, timeout):
    try:
        return process.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        return None


def describe_status(status):
    if status is None:
        return "still running"
    if status < 0:
        return f"killed by signal {-status}"
    return f"status {status}"


def tail(path, lines=15):
    try:
        with open(path, "rb") as f:
            text = f.read().decode(errors="replace")
    except OSError:
        return ""
    return "\n".join(text.splitlines()[-lines:])


def start_xvfb(width, height, env, log, keep_properties=False):
    read_end, write_end = os.pipe()
    # An X server resets when its last client leaves, forgetting the root
    # window's properties, unless told not to.
    reset = ["-noreset"] if keep_properties else []
    try:
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{width}x{height}x24",
             "-nolisten", "tcp", *reset],
            stdin=subprocess.DEVNULL, stdout=log, stderr=log, env=env, pass_fds=(write_end,))
    finally:
        os.close(write_end)
    try:
        number = b""
        deadline = time.monotonic() + XVFB_START_TIMEOUT
        while not number.endswith(b"\n"):
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise Failure("Xvfb did not report its display number in time")
            ready, _, _ = select.select([read_end], [], [], remaining)
            if ready:
                chunk = os.read(read_end, 64)
                if not chunk:
                    raise Failure(f"Xvfb exited before reporting a display "
                                  f"({describe_status(xvfb.poll())})")
                number += chunk
    except BaseException:
        stop(xvfb)
        raise
    finally:
        os.close(read_end)
    return xvfb, ":" + number.decode().strip()


def x_tool(args, env):
    result = subprocess.run(args, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                            text=True, timeout=10)
    return result.returncode, result.stdout + result.stderr


def set_work_area(area, env):
    """Says which part of the screen panels leave free, as a window manager
    does; Qt's xcb platform takes _NET_WORKAREA as the screen's available
    geometry (6.4 reads it even without _NET_SUPPORTED naming it)."""
    code, text = x_tool(["xprop", "-root", "-f", "_NET_WORKAREA", "32c", "-set",
                         "_NET_WORKAREA", ", ".join(map(str, area))], env)
    if code != 0:
        raise Failure(f"xprop could not set _NET_WORKAREA ({code}): {text.strip()}")


def viewable_windows(env):
    """(id, quoted name) of the viewable top-level windows that have a name."""
    # Without a window manager the top-level windows are the root's children.
    code, text = x_tool(["xwininfo", "-root", "-children"], env)
    if code != 0:
        return []
    named = []
    for line in text.splitlines():
        match = re.match(r'\s*(0x[0-9a-fA-F]+) (".*)$', line)
        if match:
            named.append((match.group(1), match.group(2)))
    return [(i, name) for i, name in named
            if window_info(i, env).get("Map State") == "IsViewable"]


def find_window(env):
    """Ids of viewable top-level windows titled exactly TITLE."""
    quoted = f'"{TITLE}"'
    return [i for i, name in viewable_windows(env)
            if name == quoted or name.startswith(quoted + ": ")]


def window_info(window_id, env):
    code, text = x_tool(["xwininfo", "-id", window_id], env)
    if code != 0:
        return {}
    info = {}
    for line in text.splitlines():
        key, sep, value = line.strip().partition(":")
        if sep:
            info[key.strip()] = value.strip()
    return info


def geometry(info):
    try:
        return (int(info["Width"]), int(info["Height"]),
                int(info["Absolute upper-left X"]), int(info["Absolute upper-left Y"]))
    except (KeyError, ValueError):
        return None


def show_geometry(g):
    if g is None:
        return "unknown"
    w, h, x, y = g
    return f"{w}x{h}+{x}+{y}"


def outside_problem(g, area):
    """Why the window g is not wholly inside area (x, y, width, height), if it is not."""
    w, h, x, y = g
    left, top, width, height = area
    if x < left or y < top or x + w > left + width or y + h > top + height:
        return (f"window {show_geometry(g)} is not inside the free part of the screen, "
                f"{width}x{height}+{left}+{top}")
    return None


def banner_problem(data):
    if data.startswith(BANNER):
        return None
    return f"stdout did not begin with the banner; got {data[:300]!r}"


def run_screen_case(binary, closer, screen, workdir, arguments=(), before_close=None,
                    after_close=None, after_exit=None):
    """Starts the editor on `screen` and closes its window. before_close(window,
    env) acts on the window first; after_close(window, env, close) answers what
    closing asks (close() closes it again); after_exit() checks what is left
    once the editor has ended."""
    expected = screen.window
    runtime = tempfile.mkdtemp(prefix="runtime-", dir=workdir)
    os.chmod(runtime, 0o700)
    env = base_environment(runtime)
    if screen.scale != 1:
        env["QT_SCALE_FACTOR"] = f"{screen.scale:g}"
    free = screen.work_area or (0, 0, screen.width, screen.height)
    logs = os.path.basename(runtime)
    xvfb_log_path = os.path.join(workdir, f"xvfb-{logs}.log")
    editor_log_path = os.path.join(workdir, f"editor-{logs}.stderr")
    xvfb = editor = None
    with open(xvfb_log_path, "wb") as xvfb_log, open(editor_log_path, "wb") as editor_log:
        try:
            xvfb, display = start_xvfb(screen.width, screen.height, env, xvfb_log,
                                       keep_properties=screen.work_area is not None)
            env["DISPLAY"] = display
            if screen.work_area is not None:
                set_work_area(screen.work_area, env)
            editor = subprocess.Popen([binary, *arguments], stdin=subprocess.DEVNULL,
                                      stdout=subprocess.PIPE, stderr=editor_log, env=env)
            out = Output(editor.stdout)

            window = None
            deadline = time.monotonic() + WINDOW_TIMEOUT
            while time.monotonic() < deadline:
                out.drain()
                if editor.poll() is not None:
                    raise Failure(f"editor exited before showing its window "
                                  f"({describe_status(editor.returncode)}); stderr:\n"
                                  f"{tail(editor_log_path)}")
                windows = find_window(env)
                if len(windows) > 1:
                    raise Failure(f"{len(windows)} windows titled {TITLE!r}: {windows}")
                if windows:
                    window = windows[0]
                    break
                time.sleep(POLL)
            if window is None:
                raise Failure(f"no window titled {TITLE!r} within {WINDOW_TIMEOUT:.0f} s")

            # The banner is flushed before the application starts, so it is
            # already in the pipe once the window can be seen.
            out.drain()
            problem = banner_problem(out.data)
            if problem:
                raise Failure(problem + " (when the window appeared)")

            # Give a late move or resize a moment to land before judging.
            seen = geometry(window_info(window, env))
            settle = time.monotonic() + 2.0
            while seen != expected and time.monotonic() < settle:
                time.sleep(POLL)
                seen = geometry(window_info(window, env))
            if seen is None:
                raise Failure("xwininfo gave no geometry for the window")
            problem = outside_problem(seen, free)
            if problem:
                raise Failure(problem)
            if seen != expected:
                raise Failure(f"window is {show_geometry(seen)}, expected "
                              f"{show_geometry(expected)}")

            done = before_close(window, env) if before_close else None

            def close():
                code, text = x_tool([closer, window], env)
                if code != 0:
                    raise Failure(f"closer failed ({code}): {text.strip()}")

            close()
            if after_close:
                after_close(window, env, close)
            status = wait_exit(editor, EXIT_TIMEOUT)
            if status is None:
                raise Failure(f"editor still running {EXIT_TIMEOUT:.0f} s after the window "
                              f"was closed")
            if status != 0:
                raise Failure(f"editor ended with {describe_status(status)} after the window "
                              f"was closed; stderr:\n{tail(editor_log_path)}")
            out.drain()
            problem = banner_problem(out.data)
            if problem:
                raise Failure(problem)
            if after_exit:
                after_exit()
            done = f"{done}, " if done else ""
            return f"window {show_geometry(seen)}, {done}closed, exit 0"
        finally:
            stop(editor)
            stop(xvfb)
            if editor is not None and editor.stdout is not None:
                editor.stdout.close()


def song_bytes():
    """A small MP3: an ID3v2.3 tag with a title, then MPEG audio frames."""
    return tag(3, frame(3, b"TIT2", text_body("Smoke")), padding=0) + mpeg_frames(4)


def check_saved_song(song, backup, original):
    """After song_bytes() was saved unchanged: its backup holds the old bytes,
    and the file still has its audio and its title."""
    with open(backup, "rb") as f:
        if f.read() != original:
            raise Failure("the backup does not hold the song's old bytes")
    with open(song, "rb") as f:
        saved = f.read()
    audio = original[original.index(b"\xff\xfb"):]
    if not saved.endswith(audio) or b"Smoke" not in saved[:len(saved) - len(audio)]:
        raise Failure("the saved song lost its audio or its title")


def saved_title(song):
    """The first TIT2 frame's text in the song's ID3v2.3 tag; None without one."""
    with open(song, "rb") as f:
        data = f.read()
    if not data.startswith(b"ID3\x03"):
        return None
    end = 10 + functools.reduce(lambda size, byte: size << 7 | byte, data[6:10], 0)
    pos = 10
    while pos + 10 <= end and data[pos] != 0:
        length = int.from_bytes(data[pos + 4:pos + 8], "big")
        body = data[pos + 10:pos + 10 + length]
        if data[pos:pos + 4] == b"TIT2" and body[:1] in (b"\x00", b"\x01"):
            return body[1:].decode("latin-1" if body[0] == 0 else "utf-16").rstrip("\0")
        pos += 10 + length
    return None


# The window's first focus is the button that opens a file; Tab passes the
# two cover buttons and reaches the title's entry, which takes it with its
# text selected. End keeps that text, and the key types after it.
TYPED = "!"
TO_THE_TITLE = ["Tab", "Tab", "Tab", "End", "exclam"]


def xdotool(env, *args):
    """What xdotool prints; its warnings go to stderr and are left out."""
    result = subprocess.run(["xdotool", *args], env=env, stdin=subprocess.DEVNULL,
                            capture_output=True, text=True, timeout=30)
    if result.returncode != 0:
        raise Failure(f"xdotool {' '.join(args)} failed ({result.returncode}): "
                      f"{result.stderr.strip()}")
    return result.stdout.strip()


def wait_until(predicate, timeout, what, poll=POLL):
    """What `predicate` returns once it is true; fails saying `what` after `timeout`."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(poll)
    raise Failure(f"{what} within {timeout:.0f} s")


def type_into_title(window, env):
    xdotool(env, "windowfocus", "--sync", window, "key", "--delay", "50", *TO_THE_TITLE)


def save_by_ctrl_s(song, original, window, env, timeout=SAVE_TIMEOUT):
    """Saves `song`, whose bytes were `original`, by Ctrl+S in `window`: its
    backup must hold those bytes, the song its audio and title, and the box
    that comes must say the save succeeded (a failed save may leave a backup
    too, but says so). With no file loaded Ctrl+S only warns, so this also
    shows that the window opened the song. Returns the box's id and title."""
    backup = song + ".backup"
    xdotool(env, "windowfocus", "--sync", window, "key", "ctrl+s")
    wait_until(lambda: os.path.exists(backup) and os.path.getsize(backup) == len(original),
               timeout, "no backup of the song after Ctrl+S")
    box, box_title = next_box(window, env, "no message box after the save")
    if box_title != SAVED_TITLE:
        raise Failure(f"the save showed a box titled {box_title!r}, not {SAVED_TITLE!r}")
    check_saved_song(song, backup, original)
    return box, box_title


def dismiss_box(box, window, env, timeout=SAVE_TIMEOUT):
    """Answers the box over `window` with Enter and waits until only the
    window is left: the box is modal, and the window takes no close till then."""
    xdotool(env, "windowfocus", "--sync", box, "key", "Return")
    wait_until(lambda: [i for i, _ in viewable_windows(env)] == [window], timeout,
               "the message box did not go on Enter")


def save_typed_title(song, original, window, env):
    """Types after the title and saves with Ctrl+S: the backup holds the old
    bytes, the song its audio and the title as typed, and the box that says
    so goes on Enter."""
    type_into_title(window, env)
    backup = song + ".backup"
    box, box_title = save_by_ctrl_s(song, original, window, env)
    title = saved_title(song)
    if title != "Smoke" + TYPED:
        raise Failure(f"the saved title is {title!r}, not the typed {'Smoke' + TYPED!r}")
    folder = sorted(os.listdir(os.path.dirname(song)))
    if folder != sorted([os.path.basename(song), os.path.basename(backup)]):
        raise Failure(f"the song's folder holds {folder}")
    dismiss_box(box, window, env)
    return f"title typed and saved by Ctrl+S ({box_title!r}, backup beside it)"


def run_file_case(binary, closer, kind, workdir):
    """Started with a file as its argument, as "Open with" does: the window
    opens whether the file is an MP3, missing or text. The MP3 is the file
    the window holds, as its save shows."""
    folder = os.path.join(workdir, f"Музыка {kind}")
    os.mkdir(folder)
    path = os.path.join(folder, f"Песня {kind}.mp3")
    before_close = None
    if kind == "good":
        original = song_bytes()
        with open(path, "wb") as f:
            f.write(original)
        before_close = functools.partial(save_typed_title, path, original)
    elif kind == "text":
        with open(path, "w") as f:
            f.write("not music\n" * 20)
    return run_screen_case(binary, closer, SCREENS[0], workdir, arguments=(path,),
                           before_close=before_close)


READABLE_NAME = "Кино - Группа крови.mp3"
RENAME_TITLE = "Имя файла"


def run_old_code_page_case(binary, closer, page, answer, workdir):
    """Started with a song whose name, and its folder's, are in an old code
    page's bytes (`page`: "cp1251" or "cp866"), as "Open with" gives them
    from an archive unpacked on Linux: the editor asks whether to rename it
    to its readable UTF-8 name, and answered by `answer` ("Return" renames,
    "Escape" keeps it) saves the typed title beside a backup under the name
    it then has."""
    parent = os.path.join(workdir, f"old names {page} {answer}")
    os.mkdir(parent)
    # Python holds a name's bytes that are no UTF-8 as escapes, as the
    # editor does: os and subprocess give the system those very bytes.
    folder = os.path.join(parent, os.fsdecode("Русский рок".encode("cp1251")))
    os.mkdir(folder)
    path = os.path.join(folder, os.fsdecode(READABLE_NAME.encode(page)))
    original = song_bytes()
    with open(path, "wb") as f:
        f.write(original)
    renamed = os.path.join(folder, READABLE_NAME)

    def opened(window, env):
        answer_box(window, env, RENAME_TITLE, answer)
        now = renamed if answer == "Return" else path
        wait_until(lambda: os.listdir(folder) == [os.path.basename(now)], SAVE_TIMEOUT,
                   f"the folder holds {os.listdir(folder)}, not the song as "
                   f"{os.fsencode(os.path.basename(now))!r}")
        return f"renamed: {answer == 'Return'}; " + save_typed_title(now, original, window, env)

    return run_screen_case(binary, closer, SCREENS[0], workdir, arguments=(path,),
                           before_close=opened)


def next_box(window, env, what):
    """(id, title) of the first box over `window` that is not the save's
    progress window; fails saying `what` if none comes."""
    def boxes():
        found = []
        for i, _ in viewable_windows(env):
            if i == window:
                continue
            try:
                box_title = xdotool(dict(env, LC_ALL="C.UTF-8"), "getwindowname", i)
            except Failure:  # it went between the listing and the question
                continue
            if box_title != PROGRESS_TITLE:
                found.append((i, box_title))
        return found
    return wait_until(boxes, SAVE_TIMEOUT, what)[0]


def answer_box(window, env, title, key):
    """Waits for the box titled `title` over `window`, answers it with `key`
    and waits until it has gone."""
    box, box_title = next_box(window, env, f"no box {title!r}")
    if box_title != title:
        raise Failure(f"a box titled {box_title!r} came, not {title!r}")
    xdotool(env, "windowfocus", "--sync", box, "key", key)
    wait_until(lambda: box not in [i for i, _ in viewable_windows(env)], SAVE_TIMEOUT,
               f"the box {title!r} did not go on {key}")


def run_closed_after_edit_case(binary, closer, workdir):
    """An MP3 given as the argument, a title typed into it and the window
    closed: the editor asks first. Esc keeps the window open and the file as
    it was, byte for byte, with nothing made beside it; closed again, Enter
    saves the typed title beside a backup, and the editor ends with status 0."""
    folder = os.path.join(workdir, "Музыка edited")
    os.mkdir(folder)
    path = os.path.join(folder, "Песня edited.mp3")
    original = song_bytes()
    with open(path, "wb") as f:
        f.write(original)

    def typed(window, env):
        type_into_title(window, env)
        return "title typed"

    def answered(window, env, close):
        answer_box(window, env, ATTENTION_TITLE, "Escape")
        time.sleep(0.5)
        if window not in [i for i, _ in viewable_windows(env)]:
            raise Failure("the window closed although the question was cancelled")
        with open(path, "rb") as f:
            if f.read() != original:
                raise Failure("a cancelled close after an edit changed the song")
        left = os.listdir(folder)
        if left != [os.path.basename(path)]:
            raise Failure(f"a cancelled close after an edit left {sorted(left)} in the folder")
        close()
        answer_box(window, env, ATTENTION_TITLE, "Return")
        answer_box(window, env, SAVED_TITLE, "Return")

    def saved():
        check_saved_song(path, path + ".backup", original)
        if saved_title(path) != "Smoke" + TYPED:
            raise Failure(f"the title saved on closing is {saved_title(path)!r}")

    return run_screen_case(binary, closer, SCREENS[0], workdir, arguments=(path,),
                           before_close=typed, after_close=answered, after_exit=saved)


def unused_display():
    """A display number nothing listens on, either as a file or abstract socket."""
    try:
        with open("/proc/net/unix", encoding="utf-8", errors="replace") as f:
            listening = f.read()
    except OSError:
        listening = ""
    for number in range(250, 400):
        path = f"/tmp/.X11-unix/X{number}"
        if os.path.exists(path) or os.path.exists(f"/tmp/.X{number}-lock"):
            continue
        if re.search(re.escape(path) + r"\s*$", listening, re.MULTILINE):
            continue
        return f":{number}"
    raise Failure("no unused display number found")


def run_failure_case(binary, by_eof, unset, workdir):
    """Starts the editor where no window can be shown: with DISPLAY naming a
    display nothing listens on, or (`unset`) with neither DISPLAY nor
    WAYLAND_DISPLAY set; ends its wait by Enter or (`by_eof`) end of input."""
    runtime = tempfile.mkdtemp(prefix="runtime-", dir=workdir)
    os.chmod(runtime, 0o700)
    env = base_environment(runtime)
    # No platform asked for: the program meets what a user's shell gives it.
    env.pop("QT_QPA_PLATFORM", None)
    if unset:
        env.pop("DISPLAY", None)
        said = NO_SESSION
    else:
        env["DISPLAY"] = unused_display()
        said = SESSION_REFUSED.format(f"DISPLAY={env['DISPLAY']}", f"DISPLAY={env['DISPLAY']}")
    env.pop("XAUTHORITY", None)
    label = "end of input" if by_eof else "Enter"
    log_path = os.path.join(workdir, f"editor-nodisplay-{'unset' if unset else 'refused'}-"
                                     f"{'eof' if by_eof else 'enter'}.stderr")
    editor = None
    with open(log_path, "wb") as log:
        try:
            editor = subprocess.Popen([binary], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                      stderr=log, env=env)
            out = Output(editor.stdout)
            if not out.wait_for(lambda d: d.endswith(PROMPT), PROMPT_TIMEOUT):
                raise Failure(f"no prompt within {PROMPT_TIMEOUT:.0f} s "
                              f"({describe_status(editor.poll())}); stdout {out.data[-300:]!r}; "
                              f"stderr:\n{tail(log_path)}")
            problem = banner_problem(out.data)
            if problem:
                raise Failure(problem)
            after = out.data[len(BANNER):]
            expected = ERROR_PREFIX + said.encode() + b"\n"
            if not after.startswith(expected):
                raise Failure(f"the error after the banner is not the explanation "
                              f"{expected.decode()!r}; got {after[:600].decode(errors='replace')!r}")
            qt_line, newline, rest = after[len(expected):].partition(b"\n")
            if not newline or rest != PROMPT:
                raise Failure(f"expected the explanation, Qt's reason on one line, then only "
                              f"the prompt; got {after!r}")
            if QT_REASON.encode() not in qt_line:
                raise Failure(f"Qt's reason {QT_REASON!r} does not follow the explanation; "
                              f"got {qt_line!r}")

            time.sleep(STILL_WAITING)
            if editor.poll() is not None:
                raise Failure(f"exited ({describe_status(editor.returncode)}) without waiting "
                              f"for {label}")
            out.drain()
            if out.data != BANNER + after:
                raise Failure(f"wrote more while waiting: {out.data[len(BANNER) + len(after):]!r}")
            with open(log_path, "rb") as f:
                early = f.read()
            if QT_PLATFORM_WARNING in early:
                raise Failure(f"Qt's own lines came before the explanation was read: {early!r}")

            if by_eof:
                editor.stdin.close()
            else:
                editor.stdin.write(b"\n")
                editor.stdin.flush()
            status = wait_exit(editor, EXIT_TIMEOUT)
            if status is None:
                raise Failure(f"still running {EXIT_TIMEOUT:.0f} s after {label}")
            if status == 0:
                raise Failure("exited with status 0 after a start-up failure")
            if status < 0:
                raise Failure(f"{describe_status(status)} after {label}")
            # Nothing of Qt's is lost: its lines follow, for whoever reads the log.
            with open(log_path, "rb") as f:
                late = f.read()
            if QT_PLATFORM_WARNING + b"xcb: " + QT_REASON.encode() not in late:
                raise Failure(f"Qt's own warning is not on stderr after the exit: {late!r}")
            return f"{qt_line.decode(errors='replace')!r}, exit {status}"
        finally:
            stop(editor)
            for stream in (editor.stdin, editor.stdout) if editor else ():
                try:
                    if stream is not None:
                        stream.close()
                except OSError:
                    pass


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", required=True)
    parser.add_argument("--closer", required=True)
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    closer = os.path.abspath(args.closer)

    for tool in ("Xvfb", "xwininfo", "xprop", "xdotool"):
        if shutil.which(tool) is None:
            print(f"SKIP: {tool} not found; install xvfb, x11-utils and xdotool to run the "
                  f"smoke test")
            return 77
    for path in (binary, closer):
        if not os.access(path, os.X_OK):
            print(f"FAIL setup: {path} is not an executable file")
            return 1

    cases = [(f"screen {screen_name(screen)}",
               functools.partial(run_screen_case, binary, closer, screen))
             for screen in SCREENS]
    cases += [(f"file argument, {kind}",
               functools.partial(run_file_case, binary, closer, kind))
              for kind in ("good", "missing", "text")]
    cases += [(f"file argument named in {page}, {answer}",
               functools.partial(run_old_code_page_case, binary, closer, page, answer))
              for page, answer in (("cp1251", "Return"), ("cp866", "Escape"))]
    cases += [("file argument, edited and closed",
               functools.partial(run_closed_after_edit_case, binary, closer))]
    cases += [("no display, Enter", functools.partial(run_failure_case, binary, False, False)),
              ("no display, end of input",
               functools.partial(run_failure_case, binary, True, False)),
              ("neither DISPLAY nor WAYLAND_DISPLAY set, Enter",
               functools.partial(run_failure_case, binary, False, True))]

    return run_cases(cases, "mp3-editor-smoke-")


def run_cases(cases, prefix):
    """Runs each (name, case) of `cases`, case(workdir) in one temporary
    folder named from `prefix`, and prints ok or FAIL for each with what it
    said; a broken case does not hide the others. 0 when all passed."""
    failed = 0
    with tempfile.TemporaryDirectory(prefix=prefix) as workdir:
        for name, case in cases:
            try:
                detail = case(workdir)
                print(f"ok {name}: {detail}", flush=True)
            except Failure as error:
                failed += 1
                print(f"FAIL {name}: {error}", flush=True)
            except Exception as error:  # a broken case must not hide the others
                failed += 1
                print(f"FAIL {name}: {type(error).__name__}: {error}", flush=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
