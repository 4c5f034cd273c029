#!/usr/bin/python3
"""What a screen reader hears: the real editor in a real X server, read over
AT-SPI, the bus Orca reads, as a blind user's desktop runs it.

usage: screen_reader_test.py --binary PATH

A private session (its own home, runtime folder and session bus, see
private_session.py) carries the accessibility bus and its registry, which
D-Bus starts on demand from at-spi2-core's service files. Accessibility is
switched on there the way a screen reader does (the bus's IsEnabled), the
editor is started in a private Xvfb, and everything is done
through AT-SPI alone: buttons pressed by their press action, file names typed
into the file dialog's name field, the message box answered by its button.
After each action the status line must be a status bar whose text is the new
status and whose name is its words, and the change must have been announced
by the name and text events that make a screen reader speak it. Every control
must be named in words (no emoji, no line breaks) and the window must be a
frame.

Exit status: 0 passed, 1 failed, 77 AT-SPI, pyatspi, D-Bus or Xvfb missing.
"""

import argparse
import os
import re
import shutil
import struct
import subprocess
import sys
import time
import zlib

from private_session import IN_SESSION, main_in_private_session
from smoke_test import Failure, base_environment, start_xvfb, stop, tail, wait_exit

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__)))), "checking"))
from id3_bytes import apic_body, frame, mpeg_frames, tag, text_body  # noqa: E402

TITLE = "MP3 Tag Editor - Corvanta Edition"
SONG = "Кино - Кукушка.mp3"
COVER = "обложка.png"
NOT_AN_MP3 = "заметки.mp3"
OLD_FOLDER = "Русский рок"
OLD_SONG = "Кино - Группа крови.mp3"

STEP_TIMEOUT = 20.0
START_TIMEOUT = 30.0
EXIT_TIMEOUT = 10.0

BUTTONS = {"Выбрать MP3 файл", "Загрузить обложку", "Удалить обложку", "Обновить", "Очистить",
           "Сохранить теги"}
# Roles whose objects a reader names aloud when it reaches them.
NAMED_ROLES = {"push button", "text", "scroll bar", "label", "status bar", "image", "panel"}


def png(width, height, rgb):
    """A small PNG of one colour."""
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    row = b"\x00" + bytes(rgb) * width
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(row * height)) + chunk(b"IEND", b""))


def song_with_cover():
    """An ID3v2.3 tag with a title and a PNG cover, then MPEG audio frames."""
    frames = (frame(3, b"TIT2", text_body("Kukushka")) +
              frame(3, b"APIC", apic_body(png(40, 40, (200, 30, 30)))))
    return tag(3, frames, padding=0) + mpeg_frames(8)


def words(text):
    """What the editor gives a reader for a shown text: emoji dropped,
    paragraphs ended as sentences, lines joined. Written apart from the
    editor's rule, so that each checks the other."""
    def is_emoji(c):
        code = ord(c)
        return (0x1F000 <= code <= 0x1FAFF or 0x2600 <= code <= 0x27BF or
                0x2B00 <= code <= 0x2BFF or code in (0xFE0F, 0x200D))
    sentences = []
    for paragraph in text.split("\n\n"):
        spoken = " ".join("".join(c for c in paragraph if not is_emoji(c)).split())
        if spoken:
            if sentences and sentences[-1][-1] not in ".!?:…":
                sentences[-1] += "."
            sentences.append(spoken)
    return " ".join(sentences)


def has_unspoken(name):
    return "\n" in name or words(name) != " ".join(name.split())


