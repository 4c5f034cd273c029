// A save that takes long enough to be noticed: its dialog, the window that
// keeps answering meanwhile, and its cancel while the file is untouched.
// Every slice of the save is made to wait, so that a file of a few megabytes
// takes a second or so.
#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <functional>

#include "app/mp3_tag_editor.h"
#include "core/files/save_progress.h"
#include "core/id3/tag_reader.h"
#include "support/editor_fixture.h"
#include "support/song.h"
#include "support/test_files.h"
#include "ui/save_progress_dialog.h"

using namespace std::chrono_literals;
using test_files::contents;

namespace {

const QString kBackupStep = QStringLiteral("Резервная копия…");
const QString kAudioStep = QStringLiteral("Перенос звука…");
const QString kSaved = QStringLiteral("✅ Теги успешно сохранены!");
const QString kCancelled =
    QStringLiteral("⏹️ Сохранение отменено: файл не изменён");

// Each slice waits this long: 5 MiB of audio make six slices of backup and
// six of moved audio, 1.2 s, and the dialog shows in the backup's third.
constexpr auto kSlicePause = 100ms;
constexpr int kAudioFrames = 5 * 1024 * 1024 / id3::kMpegFrameLength;

// What a tick of the window's timer saw of the save's dialog, and when.
struct Seen {
    qint64 at_ms = 0;  // since the save began
    bool dialog = false;
    QString title;
    QString label;
    int value = 0;
    bool cancel_button = false;
    bool busy_pointer = false;
};

// The editor, its window shown, with a song whose save moves its audio:
// the new title does not fit in the tag's padding.
struct LongSave : EditorFixture {
    QString path;
    QByteArray original;
    QList<Seen> ticks;
    // Run once, at the first tick that sees the dialog showing `step`.
    QString act_at;
    std::function<void(QDialog&)> act;

    explicit LongSave(int audio_frames = kAudioFrames) {
        root.show();
        original = id3::Song().title(QStringLiteral("Старое")).audio_frames(audio_frames).bytes();
        path = write(QStringLiteral("микс.mp3"), original);
        open(path);
        editor.view.title_entry->setText(QStringLiteral("Очень длинное название ").repeated(20));
    }

    QDialog* dialog() const { return root.findChild<QDialog*>(QStringLiteral("save_progress")); }

    // Saves with a timer of the window ticking every 40 ms, each tick
    // recording what it sees: a window that stalls sees no tick at all.
    void save() {
        QTimer timer(&root);
        timer.setInterval(40);
        QElapsedTimer clock;
        QObject::connect(&timer, &QTimer::timeout, &root, [this, &clock] {
            Seen seen;
            seen.at_ms = clock.elapsed();
            seen.busy_pointer = QGuiApplication::overrideCursor() != nullptr;
            QDialog* shown = dialog();
            if (shown != nullptr && shown->isVisible()) {
                seen.dialog = true;
                seen.title = shown->windowTitle();
                seen.label = shown->findChild<QLabel*>()->text();
                seen.value = shown->findChild<QProgressBar*>()->value();
                seen.cancel_button = shown->findChild<QPushButton*>()->isVisible();
                if (act && seen.label == act_at) {
                    std::exchange(act, {})(*shown);
                }
            }
            ticks.append(seen);
        });
        timer.start();
        save_progress_testing::set_slice_pause(kSlicePause);
        clock.start();
        editor.save_tags();
        save_progress_testing::set_slice_pause(0ms);
    }
};

// When, since it was made, each dialog shown while it lives showed,
// anywhere in the program.
struct ShownDialogs : QObject {
    QElapsedTimer clock;
    QList<qint64> shown_at;
    ShownDialogs() {
        clock.start();
        qApp->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && qobject_cast<QDialog*>(watched) != nullptr) {
            shown_at.append(clock.elapsed());
        }
        return false;
    }
};

}  // namespace

class TestSaveProgress : public QObject {
    Q_OBJECT

  private slots:
    void cleanup() { save_progress_testing::set_slice_pause(0ms); }

