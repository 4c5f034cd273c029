#!/usr/bin/python3
"""Installs the Debian package with apt-get, as a user does, uses it from the
desktop's menu entry in a private X server, and removes it again.

usage: check_package_install.py --deb PATH

Installed: the menu entry, started as a desktop starts it (`gio launch`),
opens the window of the installed /usr/bin/mp3_editor; given a song in a
folder with Cyrillic and spaces in its name, as "Open with" gives it, the
window opens that song (Ctrl+S saves it, its old bytes kept in its backup).
The desktop's "Open with" (`gio mime audio/mpeg`) lists the program for MP3
files, while the default program for them, whether a distribution's or the
user's own choice, stays what it was (`xdg-mime query default`, `gio mime`).
Removed with `apt-get remove`: no file of the package is left, and no
desktop lists it. What the installation pulled in besides is purged, so the
machine is left as it was. A package left installed by an earlier run that
was cut short is removed first. Needs root, or sudo.

Exit status: 0 passed, 1 failed.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "smoke"))
sys.path.insert(0, os.path.join(ROOT, "tests", "first_run"))
from check_run import close_window  # noqa: E402
from smoke_test import (TITLE, Failure, base_environment, dismiss_box,  # noqa: E402
                        find_window, save_by_ctrl_s, song_bytes, start_xvfb, stop, tail,
                        wait_until)

PACKAGE = "mp3-tag-editor"
ENTRY = "/usr/share/applications/mp3_editor.desktop"
BINARY = "/usr/bin/mp3_editor"
MIME_CACHE = "/usr/share/applications/mimeinfo.cache"
# Another program that plays MP3 files, already there and made their default.
OTHER_PLAYER = "other-player.desktop"
WINDOW_TIMEOUT = 30.0
EXIT_TIMEOUT = 15.0
SAVE_TIMEOUT = 30.0


def say(text):
    print(f"check_package_install: {text}", flush=True)


def apt_get(*args):
    # sudo drops the environment, so the front end is set behind it.
    sudo = [] if os.geteuid() == 0 else ["sudo"]
    result = subprocess.run(sudo + ["env", "DEBIAN_FRONTEND=noninteractive", "apt-get", "-y",
                                    "-q", *args],
                            stdin=subprocess.DEVNULL, capture_output=True, text=True)
    if result.returncode != 0:
        raise Failure(f"apt-get {' '.join(args)} failed ({result.returncode}):\n"
                      f"{result.stdout[-3000:]}{result.stderr[-3000:]}")
    return result.stdout


def installed_packages():
    """Every package dpkg has installed, as name:architecture."""
    result = subprocess.run(
        ["dpkg-query", "-W", "-f", "${Package}:${Architecture} ${db:Status-Abbrev}\n"],
        capture_output=True, text=True, check=True)
    return {line.split()[0] for line in result.stdout.splitlines()
            if len(line.split()) > 1 and line.split()[1].startswith("ii")}


def pulled_in(before):
    """What dpkg lists as installed now, and not in `before`, but our package."""
    return sorted(p for p in installed_packages() - before if not p.startswith(PACKAGE + ":"))


def is_installed(package):
    result = subprocess.run(["dpkg-query", "-W", "-f", "${db:Status-Abbrev}", package],
                            capture_output=True, text=True)
    return result.returncode == 0 and result.stdout.startswith("ii")


def owned_by_another(path):
    """Whether a package other than ours still owns `path` (a shared folder)."""
    result = subprocess.run(["dpkg-query", "-S", path], capture_output=True, text=True)
    return result.returncode == 0 and any(
        not line.startswith(PACKAGE + ":") for line in result.stdout.splitlines())


# ---------------------------------------------------------------- desktops

def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


PLAYER_ENTRY = """[Desktop Entry]
Type=Application
Name=Other Player
Exec=true %U
MimeType=audio/mpeg;
"""


def desktops(work):
    """Two desktop sessions, each a home and data folders of its own, in each
    of which another player is the default for MP3 files: one where the
    distribution made it so (a system mimeapps.list), one where the user
    chose it (xdg-mime default, into their own mimeapps.list)."""
    sessions = {}
    for name in ("distribution's default", "user's choice"):
        folder = os.path.join(work, name.split("'")[0])
        home = os.path.join(folder, "home")
        system = os.path.join(folder, "system")
        os.makedirs(home)
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   XDG_DATA_HOME=os.path.join(home, ".local", "share"),
                   XDG_DATA_DIRS=f"{system}:/usr/local/share:/usr/share",
                   XDG_CONFIG_DIRS="/etc/xdg")
        for variable in ("XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                         "GNOME_DESKTOP_SESSION_ID", "DISPLAY", "WAYLAND_DISPLAY"):
            env.pop(variable, None)
        if name.startswith("distribution"):
            write(os.path.join(system, "applications", OTHER_PLAYER), PLAYER_ENTRY)
            write(os.path.join(system, "applications", "mimeapps.list"),
                  f"[Default Applications]\naudio/mpeg={OTHER_PLAYER}\n")
        else:
            write(os.path.join(env["XDG_DATA_HOME"], "applications", OTHER_PLAYER), PLAYER_ENTRY)
            run_checked(["xdg-mime", "default", OTHER_PLAYER, "audio/mpeg"], env)
        sessions[name] = env
    return sessions


def run_checked(args, env):
    result = subprocess.run(args, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                            text=True, timeout=60)
    if result.returncode != 0:
        raise Failure(f"{' '.join(args)} failed ({result.returncode}): "
                      f"{result.stdout}{result.stderr}")
    return result.stdout


def mime_view(env):
    """(xdg-mime's default, gio's default, the programs gio registers) for MP3s."""
    xdg_default = run_checked(["xdg-mime", "query", "default", "audio/mpeg"], env).strip()
    text = run_checked(["gio", "mime", "audio/mpeg"], env)
    match = re.search(r"Default application for .*?: (\S+)", text)
    registered = re.search(r"Registered applications:\n((?:\t.*\n?)*)", text)
    return (xdg_default, match.group(1) if match else None,
            [line.strip() for line in registered.group(1).splitlines()] if registered else [])


# ---------------------------------------------------------------- the window

def window_process(window, env):
    """The pid of the process that owns `window`, as it says (_NET_WM_PID)."""
    text = run_checked(["xprop", "-id", window, "_NET_WM_PID"], env)
    match = re.search(r"= (\d+)", text)
    if not match:
        raise Failure(f"the window says no _NET_WM_PID: {text.strip()}")
    return int(match.group(1))


def launch(env, log, *files):
    """Starts the installed menu entry as a desktop does, with `files`, and
    returns its window and the pid behind it, checked to be the installed
    binary started by the entry's Exec line."""
    result = subprocess.run(["gio", "launch", ENTRY, *files], env=env, stdin=subprocess.DEVNULL,
                            stdout=log, stderr=log, timeout=60)
    if result.returncode != 0:
        raise Failure(f"gio launch {ENTRY} failed ({result.returncode})")
    windows = wait_until(lambda: find_window(env), WINDOW_TIMEOUT,
                         f"no window titled {TITLE!r} after gio launch")
    if len(windows) > 1:
        raise Failure(f"{len(windows)} windows titled {TITLE!r}")
    pid = window_process(windows[0], env)
    exe = os.readlink(f"/proc/{pid}/exe")
    with open(f"/proc/{pid}/cmdline", "rb") as f:
        argv = [part.decode() for part in f.read().split(b"\0")[:-1]]
    if exe != BINARY:
        raise Failure(f"the window's process runs {exe}, not the installed {BINARY}")
    if argv != ["mp3_editor", *files]:
        raise Failure(f"the entry started {argv}, not {['mp3_editor', *files]}")
    return windows[0], pid