class Reader:
    """The editor as AT-SPI shows it, and every event it sends."""

    def __init__(self, pyatspi, glib, pid):
        self.pyatspi = pyatspi
        self.context = glib.MainContext.default()
        self.events = []
        pyatspi.Registry.registerEventListener(
            self._on_event, "object:property-change:accessible-name",
            "object:property-change:accessible-description", "object:text-changed")
        self.app = self.wait(lambda: self._application(pid), START_TIMEOUT,
                             "the editor on the accessibility bus")
        self.window = self.wait(lambda: self._top_level("frame", TITLE), START_TIMEOUT,
                                f"a frame titled {TITLE!r}")

    def _on_event(self, event):
        try:
            role = event.source.getRoleName()
        except Exception:  # the object may be gone already
            role = None
        data = event.any_data if isinstance(event.any_data, str) else None
        self.events.append((event.type, role, data))

    def pump(self, seconds=0.0):
        deadline = time.monotonic() + seconds
        while True:
            while self.context.pending():
                self.context.iteration(False)
            if time.monotonic() >= deadline:
                return
            time.sleep(0.02)

    def wait(self, find, timeout, what):
        deadline = time.monotonic() + timeout
        while True:
            self.pump()
            try:
                found = find()
            except Exception:  # objects come and go while the window changes
                found = None
            if found:
                return found
            if time.monotonic() > deadline:
                raise Failure(f"no {what} within {timeout:.0f} s")
            self.pump(0.05)

    def _application(self, pid):
        desktop = self.pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.get_process_id() == pid:
                return app
        return None

    def _top_level(self, role, name):
        for i in range(self.app.childCount):
            child = self.app.getChildAtIndex(i)
            if (child is not None and child.getRoleName() == role and
                    (name is None or child.name == name)):
                return child
        return None

    def showing(self, root):
        """Every object under `root` (itself included) that is on screen."""
        found = []
        if not root.getState().contains(self.pyatspi.STATE_SHOWING):
            return found
        found.append(root)
        for i in range(root.childCount):
            child = root.getChildAtIndex(i)
            if child is not None:
                found.extend(self.showing(child))
        return found

    def find(self, root, role, name=None):
        for acc in self.showing(root):
            if acc.getRoleName() == role and (name is None or acc.name == name):
                return acc
        raise Failure(f"no {role} {name!r} on screen" if name else f"no {role} on screen")

    def press(self, acc):
        action = acc.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        if "Press" not in names:
            raise Failure(f"{acc.getRoleName()} {acc.name!r} cannot be pressed: {names}")
        action.doAction(names.index("Press"))

    def dialog(self, role, name):
        return self.wait(lambda: self._top_level(role, name), STEP_TIMEOUT,
                         f"{role} {name!r}")

    def gone(self, role, name):
        self.wait(lambda: self._top_level(role, name) is None, STEP_TIMEOUT,
                  f"end of the {role} {name!r}")


def text_of(acc):
    text = acc.queryText()
    return text.getText(0, text.characterCount)


