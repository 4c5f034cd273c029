#!/usr/bin/python3
"""Installs the Windows build with its setup program under Wine, in a new
prefix, as a user would silently; runs the installed program; uninstalls it.

usage: wine_install.py --setup PATH --stage DIR --wine PATH

The install must put exactly the staged files (and its uninstaller) into
%LOCALAPPDATA%\\Programs\\mp3_editor, a Start-menu shortcut to the program,
an uninstall entry and "Open with" entries for .mp3 under HKCU, and leave
the .mp3 default that another player holds alone. The installed program,
started in a private Xvfb with an MP3, must show its window, print its
banner and save the file with its backup. The uninstall, run as its
QuietUninstallString says, must take away every file, the shortcut and
every key and value the install made, and nothing else: not the other
player's values, nor a file the user put into the program's folder.

Exit status: 0 passed, 1 failed, 77 Xvfb, xwininfo or xdotool missing.
"""

import argparse
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from smoke_test import Failure, start_xvfb, stop  # noqa: E402
from wine_smoke import (check_opens_and_saves, plant_song, run_checks,  # noqa: E402
                        start_with_song, wine_environment, windows_path)

DISPLAY_NAME = "Редактор тегов MP3"
PUBLISHER = "The MP3 Tag Editor developers"
SHORTCUT = DISPLAY_NAME + ".lnk"
CLASSES = r"HKCU\Software\Classes"
UNINSTALL = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall"
UNINSTALL_KEY = UNINSTALL + r"\mp3_editor"
APPLICATION_KEY = CLASSES + r"\Applications\mp3_editor.exe"
MP3_KEY = CLASSES + r"\.mp3"
OPEN_WITH = MP3_KEY + r"\OpenWithProgids"
USER_CHOICE = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\FileExts\.mp3\UserChoice"
# What another player registered before ours came: it must stay its own.
OTHER_PROGID = "SomePlayer.mp3"
# An install or uninstall that waits for a click never ends by itself.
SETUP_TIMEOUT = 120.0


class Wine:
    def __init__(self, wine, workdir):
        self.wine = wine
        self.server = os.path.join(os.path.dirname(wine), "wineserver")
        self.env = wine_environment(workdir)
        # Installing needs no display; the program's own run gets Xvfb's.
        self.env.pop("DISPLAY", None)
        self.prefix = self.env["WINEPREFIX"]
        self.workdir = workdir

    def run(self, *args, check=True, env=None):
        result = subprocess.run([self.wine, *args], env=env or self.env, stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=SETUP_TIMEOUT)
        if check and result.returncode != 0:
            raise Failure(f"wine {' '.join(args)} ended with {result.returncode}: "
                          f"{result.stderr.decode(errors='replace')[-400:]}")
        return result

    def wait_idle(self):
        """Waits until every process of the prefix has ended: the server
        exits once the last one has."""
        try:
            subprocess.run([self.server, "-w"], env=self.env, capture_output=True,
                           timeout=SETUP_TIMEOUT)
        except subprocess.TimeoutExpired:
            self.kill()
            raise Failure(f"Wine's processes still ran {SETUP_TIMEOUT:.0f} s later: "
                          "something waits for a click")

    def kill(self):
        subprocess.run([self.server, "-k"], env=self.env, capture_output=True, timeout=30)

    def unix_path(self, path):
        """C:\\… inside the prefix as a path here."""
        if not re.match(r"^[Cc]:\\", path):
            raise Failure(f"{path!r} is not on drive C:")
        return os.path.join(self.prefix, "drive_c", *path[3:].split("\\"))

    def folder(self, variable):
        out = self.run("cmd", "/c", f"echo %{variable}%").stdout.decode().strip()
        if not out or "%" in out:
            raise Failure(f"Wine's cmd gave {out!r} for %{variable}%")
        return out

    # The registry through reg.exe. Its query prints in the console's code
    # page, which has no Cyrillic here; its export writes UTF-16, so values
    # are read from there.
    def key_exists(self, key):
        return self.run("reg", "query", key, check=False).returncode == 0

    def value_exists(self, key, name):
        args = ["/ve"] if name == "" else ["/v", name]
        return self.run("reg", "query", key, *args, check=False).returncode == 0

    def export(self, key):
        """Every key under `key` (itself included) with its values: {key: {name: value}},
        key names in lower case; {} when there is no such key."""
        if not self.key_exists(key):
            return {}
        path = os.path.join(self.workdir, "export.reg")
        self.run("reg", "export", key, windows_path(path), "/y")
        with open(path, "rb") as f:
            text = f.read().decode("utf-16")
        os.remove(path)
        return parse_reg(text)

    def add(self, key, name, kind, data):
        args = ["/ve"] if name == "" else ["/v", name]
        self.run("reg", "add", key, *args, "/t", kind, "/d", data, "/f")