def close_and_wait(window, pid, display):
    close_window(window, display)
    wait_until(lambda: not os.path.exists(f"/proc/{pid}"), EXIT_TIMEOUT,
               "the program did not end after its window was closed")


def use_the_menu_entry(work, xvfb_log):
    runtime = os.path.join(work, "runtime")
    os.mkdir(runtime, 0o700)
    env = base_environment(runtime)
    # As a desktop session starts programs: no platform asked for.
    env.pop("QT_QPA_PLATFORM", None)
    env["HOME"] = os.path.join(work, "session-home")
    os.mkdir(env["HOME"])
    music = os.path.join(work, "Моя музыка", "Кино 1988")
    os.makedirs(music)
    song = os.path.join(music, "Группа крови (демо).mp3")
    original = song_bytes()
    with open(song, "wb") as f:
        f.write(original)
    log_path = os.path.join(work, "launched.log")
    xvfb = None
    pids = []
    try:
        xvfb, display = start_xvfb(1920, 1080, env, xvfb_log)
        env["DISPLAY"] = display
        with open(log_path, "wb") as log:
            try:
                window, pid = launch(env, log)
                pids.append(pid)
                close_and_wait(window, pid, display)
                say("the menu entry started the installed program; its window closed")

                window, pid = launch(env, log, song)
                pids.append(pid)
                # The song the entry was given was opened: Ctrl+S saves it.
                box, _ = save_by_ctrl_s(song, original, window, env, SAVE_TIMEOUT)
                dismiss_box(box, window, env, SAVE_TIMEOUT)
                close_and_wait(window, pid, display)
                say(f"started with {song!r}, it opened the song, and Ctrl+S saved it with "
                    f"its backup")
            except Failure as failure:
                raise Failure(f"{failure}\n--- the program's output ---\n"
                              f"{tail(log_path, 30)}") from None
    finally:
        for pid in pids:
            try:
                os.kill(pid, 9)
            except ProcessLookupError:
                pass
        stop(xvfb)


