// Songs whose names are in Windows-1251 or CP866 bytes, in a folder whose
// name is too, opened as the user opens them: given on the command line
// (as main reads argv), and dropped on the window (a file manager's
// text/uri-list, its bytes percent-encoded). Each opens, reads readably in
// the file label and the status line, is offered its readable name, and
// saves with its backup beside it under whichever name it then has.
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QProcess>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/console.h"
#include "app/startup.h"
#include "core/files/path_bytes.h"
#include "core/id3/tag_reader.h"
#include "support/code_page.h"
#include "support/editor_fixture.h"
#include "support/raw_names.h"
#include "support/song.h"

using namespace Qt::StringLiterals;
using code_page::cp866;
using code_page::windows_1251;
using raw_names::listed;
using raw_names::read_bytes;
using raw_names::write_bytes;

namespace {

const QString kReadable = u"Кино - Группа крови.mp3"_s;
const QString kQuestion =
    u"Имя файла записано в старой кодировке, и другие программы покажут его непонятными "
    u"знаками.\n\nПереименовать в «Кино - Группа крови.mp3»?"_s;

}  // namespace

class TestOddNamesInEditor : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    int case_ = 0;

    QByteArray odd_folder() {
        const QByteArray parent =
            QFile::encodeName(dir_.path()) + '/' + QByteArray::number(++case_);
        const QByteArray folder = parent + '/' + windows_1251(u"Русский рок"_s);
        if (::mkdir(parent.constData(), 0755) != 0 || ::mkdir(folder.constData(), 0755) != 0) {
            qFatal("cannot make the test folder");
        }
        return folder;
    }

    static QByteArray song() { return id3::Song().title(u"Кукушка"_s).bytes(); }

    // Opens the song at `bytes` by `route`, as the user does.
    static void open_by(EditorFixture& w, const QString& route, const QByteArray& bytes) {
        if (route == u"command line") {
            QByteArray program("mp3_editor");
            QByteArray argument = bytes;
            char* argv[] = {program.data(), argument.data(), nullptr};
            const std::optional<QString> file = file_argument(command_line(2, argv));
            QVERIFY(file);
            w.editor.load_file_at(*file);
            return;
        }
        QMimeData data;
        data.setData(u"text/uri-list"_s, "file://" + bytes.toPercentEncoding("/") + "\r\n");
        QWidget* target = &w.root;
        const QPoint at = target->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        enter.setAccepted(false);
        QApplication::sendEvent(target, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        drop.setAccepted(false);
        QApplication::sendEvent(target, &drop);
        QVERIFY(drop.isAccepted());
        QCoreApplication::processEvents();
    }

  private slots:
    void initTestCase() { QVERIFY(dir_.isValid()); }
    // Qt's own removal leaves out the names that are no UTF-8, and so their folders.
    void cleanupTestCase() { QCOMPARE(QProcess::execute(u"rm"_s, {u"-rf"_s, dir_.path()}), 0); }

    void opened_offered_a_readable_name_and_saved_data() {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("note");
        QTest::addColumn<bool>("rename");
        const QString cp1251_note = u"  🔤 имя файла в старой кодировке Windows-1251"_s;
        const QString dos_note = u"  🔤 имя файла в старой кодировке CP866 (DOS)"_s;
        for (const QString& route : {u"command line"_s, u"drop"_s}) {
            for (const bool rename : {true, false}) {
                const char* answer = rename ? "renamed" : "kept";
                QTest::addRow("%s, Windows-1251, %s", qPrintable(route), answer)
                    << route << windows_1251(kReadable) << cp1251_note << rename;
                QTest::addRow("%s, CP866, %s", qPrintable(route), answer)
                    << route << cp866(kReadable) << dos_note << rename;
            }
        }
    }

    void opened_offered_a_readable_name_and_saved() {
        QFETCH(QString, route);
        QFETCH(QByteArray, name);
        QFETCH(QString, note);
        QFETCH(bool, rename);
        const QByteArray folder = odd_folder();
        const QByteArray original = song();
        QVERIFY(write_bytes(folder + '/' + name, original));
        EditorFixture w;
        w.dialogs.answer_question(rename);
        open_by(w, route, folder + '/' + name);

        QCOMPARE(w.editor.view.title_entry->text(), u"Кукушка"_s);
        const QList<FakeDialogs::Shown> boxes = w.boxes();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].kind, u"question"_s);
        QCOMPARE(boxes[0].title, u"Имя файла"_s);
        QCOMPARE(boxes[0].message, kQuestion);
        QCOMPARE(boxes[0].answers, (QStringList{u"Переименовать"_s, u"Оставить как есть"_s}));
        QCOMPARE(w.editor.view.file_label->text(), u"📄 "_s + kReadable);
        QByteArray now = folder + '/' + name;
        if (rename) {
            now = folder + '/' + kReadable.toUtf8();
            QCOMPARE(w.editor.view.status_bar->text(),
                     u"✏️ Файл переименован: "_s + kReadable);
        } else {
            QCOMPARE(w.editor.view.status_bar->text(),
                     u"✅ Теги загружены: "_s + kReadable.first(20) + u"..."_s + note);
        }
        QCOMPARE(listed(folder), QList<QByteArray>{now.mid(folder.size() + 1)});
        QCOMPARE(path_bytes(w.editor.current_file().value()), now);

        w.editor.view.title_entry->setText(u"Группа крови"_s);
        w.editor.save_tags();
        QCOMPARE(w.boxes().last().title, u"Успешно!"_s);
        const QByteArray backup = now + ".backup";
        QCOMPARE(listed(folder),
                 (QList<QByteArray>{now.mid(folder.size() + 1), backup.mid(folder.size() + 1)}));
        QCOMPARE(read_bytes(backup), original);
        const Result<TagData> saved = read_tag_file(path_from_bytes(now));
        QVERIFY(saved);
        QCOMPARE(saved->texts[Field::Title], u"Группа крови"_s);
    }

    void a_rename_that_would_replace_a_file_is_refused() {
        const QByteArray folder = odd_folder();
        const QByteArray name = windows_1251(kReadable);
        QVERIFY(write_bytes(folder + '/' + name, song()));
        QVERIFY(write_bytes(folder + '/' + name + ".backup", "its backup"));
        QVERIFY(write_bytes(folder + '/' + kReadable.toUtf8(), "another song"));
        const QList<QByteArray> before = listed(folder);
        EditorFixture w;
        w.dialogs.answer_question(true);
        open_by(w, u"drop"_s, folder + '/' + name);
        QCOMPARE(w.boxes().size(), 1);
        QCOMPARE(w.editor.view.status_bar->text(), u"❌ Файл не переименован"_s);
        // Named as the user reads the folder.
        const QString shown_folder = dir_.path() + u"/%1/Русский рок"_s.arg(case_);
        QCOMPARE(w.editor.view.status_bar->toolTip(),
                 u"Файл %1/%2 уже есть: ничего не переименовано"_s.arg(shown_folder, kReadable));
        QCOMPARE(listed(folder), before);
        QCOMPARE(read_bytes(folder + '/' + kReadable.toUtf8()), QByteArray("another song"));
        QCOMPARE(path_bytes(w.editor.current_file().value()), folder + '/' + name);
    }

    void a_name_no_code_page_explains_is_shown_byte_by_byte() {
        const QByteArray folder = odd_folder();
        const QByteArray name("\xB0\xB1\xB2\xB3.mp3");
        QVERIFY(write_bytes(folder + '/' + name, song()));
        EditorFixture w;
        open_by(w, u"command line"_s, folder + '/' + name);
        // Nothing to offer: no reading it stands for.
        QVERIFY(w.boxes().isEmpty());
        QCOMPARE(w.editor.view.file_label->text(), u"📄 \\xB0\\xB1\\xB2\\xB3.mp3"_s);
        QCOMPARE(w.editor.view.status_bar->text(),
                 u"✅ Теги загружены: \\xB0\\xB1\\xB2\\xB3.mp3...  🔤 имя файла в неизвестной "
                 u"старой кодировке"_s);
        QCOMPARE(w.editor.view.title_entry->text(), u"Кукушка"_s);
    }
};

QTEST_MAIN(TestOddNamesInEditor)
#include "tst_odd_names_opened.moc"