def parse_reg(text):
    keys = {}
    current = None
    # Long hex values go on over lines ending in a backslash.
    text = re.sub(r"\\\r?\n\s*", "", text)
    for line in text.splitlines():
        if line.startswith("[") and line.endswith("]"):
            current = keys.setdefault(line[1:-1].lower(), {})
            continue
        match = re.match(r'^(@|"((?:[^"\\]|\\.)*)")=(.*)$', line)
        if match is None or current is None:
            continue
        name = "" if match.group(1) == "@" else re.sub(r"\\(.)", r"\1", match.group(2))
        data = match.group(3)
        if data.startswith('"') and data.endswith('"'):
            value = re.sub(r"\\(.)", r"\1", data[1:-1])
        elif data.startswith("dword:"):
            value = int(data[6:], 16)
        else:
            value = data  # hex(…): kept as written
        current[name] = value
    return keys


def full(key):
    """A key as reg export names it."""
    return key.replace("HKCU\\", "HKEY_CURRENT_USER\\", 1).lower()


def expect(values, name, wanted, where):
    if values.get(name) != wanted:
        shown = "(default)" if name == "" else name
        raise Failure(f"{where} {shown} is {values.get(name)!r}, not {wanted!r}")


def staged_files(stage):
    found = set()
    for top, _, files in os.walk(stage):
        for name in files:
            found.add(os.path.relpath(os.path.join(top, name), stage))
    return found


def installed_files(folder):
    return staged_files(folder) if os.path.isdir(folder) else set()


def run_installed(wine, exe, workdir):
    """The window, the banner and a save with its backup, as wine_smoke.py
    checks them for the zip, but for the program where the setup put it."""
    song, original = plant_song(workdir)
    env = dict(wine.env)
    xvfb = editor = None
    with open(os.path.join(workdir, "xvfb.log"), "wb") as xvfb_log, \
            open(os.path.join(workdir, "editor.stderr"), "wb") as editor_log:
        try:
            xvfb, display = start_xvfb(1920, 1080, env, xvfb_log)
            env["DISPLAY"] = display
            editor, out = start_with_song(wine.wine, exe, song, env, workdir, editor_log)
            check_opens_and_saves(editor, out, song, original, env, editor_log)
        finally:
            stop(editor)
            wine.kill()
            stop(xvfb)
            if editor is not None and editor.stdout is not None:
                editor.stdout.close()


def install(wine, setup):
    wine.run(setup, "/S")
    wine.wait_idle()


def uninstall(wine):
    """As Windows would run it: the QuietUninstallString. The uninstaller
    copies itself out of the folder it removes and starts that copy, so its
    own process ends at once; the wait is for every process of the prefix."""
    entry = wine.export(UNINSTALL_KEY).get(full(UNINSTALL_KEY), {})
    command = entry.get("QuietUninstallString")
    if not isinstance(command, str):
        raise Failure(f"no QuietUninstallString in {UNINSTALL_KEY}")
    match = re.fullmatch(r'"([^"]+)"((?: [^ "]+)*)', command)
    if match is None:
        raise Failure(f"QuietUninstallString {command!r} is not a quoted program and switches")
    wine.run(match.group(1), *match.group(2).split())
    wine.wait_idle()


