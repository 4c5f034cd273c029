#!/usr/bin/python3
"""Saves of the Windows build killed at every write and flush they make, under
Wine, then the file opened again: it must be the original or the saved file.

usage: wine_cut_short.py --wine PATH --save-once EXE --open-once EXE

The Windows programs save_once.exe (a save as the editor makes it) and
open_once.exe (an opening as the editor makes it, which first finishes a save
that was cut short) run under Wine; strace kills the save at the Nth call of
each kind that Wine makes in the program's own process: its writes at an
offset and its flushes (Wine's server, which sizes, moves and removes files,
is not traced). Five saves: the tag fits in place, it grows (a new cover), it
shrinks (the cover removed), and it fits or grows in a song whose ID3v1 tag at
its end takes the new title too. A torn file must be put back from its backup; a
putting back killed at its first write must be finished by the next opening.

Exit status: 0 passed, 1 failed, 77 strace missing or not allowed.
"""

import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__)))), "checking"))
from id3_bytes import UTF16, apic_body, frame, id3v1, mpeg_frames, tag, text_body  # noqa: E402

# The calls Wine makes in the program's own process when it writes a file
# at an offset and flushes it; sizes, moves and removals are made by Wine's
# server.
CALLS = ["pwrite64", "fsync"]
# strace dies of the signal that killed the program, or exits with 128 + it.
KILLED = (-9, 128 + 9)
RUN_TIMEOUT = 120


class Failure(Exception):
    pass


def noise_png(width, height, seed):
    """A PNG of noise, which does not compress."""
    rows = bytearray()
    state = seed
    for _ in range(height):
        rows.append(0)
        for _ in range(width * 3):
            state = (state * 1664525 + 1013904223) & 0xFFFFFFFF
            rows.append(state >> 24)

    def chunk(kind, data):
        return (len(data).to_bytes(4, "big") + kind + data +
                zlib.crc32(kind + data).to_bytes(4, "big"))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(bytes(rows))) + chunk(b"IEND", b""))


def song(cover):
    """A few hundred KB: an ID3v2.3 tag with a title, an artist and a cover,
    512 bytes of padding, then 700 MPEG frames."""
    frames = (frame(3, b"TIT2", text_body("Old")) + frame(3, b"TPE1", text_body("Кино", UTF16)) +
              frame(3, b"APIC", apic_body(cover)))
    return tag(3, frames, padding=512) + mpeg_frames(700)


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


class Wine:
    def __init__(self, wine, workdir):
        self.wine = wine
        self.env = dict(os.environ)
        self.env["WINEPREFIX"] = os.path.join(workdir, "wine")
        self.env["WINEDEBUG"] = "-all"
        self.env["WINEDLLOVERRIDES"] = "mscoree,mshtml="
        self.server = os.path.join(os.path.dirname(wine), "wineserver")
        self.log = os.path.join(workdir, "wine.log")
        # The prefix made first, and everything its making starts finished.
        quiet = {"env": self.env, "stdin": subprocess.DEVNULL, "stdout": subprocess.DEVNULL,
                 "stderr": subprocess.DEVNULL, "timeout": 300}
        subprocess.run([wine, "wineboot", "--init"], **quiet)
        subprocess.run([self.server, "-w"], **quiet)
        # Then a server that stays up between programs, outside strace, so
        # that only the program's own process is traced and killed.
        subprocess.run([self.server, "-p"], **quiet)

    # Output goes to files, not pipes: Wine's own processes, which stay up
    # with the server, would hold a pipe open and the run would never end.
    def run(self, program, *arguments):
        with open(self.log, "ab") as log:
            return subprocess.run([self.wine, program, *arguments], env=self.env,
                                  stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                  timeout=RUN_TIMEOUT).returncode

    def run_killed(self, call, nth, program, *arguments):
        """True when strace killed the program at the nth `call`."""
        with open(self.log, "ab") as log:
            result = subprocess.run(
                # The program's main thread is the one that saves: its other
                # threads are left untraced, which halves the time a run takes.
                ["strace", "-qq", "-o", "/dev/null", "-e",
                 f"inject={call}:signal=KILL:when={nth}", self.wine, program, *arguments],
                env=self.env, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                timeout=RUN_TIMEOUT)
        return result.returncode in KILLED

    def stop(self):
        subprocess.run([self.server, "-k"], env=self.env, capture_output=True, timeout=60)