    void a_long_save_shows_its_steps_and_the_window_answers() {
        LongSave e;
        const QString other = e.write(QStringLiteral("другой.mp3"), id3::Song().bytes());
        bool closed_midway = true;
        e.act_at = kAudioStep;
        e.act = [&](QDialog& dialog) {
            QAccessibleInterface* label =
                QAccessible::queryAccessibleInterface(dialog.findChild<QLabel*>());
            QCOMPARE(label->text(QAccessible::Name), kAudioStep);
            // Nothing the window is asked to do happens inside the save.
            e.editor.clear_fields();
            e.editor.load_file_at(other);
            e.editor.save_tags();
            closed_midway = e.root.close();
        };
        e.save();

        QCOMPARE(e.editor.view.status_bar->text(), kSaved);
        QCOMPARE(contents(e.path + QStringLiteral(".backup")), e.original);
        QCOMPARE(read_tag_file(e.path)->texts[Field::Title],
                 e.editor.view.title_entry->text().trimmed());
        QCOMPARE(e.editor.current_file(), std::optional<QString>(e.path));
        QVERIFY(e.dialog() == nullptr);
        // The window's close waited for the save's end.
        QVERIFY(!closed_midway);
        QVERIFY(!e.root.isVisible());

        // Twelve slices of 100 ms, with the 40 ms timer due after each. On a
        // loaded machine a tick may come late, so when the dialog shows is
        // judged by each tick's time, not by its place in the list.
        QVERIFY2(e.ticks.size() >= 10, qPrintable(QString::number(e.ticks.size())));
        qsizetype first_shown = -1;
        for (qsizetype i = 0; i < e.ticks.size(); ++i) {
            const Seen& seen = e.ticks[i];
            QVERIFY(seen.busy_pointer);
            if (!seen.dialog) {
                QVERIFY2(first_shown < 0, "the dialog went away before the save's end");
                continue;
            }
            QVERIFY2(seen.at_ms >= SaveProgressDialog::kShowAfterMs,
                     qPrintable(QString::number(seen.at_ms)));
            if (first_shown < 0) {
                first_shown = i;
            }
            QCOMPARE(seen.title, QStringLiteral("Сохранение файла"));
            QCOMPARE(seen.cancel_button, seen.label == kBackupStep);
            if (i == 0) {
                continue;
            }
            const Seen& before = e.ticks[i - 1];
            if (before.dialog && before.label == seen.label) {
                QVERIFY2(seen.value >= before.value, qPrintable(seen.label));
            }
        }
        QVERIFY(first_shown >= 0);
        QCOMPARE(e.ticks[first_shown].label, kBackupStep);
        QCOMPARE(e.ticks.last().label, kAudioStep);
        QVERIFY(e.ticks.last().value > e.ticks[first_shown].value);
        QVERIFY(e.act == nullptr);
    }

    void a_small_file_saves_without_a_dialog() {
        LongSave e(6);
        ShownDialogs shown;
        // Unpaused, as a small file's save runs. A slow disk may still take
        // longer than the delay over its flushes, and then the dialog is
        // due; what never happens is a dialog before it.
        e.editor.save_tags();
        QCOMPARE(e.editor.view.status_bar->text(), kSaved);
        for (qint64 at : shown.shown_at) {
            QVERIFY2(at >= SaveProgressDialog::kShowAfterMs, qPrintable(QString::number(at)));
        }
        if (shown.clock.elapsed() < SaveProgressDialog::kShowAfterMs) {
            QVERIFY(shown.shown_at.isEmpty());
        }
    }

    void cancel_stops_only_the_backup_data() {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("how");
        QTest::newRow("backup, the button") << kBackupStep << "button";
        QTest::newRow("backup, Esc") << kBackupStep << "escape";
        QTest::newRow("backup, closing the dialog") << kBackupStep << "close";
        QTest::newRow("writing, the button") << kAudioStep << "button";
        QTest::newRow("writing, Esc") << kAudioStep << "escape";
        QTest::newRow("writing, closing the dialog") << kAudioStep << "close";
    }
    void cancel_stops_only_the_backup() {
        QFETCH(QString, step);
        QFETCH(QString, how);
        LongSave e;
        const QString backup = e.path + QStringLiteral(".backup");
        const QByteArray old_backup = id3::Song().title(QStringLiteral("Прежняя копия")).bytes();
        test_files::write(backup, old_backup);
        bool still_shown = false;
        e.act_at = step;
        e.act = [&](QDialog& dialog) {
            if (how == QLatin1String("button")) {
                QPushButton* cancel = dialog.findChild<QPushButton*>();
                if (cancel->isVisible()) {
                    QCOMPARE(cancel->text(), QStringLiteral("Отмена"));
                    cancel->click();
                }
            } else if (how == QLatin1String("escape")) {
                QTest::keyClick(&dialog, Qt::Key_Escape);
            } else {
                dialog.close();
            }
            still_shown = dialog.isVisible();
        };
        e.editor.view.title_entry->setFocus();
        e.save();
        QVERIFY(e.act == nullptr);
        // The keyboard is back where the user left it.
        QTRY_COMPARE(QApplication::focusWidget(), e.editor.view.title_entry);

        // The song and its backup, no partial copy.
        QCOMPARE(QDir(e.dir.path()).entryList(QDir::Files),
                 QStringList({QStringLiteral("микс.mp3"), QStringLiteral("микс.mp3.backup")}));
        if (step == kBackupStep) {
            QCOMPARE(e.editor.view.status_bar->text(), kCancelled);
            QVERIFY(e.boxes().isEmpty());
            QCOMPARE(contents(e.path), e.original);
            QCOMPARE(contents(backup), old_backup);
        } else {
            QVERIFY(still_shown);
            QCOMPARE(e.editor.view.status_bar->text(), kSaved);
            QCOMPARE(e.boxes().size(), 1);
            QCOMPARE(contents(backup), e.original);
            QCOMPARE(read_tag_file(e.path)->texts[Field::Title],
                     e.editor.view.title_entry->text().trimmed());
        }
    }
};

QTEST_MAIN(TestSaveProgress)
#include "tst_save_progress.moc"