class Session:
    """The steps a user takes, each checked as a reader hears it."""

    def __init__(self, reader, folder):
        self.reader = reader
        self.folder = folder
        self.window = reader.window
        self.status = reader.find(self.window, "status bar")
        self.cover_estimate = None

    def button(self, name):
        return self.reader.find(self.window, "push button", name)

    def live(self, role, description):
        for acc in self.reader.showing(self.window):
            if acc.getRoleName() == role and acc.description == description:
                return acc
        raise Failure(f"no {role} described as {description!r}")

    def expect_status(self, shown, step):
        """The status line now shows `shown`, and said so."""
        try:
            self.reader.wait(lambda: text_of(self.status) == shown, STEP_TIMEOUT,
                             f"status {shown!r}")
        except Failure:
            raise Failure(f"{step}: the status line's text is {text_of(self.status)!r}, "
                          f"expected {shown!r}") from None
        # The events may come a moment after the text on a busy machine.
        def announced():
            mine = [e for e in self.reader.events if e[1] == "status bar"]
            return (any(e[0] == "object:property-change:accessible-name" for e in mine) and
                    any(e[0].startswith("object:text-changed:insert") and e[2] == shown
                        for e in mine))
        try:
            self.reader.wait(announced, STEP_TIMEOUT, "announcement")
        except Failure:
            pass  # said below, with the events that did come
        if self.status.getRoleName() != "status bar":
            raise Failure(f"{step}: the status line is a {self.status.getRoleName()}")
        if self.status.name != words(shown):
            raise Failure(f"{step}: the status line is named {self.status.name!r}, expected "
                          f"{words(shown)!r}")
        mine = [e for e in self.reader.events if e[1] == "status bar"]
        if not any(e[0] == "object:property-change:accessible-name" for e in mine):
            raise Failure(f"{step}: no name change was announced for the status line; "
                          f"events: {self.reader.events}")
        if not any(e[0].startswith("object:text-changed:insert") and e[2] == shown
                   for e in mine):
            raise Failure(f"{step}: the new text was not announced; events: {mine}")
        print(f"ok: {step}: status bar {self.status.name!r} announced")

    def act(self, press, step, shown):
        self.reader.events.clear()
        press()
        self.expect_status(shown, step)

    def name_field(self, title):
        """The open dialog titled `title`, and its field for a file name."""
        dialog = self.reader.dialog("dialog", title)
        field = next((acc for acc in self.reader.showing(dialog)
                      if acc.getRoleName() == "text" and
                      acc.getState().contains(self.reader.pyatspi.STATE_EDITABLE)), None)
        if field is None:
            raise Failure(f"the dialog {title!r} has no field for a file name")
        return dialog, field

    def choose_in_dialog(self, title, path):
        """Types a file's path into the open dialog's name field and opens it."""
        dialog, field = self.name_field(title)
        field.queryEditableText().setTextContents(path)
        self.reader.press(self.reader.find(dialog, "push button", "Открыть"))
        self.reader.gone("dialog", title)

    def open(self, path):
        self.reader.press(self.button("Выбрать MP3 файл"))
        self.choose_in_dialog("Выберите MP3 файл", path)

    def open_in_folder(self, folder_name, file_name):
        """Goes into `folder_name` in the open dialog by typing its name, and
        opens `file_name` there once the dialog lists it."""
        self.reader.press(self.button("Выбрать MP3 файл"))
        title = "Выберите MP3 файл"
        dialog, field = self.name_field(title)
        field.queryEditableText().setTextContents(folder_name)
        self.reader.press(self.reader.find(dialog, "push button", "Открыть"))
        self.reader.wait(lambda: any(acc.name == file_name
                                     for acc in self.reader.showing(dialog)),
                         STEP_TIMEOUT, f"{file_name!r} listed in the dialog in {folder_name!r}")
        field.queryEditableText().setTextContents(file_name)
        self.reader.press(self.reader.find(dialog, "push button", "Открыть"))
        self.reader.gone("dialog", title)

    def choose_cover(self, path, question=None):
        """Chooses the cover at `path`; one that is not square is asked
        about, and `question` answers it."""
        self.reader.press(self.button("Загрузить обложку"))
        self.choose_in_dialog("Выберите обложку", path)
        if question:
            question()

    def answer_cover_question(self, starts, offer, answers, answer):
        """The question about a chosen cover, an alert titled "Обложка": read
        in words, it starts `starts` and offers `offer` with an estimate,
        has the buttons `answers`, and is answered `answer`. Gives the
        estimate."""
        box = self.reader.dialog("alert", "Обложка")
        labels = [acc.name for acc in self.reader.showing(box) if acc.getRoleName() == "label"]
        asked = next((label for label in labels if label.startswith(starts)), None)
        if asked is None or has_unspoken(asked):
            raise Failure(f"the cover question reads {labels!r}, not {starts!r}…")
        estimate = re.search(re.escape(offer) + r" \(≈ ([0-9,]+ (?:Б|КБ|МБ))\)", asked)
        if estimate is None:
            raise Failure(f"the cover question {asked!r} does not offer {offer!r} with its size")
        buttons = [acc.name for acc in self.reader.showing(box)
                   if acc.getRoleName() == "push button"]
        if sorted(buttons) != sorted(answers):
            raise Failure(f"the cover question offers {buttons}, not {answers}")
        self.reader.press(self.reader.find(box, "push button", answer))
        self.reader.gone("alert", "Обложка")
        print(f"ok: the cover asked about in words, answered {answer!r}")
        self.cover_estimate = estimate.group(1)

    def save(self):
        self.reader.press(self.button("Сохранить теги"))
        box = self.reader.dialog("alert", "Успешно!")
        self.reader.press(self.reader.find(box, "push button", "ОК"))
        self.reader.gone("alert", "Успешно!")

    def answer_unsaved(self, press, button, answer):
        """Presses `button`, which asks about the edits not saved yet in an
        alert titled "Внимание", read in words with its three buttons, and
        answers `answer`."""
        press(button)
        box = self.reader.dialog("alert", "Внимание")
        question = f"Сохранить изменения в файле «{SONG}»?"
        labels = [acc.name for acc in self.reader.showing(box) if acc.getRoleName() == "label"]
        if question not in labels:
            raise Failure(f"the question about unsaved edits reads {labels!r}, not {question!r}")
        answers = sorted(acc.name for acc in self.reader.showing(box)
                         if acc.getRoleName() == "push button")
        if answers != sorted(["Сохранить", "Не сохранять", "Отмена"]):
            raise Failure(f"the question about unsaved edits offers {answers}")
        self.reader.press(self.reader.find(box, "push button", answer))
        self.reader.gone("alert", "Внимание")
        print(f"ok: unsaved edits asked about in words, answered {answer!r}")

    def check_names(self):
        """Every control on screen is named in words; the buttons as they act."""
        if self.window.getRoleName() != "frame":
            raise Failure(f"the window is a {self.window.getRoleName()}, not a frame")
        buttons = set()
        for acc in self.reader.showing(self.window):
            role, name = acc.getRoleName(), acc.name
            if has_unspoken(name) or has_unspoken(acc.description):
                raise Failure(f"{role} {name!r} ({acc.description!r}) is not named in words")
            if role in NAMED_ROLES and not name.strip():
                raise Failure(f"a {role} on screen has no name")
            if role == "push button":
                buttons.add(name)
        if buttons != BUTTONS:
            raise Failure(f"buttons named {sorted(buttons)}, expected {sorted(BUTTONS)}")
        print(f"ok: every control named in words; buttons {sorted(buttons)}")

    def check_file_label(self, shown):
        label = self.live("label", "Выбранный файл")
        if label.name != words(shown) or text_of(label) != shown:
            raise Failure(f"the file label is {label.name!r} / {text_of(label)!r}, expected "
                          f"{shown!r}")

    def check_cover(self, name, picture, kind="PNG"):
        """The cover panel: its words, or "Обложка" and what the picture is:
        `picture`, its size, then its kind."""
        cover = self.reader.find(self.window, "image")
        if cover.name != name:
            raise Failure(f"the cover panel is named {cover.name!r}, expected {name!r}")
        if picture and not cover.description.startswith(f"{picture}, {kind}, "):
            raise Failure(f"the cover panel is described as {cover.description!r}, expected "
                          f"the picture's size and kind ({picture}, {kind})")
        return cover.description