def check_installed(wine, stage, setup_version, folders):
    local, roaming = folders
    install_dir = local + r"\Programs\mp3_editor"
    exe = install_dir + r"\mp3_editor.exe"
    unix_dir = wine.unix_path(install_dir)

    files = installed_files(unix_dir)
    wanted = staged_files(stage) | {"uninstall.exe"}
    if files != wanted:
        raise Failure(f"{install_dir} lacks {sorted(wanted - files)} and has "
                      f"{sorted(files - wanted)} beside the staged files")
    for name in staged_files(stage):
        with open(os.path.join(stage, name), "rb") as a, open(os.path.join(unix_dir, name), "rb") as b:
            if a.read() != b.read():
                raise Failure(f"the installed {name} differs from the staged one")

    shortcut = os.path.join(wine.unix_path(roaming), "Microsoft", "Windows", "Start Menu", "Programs",
                            SHORTCUT)
    if not os.path.isfile(shortcut):
        raise Failure(f"no Start-menu shortcut {SHORTCUT}")
    with open(shortcut, "rb") as f:
        link = f.read()
    if not link.startswith(b"\x4c\x00\x00\x00") or not any(
            exe.lower().encode(enc) in link.lower() for enc in ("utf-16-le", "cp1251")):
        raise Failure(f"the shortcut {SHORTCUT} does not point at {exe}")

    keys = wine.export(UNINSTALL_KEY)
    entry = keys.get(full(UNINSTALL_KEY))
    if entry is None:
        raise Failure(f"no {UNINSTALL_KEY}")
    where = "the uninstall entry's"
    expect(entry, "DisplayName", DISPLAY_NAME, where)
    expect(entry, "DisplayVersion", setup_version, where)
    expect(entry, "Publisher", PUBLISHER, where)
    expect(entry, "InstallLocation", install_dir, where)
    expect(entry, "UninstallString", f'"{install_dir}\\uninstall.exe"', where)
    expect(entry, "QuietUninstallString", f'"{install_dir}\\uninstall.exe" /S', where)
    expect(entry, "NoModify", 1, where)
    expect(entry, "NoRepair", 1, where)
    if not str(entry.get("DisplayIcon", "")).startswith(f'"{exe}"'):
        raise Failure(f"{where} DisplayIcon is {entry.get('DisplayIcon')!r}")
    size = sum(os.path.getsize(os.path.join(stage, name)) for name in staged_files(stage))
    if entry.get("EstimatedSize") != (size + 1023) // 1024:
        raise Failure(f"{where} EstimatedSize is {entry.get('EstimatedSize')!r} KB; the files "
                      f"take {size} bytes")

    command = f'"{exe}" "%1"'
    application = wine.export(APPLICATION_KEY)
    expect(application.get(full(APPLICATION_KEY), {}), "FriendlyAppName", DISPLAY_NAME, APPLICATION_KEY)
    expect(application.get(full(APPLICATION_KEY + r"\shell\open\command"), {}), "", command,
           APPLICATION_KEY + r"\shell\open\command")
    if ".mp3" not in application.get(full(APPLICATION_KEY + r"\SupportedTypes"), {}):
        raise Failure(f"{APPLICATION_KEY}\\SupportedTypes does not name .mp3")

    mp3 = wine.export(MP3_KEY)
    expect(mp3.get(full(MP3_KEY), {}), "", OTHER_PROGID, MP3_KEY)
    ours = set(mp3.get(full(OPEN_WITH), {})) - {OTHER_PROGID}
    if len(ours) != 1 or OTHER_PROGID not in mp3.get(full(OPEN_WITH), {}):
        raise Failure(f"{OPEN_WITH} holds {sorted(mp3.get(full(OPEN_WITH), {}))}: not the other "
                      "player's and one of ours")
    progid = ours.pop()
    progid_key = CLASSES + "\\" + progid
    expect(wine.export(progid_key).get(full(progid_key + r"\shell\open\command"), {}), "", command,
           progid_key + r"\shell\open\command")
    if wine.key_exists(USER_CHOICE):
        raise Failure(f"the install wrote {USER_CHOICE}")
    return unix_dir, shortcut, progid_key, exe


