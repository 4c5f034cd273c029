#!/usr/bin/python3
"""What a blind user hears: Orca itself, in a private session (Xvfb, openbox,
the accessibility bus, speech-dispatcher with a synthesiser that says
nothing), and the real editor driven by the keyboard alone. What Orca spoke
is read from its debug log, its "SPEECH OUTPUT" lines.

usage: orca_test.py --binary EDITOR --control CONTROL

A plain Qt window (CONTROL) goes first: Orca must speak its title and its
button, or the session is broken and the test skips (fails under CI) rather
than blame the editor. Then, for each action: the outcome the status line
shows is spoken without the user asking, in words, and after each file
dialog the window and its focus are back, so that Tab is spoken.

Exit status: 0 passed, 1 failed, 77 Orca, speech-dispatcher, openbox,
xdotool or Xvfb missing, or a session in which Orca speaks nothing. With
ORCA_TEST_KEEP set to a path, Orca's debug log is copied there.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import time

from private_session import IN_SESSION, main_in_private_session
from screen_reader_test import TITLE, png, song_with_cover, words
from smoke_test import Failure, base_environment, start_xvfb, stop, tail

# Orca waits up to D-Bus's 25 s for an application that is slow to answer
# (a busy machine, a flood of events from typing): it speaks after that.
SPEECH_TIMEOUT = 45.0
ORCA_START_TIMEOUT = 60.0
# What Orca calls the emoji of the program's boxes and status line, in its
# Russian and English names: none of them may be spoken.
EMOJI_NAMES = ("галочк", "папка", "посылка", "телефон", "корзин", "check mark", "folder",
               "package", "mobile phone", "wastebasket")
# Names of the window's controls, one of which Tab must reach and Orca speak.
CONTROLS = ("Выбрать MP3 файл", "Загрузить обложку", "Удалить обложку", "Название", "Обновить",
            "Очистить", "Сохранить теги")
TOOLS = ("orca", "speech-dispatcher", "openbox", "xdotool", "Xvfb", "dbus-daemon")


# Orca, with its debug log written line by line: Orca opens it with Python's
# default buffering, and what it spoke would reach the file only kilobytes
# later, or never for an Orca that is stopped. And Orca looks for other Orcas
# of its user by process name (pgrep), to kill them with --replace or else to
# refuse to start: here it must not see another session's Orca (a test run
# beside this one, the developer's own), so it is shown none.
ORCA_LINE_BY_LINE = """
import builtins, runpy, subprocess, sys
log, real_open, real_popen = sys.argv.pop(1), builtins.open, subprocess.Popen
def line_by_line(file, mode="r", buffering=-1, *args, **kwargs):
    if file == log and "w" in mode:
        buffering = 1
    return real_open(file, mode, buffering, *args, **kwargs)
class NoOtherOrcas(real_popen):
    def __init__(self, args, *rest, **kwargs):
        if isinstance(args, str) and args.startswith("pgrep "):
            args = "true"
        super().__init__(args, *rest, **kwargs)
builtins.open = line_by_line
subprocess.Popen = NoOtherOrcas
sys.argv[0] = "/usr/bin/orca"
runpy.run_path("/usr/bin/orca", run_name="__main__")
"""


class Speech:
    """What Orca has spoken so far, from its debug log."""

    def __init__(self, log_path):
        self.log_path = log_path
        self.seen = 0

    def all(self):
        try:
            with open(self.log_path, encoding="utf-8", errors="replace") as log:
                lines = log.read().splitlines()
        except FileNotFoundError:
            return []
        spoken = []
        for line in lines:
            mark = line.find("SPEECH OUTPUT: '")
            if mark >= 0:
                # The text, then a closing quote and, in Orca 43, the voice's
                # settings as a dictionary.
                text = line[mark + len("SPEECH OUTPUT: '"):]
                ending = re.search(r"'\s*(\{[^{}]*\})?\s*$", text)
                spoken.append(text[:ending.start()] if ending else text)
        return spoken

    def mark(self):
        """From here on: what is spoken after this."""
        self.seen = len(self.all())

    def since(self):
        return self.all()[self.seen:]

    def wait_for(self, wanted, what, timeout=SPEECH_TIMEOUT):
        """Waits until something spoken since the mark holds every one of
        `wanted`; returns what was spoken."""
        deadline = time.monotonic() + timeout
        while True:
            spoken = self.since()
            if any(all(w in line for w in wanted) for line in spoken):
                return spoken
            if time.monotonic() > deadline:
                raise Failure(f"{what}: Orca did not speak {wanted!r} within {timeout:.0f} s; "
                              f"it spoke {spoken!r}")
            time.sleep(0.2)

    def settle(self, seconds=1.5):
        time.sleep(seconds)
        return self.since()


def silent_speech(home):
    """speech-dispatcher's configuration for the session: one synthesiser, a
    generic one whose command is `true`, so that nothing reaches a sound
    card and Orca still hands every utterance over."""
    config = os.path.join(home, ".config", "speech-dispatcher")
    os.makedirs(os.path.join(config, "modules"))
    with open(os.path.join(config, "speechd.conf"), "w") as f:
        f.write('AddModule "silent" "sd_generic" "silent.conf"\nDefaultModule silent\n'
                'AudioOutputMethod "libao"\n')
    with open(os.path.join(config, "modules", "silent.conf"), "w") as f:
        f.write('GenericExecuteSynth "true"\nAddVoice "ru" "MALE1" "ru"\n'
                'AddVoice "en" "MALE1" "en"\n')


class Keyboard:
    def __init__(self, env, speech):
        self.env = env
        self.speech = speech

    def press(self, *keys):
        subprocess.run(["xdotool", "key", "--clearmodifiers", *keys], env=self.env, check=True,
                       timeout=30)

    def type(self, text):
        """Types `text`, and waits until Orca has echoed its last key: what
        follows is then not lost in the events the typing raised."""
        self.speech.mark()
        subprocess.run(["xdotool", "type", "--delay", "60", text], env=self.env, check=True,
                       timeout=60)
        self.speech.wait_for([text[-1]], f"the echo of typing {text!r}")
        self.speech.settle(1)


def check_control(control, env, speech, keyboard, log):
    """Orca speaks a plain Qt window's title and, on Tab, its button."""
    speech.mark()
    window = subprocess.Popen([control], stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                              env=env)
    try:
        speech.wait_for(["Control field"], "the control window's field")
        speech.settle(1)
        speech.mark()
        keyboard.press("Tab")
        speech.wait_for(["Control button"], "Tab in the control window")
    finally:
        stop(window)
    time.sleep(1)