def run(binary, workdir):
    try:
        import gi
        gi.require_version("Atspi", "2.0")
        from gi.repository import GLib
        import pyatspi
    except (ImportError, ValueError) as error:
        print(f"SKIP: pyatspi is not installed ({error}); Debian's python3-pyatspi")
        return 77
    for tool in ("Xvfb", "dbus-daemon", "dbus-send"):
        if shutil.which(tool) is None:
            print(f"SKIP: {tool} is missing")
            return 77
    if not os.path.exists("/usr/share/dbus-1/services/org.a11y.Bus.service"):
        print("SKIP: the accessibility bus is not installed (Debian's at-spi2-core)")
        return 77

    folder = os.path.join(workdir, "Музыка")
    os.mkdir(folder)
    song = os.path.join(folder, SONG)
    with open(song, "wb") as f:
        f.write(song_with_cover())
    cover = os.path.join(folder, COVER)
    with open(cover, "wb") as f:
        f.write(png(64, 48, (30, 90, 200)))
    not_mp3 = os.path.join(folder, NOT_AN_MP3)
    with open(not_mp3, "w") as f:
        f.write("не музыка\n" * 40)

    env = base_environment(os.environ["XDG_RUNTIME_DIR"])

    xvfb_log_path = os.path.join(workdir, "xvfb.log")
    editor_log_path = os.path.join(workdir, "editor.log")
    xvfb = editor = None
    with open(xvfb_log_path, "wb") as xvfb_log, open(editor_log_path, "wb") as editor_log:
        try:
            xvfb, display = start_xvfb(1920, 1080, env, xvfb_log)
            env["DISPLAY"] = display
            editor = subprocess.Popen([binary], stdin=subprocess.DEVNULL, stdout=editor_log,
                                      stderr=editor_log, env=env, cwd=folder)
            try:
                reader = Reader(pyatspi, GLib, editor.pid)
            except Failure as error:
                raise Failure(f"{error}; editor {editor.poll()}, log:\n"
                              f"{tail(editor_log_path)}") from None
            session = Session(reader, folder)

            if text_of(session.status) != "✅ Готов к работе":
                raise Failure(f"at start the status line shows {text_of(session.status)!r}")
            if session.status.name != "Готов к работе":
                raise Failure(f"at start the status line is named {session.status.name!r}")
            print("ok: at start: status bar 'Готов к работе'")
            session.check_names()
            session.check_file_label("Файл не выбран")

            loaded = f"✅ Теги загружены: {SONG[:20]}..."
            session.act(lambda: session.open(song), "opening", loaded)
            session.check_file_label(f"📄 {SONG}")
            session.check_cover("Обложка", "40 × 40")

            # Not square: offered its middle square, which is taken, and the
            # panel then describes what is held, of the size the question said.
            crop = "Обрезать до квадрата"
            session.act(lambda: session.choose_cover(cover, lambda: session.answer_cover_question(
                            "Обложка 64 × 48 не квадратная", f"{crop} 48 × 48",
                            [crop, "Оставить как есть"], crop)),
                        "choosing a cover", f"✅ Обложка: {COVER}")
            held = session.check_cover("Обложка", "48 × 48", "JPEG")
            if not held.endswith(f", {session.cover_estimate}"):
                raise Failure(f"the cropped cover is described as {held!r}, but the question "
                              f"said it would be {session.cover_estimate}")

            session.act(session.save, "saving", "✅ Теги успешно сохранены!")
            if not os.path.exists(song + ".backup"):
                raise Failure("saving made no backup")

            session.act(lambda: reader.press(session.button("Удалить обложку")),
                        "removing the cover", "🗑️ Обложка удалена")
            session.check_cover("Обложка удалена. Загрузите новое изображение", None)

            # The removal is not saved: refreshing asks first, in words, and
            # "Не сохранять" goes on. The file holds the cover chosen before.
            # Refreshed twice, the same status is announced again: it answers
            # a new press.
            session.act(lambda: session.answer_unsaved(reader.press, session.button("Обновить"),
                                                       "Не сохранять"),
                        "refreshing", loaded)
            session.check_cover("Обложка", "48 × 48", "JPEG")
            session.act(lambda: reader.press(session.button("Обновить")), "refreshing again",
                        loaded)

            session.act(lambda: reader.press(session.button("Очистить")), "clearing",
                        "🧹 Поля очищены")
            session.check_file_label("Файл не выбран")

            session.act(lambda: session.open(not_mp3), "a failed opening",
                        "❌ Ошибка загрузки тегов")
            reason = session.status.description
            if not reason or reason == "Строка состояния" or NOT_AN_MP3 not in reason:
                raise Failure(f"the failure's reason is not the status line's description: "
                              f"{reason!r}")
            print(f"ok: the failure's reason is read as the description: {reason!r}")
            session.check_names()

            # A song named in CP866 bytes, in a folder named in Windows-1251
            # bytes beside the others: Qt's dialog cannot list either name,
            # and the editor shows them to it as they read.
            old_folder = os.path.join(folder, os.fsdecode(OLD_FOLDER.encode("cp1251")))
            os.mkdir(old_folder)
            old_song = os.path.join(old_folder, os.fsdecode(OLD_SONG.encode("cp866")))
            with open(old_song, "wb") as f:
                f.write(song_with_cover())
            session.act(lambda: session.open_in_folder(OLD_FOLDER, OLD_SONG),
                        "opening a song named in CP866",
                        f"✅ Теги загружены: {OLD_SONG[:20]}...  🔤 имя файла в старой "
                        f"кодировке CP866 (DOS)")
            session.check_file_label(f"📄 {OLD_SONG}")
            box = reader.dialog("alert", "Имя файла")
            question = f"Переименовать в «{OLD_SONG}»?"
            labels = [acc.name for acc in reader.showing(box) if acc.getRoleName() == "label"]
            if not any(question in label for label in labels):
                raise Failure(f"the rename question reads {labels!r}, not {question!r}")
            answers = sorted(acc.name for acc in reader.showing(box)
                             if acc.getRoleName() == "push button")
            if answers != sorted(["Переименовать", "Оставить как есть"]):
                raise Failure(f"the rename question offers {answers}")
            session.act(lambda: reader.press(reader.find(box, "push button", "Переименовать")),
                        "renaming it", f"✏️ Файл переименован: {OLD_SONG}")
            reader.gone("alert", "Имя файла")
            if os.listdir(old_folder) != [OLD_SONG]:
                raise Failure(f"after the rename the folder holds "
                              f"{[os.fsencode(n) for n in os.listdir(old_folder)]}")
            session.act(session.save, "saving the renamed song", "✅ Теги успешно сохранены!")
            if sorted(os.listdir(old_folder)) != sorted([OLD_SONG, OLD_SONG + ".backup"]):
                raise Failure(f"after saving the folder holds {os.listdir(old_folder)}")
            print("ok: the song named in CP866 was listed, opened, renamed and saved")

            stop(editor)
            wait_exit(editor, EXIT_TIMEOUT)
            return 0
        finally:
            stop(editor)
            stop(xvfb)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", required=True)
    parser.add_argument(IN_SESSION, dest="workdir", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if shutil.which("dbus-daemon") is None and not args.workdir:
        print("SKIP: dbus-daemon is missing")
        sys.exit(77)
    binary = os.path.abspath(args.binary)
    main_in_private_session(__file__, args.workdir, ["--binary", binary], "screen-reader-",
                            lambda workdir: run(binary, workdir))


if __name__ == "__main__":
    main()