# ---------------------------------------------------------------- the check

def check(deb, work):
    if is_installed(PACKAGE):
        say(f"{PACKAGE} is installed already (an earlier run cut short?): removing it first")
        apt_get("remove", PACKAGE)
    sessions = desktops(work)
    before = {name: mime_view(env) for name, env in sessions.items()}
    for name, (xdg_default, gio_default, registered) in before.items():
        if xdg_default != OTHER_PLAYER or gio_default != OTHER_PLAYER:
            raise Failure(f"{name}: the other player is not the default before the "
                          f"installation (xdg-mime: {xdg_default!r}, gio: {gio_default!r})")
        if "mp3_editor.desktop" in registered:
            raise Failure(f"{name}: gio lists mp3_editor.desktop before the installation")
    packages_before = installed_packages()

    try:
        say(f"apt-get install {deb}")
        apt_get("install", deb)
        pulled = pulled_in(packages_before)
        if not is_installed(PACKAGE):
            raise Failure(f"apt-get installed, yet dpkg does not list {PACKAGE} as installed")
        say(f"installed; it pulled in {len(pulled)} other packages"
            f"{': ' + ' '.join(pulled) if pulled else ''}")
        if [p for p in pulled if p.split(":")[0].endswith("-dev")]:
            raise Failure(f"the installation pulled in development packages: {pulled}")
        files = subprocess.run(["dpkg-query", "-L", PACKAGE], capture_output=True, text=True,
                               check=True).stdout.splitlines()
        for path in (BINARY, ENTRY):
            if path not in files or not os.path.exists(path):
                raise Failure(f"{path} is not installed by the package")
        if [p for p in files if os.path.basename(p) in ("mimeapps.list", "defaults.list")]:
            raise Failure("the package brings a list of default programs")

        for name, env in sessions.items():
            xdg_default, gio_default, registered = mime_view(env)
            if "mp3_editor.desktop" not in registered:
                raise Failure(f"{name}: gio mime audio/mpeg does not list mp3_editor.desktop "
                              f"among the programs for MP3 files: {registered}")
            if (xdg_default, gio_default) != before[name][:2]:
                raise Failure(f"{name}: the default for MP3 files changed to "
                              f"{xdg_default!r} (xdg-mime), {gio_default!r} (gio)")
        say("gio lists it for MP3 files in \"Open with\"; the default stayed the other "
            "player, the distribution's and the user's own choice alike")

        with open(os.path.join(work, "xvfb.log"), "wb") as xvfb_log:
            use_the_menu_entry(work, xvfb_log)

        say(f"apt-get remove {PACKAGE}")
        apt_get("remove", PACKAGE)
        if is_installed(PACKAGE):
            raise Failure(f"{PACKAGE} is still installed after apt-get remove")
        left = [p for p in files if p not in ("/.", "/") and os.path.lexists(p)
                and not (os.path.isdir(p) and owned_by_another(p))]
        if left:
            raise Failure(f"apt-get remove left these of the package: {left}")
        with open(MIME_CACHE, encoding="utf-8") as f:
            if "mp3_editor.desktop" in f.read():
                raise Failure(f"{MIME_CACHE} still names mp3_editor.desktop")
        for name, env in sessions.items():
            if "mp3_editor.desktop" in mime_view(env)[2]:
                raise Failure(f"{name}: gio still lists mp3_editor.desktop after the removal")
        say(f"removed: none of its {len(files)} paths is left but the folders other "
            f"packages share, and no desktop lists it")
    finally:
        if is_installed(PACKAGE):
            apt_get("remove", PACKAGE)
        pulled = pulled_in(packages_before)
        if pulled:
            say(f"purging what the installation pulled in: {' '.join(pulled)}")
            apt_get("purge", *pulled)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--deb", required=True)
    args = parser.parse_args()
    deb = os.path.abspath(args.deb)
    for tool, package in (("gio", "libglib2.0-bin"), ("xdg-mime", "xdg-utils"),
                          ("Xvfb", "xvfb"), ("xprop", "x11-utils"), ("xdotool", "xdotool")):
        if shutil.which(tool) is None:
            print(f"check_package_install: FAIL: {tool} is missing (Debian package {package})",
                  file=sys.stderr)
            return 1
    started = time.monotonic()
    work = tempfile.mkdtemp(prefix="mp3-editor-package-")
    os.chmod(work, 0o755)
    try:
        check(deb, work)
    except (Failure, OSError, subprocess.SubprocessError) as error:
        print(f"check_package_install: FAIL: {error}", file=sys.stderr, flush=True)
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
    say(f"passed in {time.monotonic() - started:.0f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