def no_emoji_names(spoken, step):
    for line in spoken:
        lowered = line.lower()
        for name in EMOJI_NAMES:
            if name in lowered:
                raise Failure(f"{step}: Orca read an emoji as {name!r}: {line!r}")


def focus_is_back(speech, keyboard, step):
    """Tab moves focus inside the window, and Orca speaks where it went."""
    speech.settle()
    speech.mark()
    keyboard.press("Tab")
    deadline = time.monotonic() + SPEECH_TIMEOUT
    while True:
        spoken = speech.since()
        if any(name in line for line in spoken for name in CONTROLS):
            print(f"ok: {step}: Tab is spoken: {spoken!r}")
            return
        if time.monotonic() > deadline:
            raise Failure(f"{step}: after Tab Orca spoke {spoken!r}, no control of the window: "
                          "focus is lost")
        time.sleep(0.2)


def run(binary, control, workdir):
    music = os.path.join(workdir, "music")
    os.makedirs(music)
    # Typed into the file dialog: xdotool types ASCII only.
    first = os.path.join(music, "kukushka.mp3")
    second = os.path.join(music, "gruppa_krovi.mp3")
    for path in (first, second):
        with open(path, "wb") as f:
            f.write(song_with_cover())
    not_mp3 = os.path.join(music, "notes.mp3")
    with open(not_mp3, "w") as f:
        f.write("не музыка\n" * 40)
    cover = os.path.join(workdir, "cover.png")
    with open(cover, "wb") as f:
        f.write(png(64, 64, (30, 90, 200)))

    env = base_environment(os.environ["XDG_RUNTIME_DIR"])
    silent_speech(os.environ["HOME"])
    log_path = os.path.join(workdir, "session.log")
    orca_log = os.path.join(workdir, "orca-debug.log")
    speech = Speech(orca_log)
    processes = []
    with open(log_path, "wb") as log:
        try:
            xvfb, display = start_xvfb(1366, 768, env, log)
            processes.append(xvfb)
            env["DISPLAY"] = display
            processes.append(subprocess.Popen(["openbox"], stdin=subprocess.DEVNULL, stdout=log,
                                              stderr=log, env=env))
            processes.append(subprocess.Popen(
                ["/usr/bin/python3", "-c", ORCA_LINE_BY_LINE, orca_log,
                 f"--debug-file={orca_log}"],
                stdin=subprocess.DEVNULL, stdout=log, stderr=log, env=env))
            keyboard = Keyboard(env, speech)
            try:
                speech.wait_for([], "Orca starting", timeout=ORCA_START_TIMEOUT)
                time.sleep(2)
                check_control(control, env, speech, keyboard, log)
            except Failure as error:
                print(f"SKIP: Orca speaks nothing in this session ({error}); log:\n"
                      f"{tail(log_path)}")
                return 77
            print("ok: Orca speaks a plain Qt window in this session")

            speech.mark()
            editor = subprocess.Popen([binary, first], stdin=subprocess.DEVNULL, stdout=log,
                                      stderr=log, env=env, cwd=music)
            processes.append(editor)
            loaded = "Теги загружены"
            spoken = speech.wait_for([loaded], "opening the song given at the start")
            speech.wait_for([TITLE], "the window at the start")
            print(f"ok: at the start: {[s for s in spoken if loaded in s]!r}")
            focus_is_back(speech, keyboard, "at the start")

            speech.mark()
            keyboard.press("ctrl+o")
            speech.wait_for(["Выберите MP3 файл"], "Ctrl+O")
            time.sleep(1)
            keyboard.type(second)
            speech.mark()
            keyboard.press("Return")
            spoken = speech.wait_for([loaded], "Ctrl+O and Enter on a song")
            print(f"ok: Ctrl+O on a song: {[s for s in spoken if loaded in s]!r}")
            focus_is_back(speech, keyboard, "after the song's file dialog")

            failed = "Ошибка загрузки тегов"
            reason = "не похож на MP3"
            speech.mark()
            keyboard.press("ctrl+o")
            speech.wait_for(["Выберите MP3 файл"], "Ctrl+O again")
            time.sleep(1)
            keyboard.type(not_mp3)
            speech.mark()
            keyboard.press("Return")
            spoken = speech.wait_for([failed, reason], "Ctrl+O on a file that is no MP3")
            no_emoji_names(spoken, "a failed opening")
            print(f"ok: a failed opening: {[s for s in spoken if failed in s]!r}")
            focus_is_back(speech, keyboard, "after the failed opening's dialog")

            # The same outcome again is spoken again: it answers a new press.
            speech.mark()
            keyboard.press("F5")
            spoken = speech.wait_for([failed, reason], "F5 on the file that did not load")
            print(f"ok: F5 failing: {[s for s in spoken if failed in s]!r}")

            speech.mark()
            keyboard.press("ctrl+o")
            speech.wait_for(["Выберите MP3 файл"], "Ctrl+O back to the song")
            time.sleep(1)
            keyboard.type(second)
            speech.mark()
            keyboard.press("Return")
            speech.wait_for([loaded], "opening the song again")
            speech.settle()

            # To "Удалить обложку" by Tab, and pressed with the space bar.
            for _ in range(12):
                speech.mark()
                keyboard.press("Tab")
                if any("Удалить обложку" in line for line in speech.settle(1.0)):
                    break
            else:
                raise Failure("Tab never reached the button that removes the cover")
            speech.settle(0.5)
            speech.mark()
            keyboard.press("space")
            removed = words("🗑️ Обложка удалена")
            spoken = speech.wait_for([removed], "removing the cover")
            no_emoji_names(spoken, "removing the cover")
            print(f"ok: the cover removed: {[s for s in spoken if removed in s]!r}")

            holder = subprocess.Popen([control, "--clipboard", cover], stdin=subprocess.DEVNULL,
                                      stdout=subprocess.PIPE, stderr=log, env=env)
            processes.append(holder)
            if holder.stdout.readline().strip() != b"holding":
                raise Failure("the clipboard could not be given a picture")
            speech.mark()
            keyboard.press("ctrl+v")
            spoken = speech.wait_for(["Обложка", "из буфера обмена"], "pasting a picture")
            no_emoji_names(spoken, "pasting a picture")
            print(f"ok: a pasted cover: {[s for s in spoken if 'буфера' in s]!r}")

            speech.mark()
            keyboard.press("ctrl+s")
            spoken = speech.wait_for(["Теги успешно сохранены"], "Ctrl+S and its box")
            spoken = speech.settle(2)
            no_emoji_names(spoken, "the box after saving")
            print(f"ok: the box after saving is read in words: {spoken!r}")
            speech.mark()
            keyboard.press("Return")
            focus_is_back(speech, keyboard, "after the box")
            if not os.path.exists(second + ".backup"):
                raise Failure("saving made no backup")
            return 0
        finally:
            for process in reversed(processes):
                stop(process)
            if os.environ.get("ORCA_TEST_KEEP"):
                shutil.copy(orca_log, os.environ["ORCA_TEST_KEEP"])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", required=True)
    parser.add_argument("--control", required=True)
    parser.add_argument(IN_SESSION, dest="workdir", help=argparse.SUPPRESS)
    args = parser.parse_args()
    missing = [tool for tool in TOOLS if shutil.which(tool) is None]
    if missing and not args.workdir:
        print(f"SKIP: {', '.join(missing)} missing (Debian's orca, speech-dispatcher, openbox, "
              "xdotool, xvfb, dbus)")
        sys.exit(77)
    binary, control = os.path.abspath(args.binary), os.path.abspath(args.control)
    main_in_private_session(__file__, args.workdir, ["--binary", binary, "--control", control],
                            "orca-", lambda workdir: run(binary, control, workdir))


if __name__ == "__main__":
    main()