def run(setup, stage, wine_path, workdir):
    match = re.search(r"mp3_editor-([0-9.]+)-windows-x64-setup\.exe$", setup)
    if match is None:
        raise Failure(f"{setup} is not named mp3_editor-<version>-windows-x64-setup.exe")
    wine = Wine(wine_path, workdir)
    try:
        os.makedirs(wine.prefix)
        wine.run("wineboot", "--init", check=False)
        wine.wait_idle()
        folders = (wine.folder("LOCALAPPDATA"), wine.folder("APPDATA"))

        wine.add(MP3_KEY, "", "REG_SZ", OTHER_PROGID)
        wine.add(OPEN_WITH, OTHER_PROGID, "REG_SZ", "")
        wine.wait_idle()
        classes_before = wine.export(CLASSES)
        uninstall_before = wine.export(UNINSTALL)

        install(wine, setup)
        unix_dir, shortcut, progid_key, exe = check_installed(wine, stage, match.group(1), folders)
        print("ok: installed the staged files, the shortcut, the uninstall entry and Open with")

        run_installed(wine, wine.unix_path(exe), workdir)
        print("ok: the installed program: window 850x750, banner, opened and saved with a backup")

        uninstall(wine)
        left = installed_files(unix_dir)
        if os.path.exists(unix_dir):
            raise Failure(f"the uninstall left the folder, holding {sorted(left)}")
        if os.path.exists(shortcut):
            raise Failure("the uninstall left the Start-menu shortcut")
        for key in (UNINSTALL_KEY, APPLICATION_KEY, progid_key):
            if wine.key_exists(key):
                raise Failure(f"the uninstall left {key}")
        if not wine.value_exists(OPEN_WITH, OTHER_PROGID):
            raise Failure(f"the uninstall took the other player's {OTHER_PROGID} from {OPEN_WITH}")
        # All of HKCU's classes and uninstall entries as they were before.
        for key, before in ((CLASSES, classes_before), (UNINSTALL, uninstall_before)):
            after = wine.export(key)
            if after != before:
                changed = sorted(k for k in set(before) | set(after) if before.get(k) != after.get(k))
                raise Failure(f"after the uninstall {key} differs in {changed}")
        print("ok: the uninstall left nothing of ours, and the other player's .mp3 values")

        # Again, with a file of the user's in the program's folder: it stays,
        # and so does the folder that holds it, and nothing else.
        install(wine, setup)
        notes = os.path.join(unix_dir, "plugins", "Мои заметки.txt")
        with open(notes, "w") as f:
            f.write("не удалять\n")
        uninstall(wine)
        left = installed_files(unix_dir)
        if left != {os.path.join("plugins", "Мои заметки.txt")}:
            raise Failure(f"with a file of the user's, the uninstall left {sorted(left)}")
        print("ok: a file the user put into the folder is kept, and only it")
    finally:
        wine.kill()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--setup", required=True)
    parser.add_argument("--stage", required=True)
    parser.add_argument("--wine", required=True)
    args = parser.parse_args()
    setup, stage = os.path.abspath(args.setup), os.path.abspath(args.stage)
    return run_checks(("Xvfb", "xwininfo", "xdotool"), "wine-install-",
                      lambda workdir: run(setup, stage, args.wine, workdir))


if __name__ == "__main__":
    sys.exit(main())