def check_case(wine, save_once, open_once, workdir, name, original, extra):
    """Returns how many kills left the file torn (each put back)."""
    reference = os.path.join(workdir, "reference", "song.mp3")
    os.makedirs(os.path.dirname(reference))
    write(reference, original)
    if wine.run(save_once, windows_path(reference), "New", *extra) != 0:
        raise Failure(f"{name}: the uninterrupted save failed")
    saved = read(reference)
    if saved == original:
        raise Failure(f"{name}: the save changed nothing")

    folder = os.path.join(workdir, "killed")
    path = os.path.join(folder, "song.mp3")
    names = {"song.mp3", "song.mp3.backup"}
    torn = 0
    kills = {call: 0 for call in CALLS}
    for call in CALLS:
        nth = 1
        while True:
            where = f"{name}, killed at {call} #{nth}"
            shutil.rmtree(folder, ignore_errors=True)
            os.makedirs(folder)
            write(path, original)
            if not wine.run_killed(call, nth, save_once, windows_path(path), "New", *extra):
                if read(path) != saved:
                    raise Failure(f"{where}: not killed, yet not saved")
                break
            kills[call] += 1
            before = read(path)
            if wine.run(open_once, windows_path(path)) != 0:
                raise Failure(f"{where}: opening failed")
            after = read(path)
            if before not in (original, saved):
                torn += 1
                if after != original:
                    raise Failure(f"{where}: torn, and not put back")
            elif after != before:
                raise Failure(f"{where}: a whole file was changed on opening")
            left = set(os.listdir(folder))
            if not left <= names or "song.mp3" not in left:
                raise Failure(f"{where}: the folder holds {sorted(left)}")
            nth += 1
    # A call that never fired would leave this case untested.
    for call, count in kills.items():
        if count == 0:
            raise Failure(f"{name}: the save was never killed at {call}")
    shutil.rmtree(os.path.dirname(reference))
    return torn


def check_put_back_killed(wine, save_once, open_once, workdir, original, extra):
    """A torn file whose putting back is killed at its first write."""
    folder = os.path.join(workdir, "restore")
    path = os.path.join(folder, "song.mp3")
    for nth in range(1, 50):
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        write(path, original)
        if not wine.run_killed("pwrite64", nth, save_once, windows_path(path), "New", *extra):
            raise Failure("no kill of the growing save left the file torn")
        if read(path) != original:
            break
    if not wine.run_killed("pwrite64", 1, open_once, windows_path(path)):
        raise Failure("opening the torn file wrote nothing to put it back")
    if read(path) == original:
        raise Failure("the putting back was not cut short")
    if wine.run(open_once, windows_path(path)) != 0 or read(path) != original:
        raise Failure("the second opening did not put the file back")
    if sorted(os.listdir(folder)) != ["song.mp3", "song.mp3.backup"]:
        raise Failure(f"the folder holds {sorted(os.listdir(folder))}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--wine", required=True)
    parser.add_argument("--save-once", required=True)
    parser.add_argument("--open-once", required=True)
    args = parser.parse_args()
    if shutil.which("strace") is None:
        print("SKIP: strace is not installed", file=sys.stderr)
        return 77
    if subprocess.run(["strace", "-qq", "-o", "/dev/null", "true"],
                      capture_output=True).returncode != 0:
        print("SKIP: strace cannot trace here (ptrace is not allowed)", file=sys.stderr)
        return 77

    workdir = tempfile.mkdtemp(prefix="wine-cut-short-")
    wine = Wine(args.wine, workdir)
    save_once, open_once = windows_path(args.save_once), windows_path(args.open_once)
    try:
        small = song(noise_png(16, 16, 1))
        cover = os.path.join(workdir, "cover.png")
        write(cover, noise_png(200, 200, 2))
        cases = [
            ("the tag fits in place", small, [], False),
            ("the tag grows", small, ["--cover", windows_path(cover)], True),
            ("the tag shrinks", song(noise_png(200, 200, 3)), ["--no-cover"], True),
            ("the tag fits, the ID3v1 tag kept in step", small + id3v1(b"Old"), [], True),
            ("the tag grows, the ID3v1 tag kept in step", small + id3v1(b"Old"),
             ["--cover", windows_path(cover)], True),
        ]
        for name, original, extra, tears in cases:
            torn = check_case(wine, save_once, open_once, workdir, name, original, extra)
            print(f"ok: {name}: {torn} torn files put back")
            if tears and torn == 0:
                raise Failure(f"{name}: no kill fell inside the rewrite")
        check_put_back_killed(wine, save_once, open_once, workdir, small, cases[1][2])
        print("ok: a putting back killed half-way is finished by the next opening")
    except (Failure, subprocess.SubprocessError) as error:
        print(f"FAIL: {error}", file=sys.stderr)
        return 1
    finally:
        wine.stop()
        shutil.rmtree(workdir, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
