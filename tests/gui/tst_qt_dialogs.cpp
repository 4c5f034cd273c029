/*
 * Drives the real file dialogs and message boxes that QtDialogs makes, with keys and clicks, and
 * reads back what they show and return. Start-up's Qt translation is installed before the first
 * test. File dialogs are shown without blocking and inspected directly. Questions block until they
 * are answered, so those tests first queue an answer with answer_next_box and only then ask. The
 * queued callback notes the box's buttons and spoken text in a shared Seen and answers the box,
 * after which the test compares the returned answer and the notes.
 */
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLabel>
#include <QLibraryInfo>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

#include "app/qt_dialogs.h"
#include "app/startup.h"

namespace {

// The order matters: tests select these by position, 0 for the MP3 files and 1 for every file.
const QList<Dialogs::FileType> kMp3Types{{QStringLiteral("MP3 файлы"), {QStringLiteral("*.mp3")}},
                                         {QStringLiteral("Все файлы"), {QStringLiteral("*.*")}}};

// The file names the dialog's list shows for the folder it is in.
QStringList listed_names(QFileDialog& dialog) {
    // The view is found by the object name Qt gives it inside its own dialog, the model by its
    // type. When either is absent the list comes back empty, so a comparison fails and no null
    // pointer is followed.
    auto* view = dialog.findChild<QListView*>(QStringLiteral("listView"));
    auto* model = dialog.findChild<QFileSystemModel*>();
    if (view == nullptr || model == nullptr) {
        return {};
    }
    QStringList names;
    const QModelIndex root = view->rootIndex();
    // Rows are read through the view's model, not the file system model found above: the root
    // index belongs to the view's model, which may be a proxy, and an index is valid only with the
    // model that made it.
    for (int row = 0; row < view->model()->rowCount(root); ++row) {
        names << view->model()->index(row, 0, root).data().toString();
    }
    // Sorting goes by character code, capitals before small letters, so README and SONG2.MP3 come
    // before notes.txt and song.mp3. Expected lists have to be written in that order.
    names.sort();
    return names;
}

// Both the label given to a box and the answer that picks its button, so the two match to the
// letter.
const QString kKeep = QStringLiteral("Оставить как есть");

}  // namespace

class TestQtDialogs : public QObject {
    Q_OBJECT

    // Qt's own words, as the editor's start-up installs them.
    QStringList button_texts(QWidget& dialog) {
        QStringList texts;
        for (const QAbstractButton* button : dialog.findChildren<QAbstractButton*>()) {
            // Buttons that show only an icon have no text and are left out. text() returns a copy,
            // so removing the mnemonic's & leaves the button itself as it was.
            if (!button->text().isEmpty()) {
                texts << button->text().remove(u'&');
            }
        }
        return texts;
    }

    // What the box answered by answer_next_box showed: its buttons' texts
    // and its text as a reader speaks it.
    struct Seen {
        QStringList buttons;
        QString spoken;
    };
    using ShownBox = std::shared_ptr<Seen>;

    // Answers the modal box about to show, once it shows: `how` is "enter",
    // "escape", "close", or the text of the button to click.
    ShownBox answer_next_box(const QString& how) {
        // Shared by the callback and the caller, so it lives until both have let go of it. It is
        // empty until the callback runs: read it only after the question has returned.
        auto seen = std::make_shared<Seen>();
        // A zero timer fires once an event loop runs, here the one that the modal box keeps going
        // while the question waits. This must therefore be called before the question; called
        // after it, nothing would answer the box and the test would stay blocked.
        QTimer::singleShot(0, [this, how, seen] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // Null too when the active modal widget is not a message box. QFAIL returns from this
            // callback only, so the test goes on, with the notes still empty.
            if (box == nullptr) {
                QFAIL("no box showing");
            }
            seen->buttons = button_texts(*box);
            // The object name is the one Qt gives a message box's text label. A screen reader
            // speaks the accessible name, which can differ from the visible text, so that is what
            // is noted.
            if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
                seen->spoken = label->accessibleName();
            }
            if (how == QLatin1String("enter")) {
                // The key goes to the box and not to a button, so it is the default button that
                // answers.
                QTest::keyClick(box, Qt::Key_Return);
            } else if (how == QLatin1String("tab space")) {
                // From the default button, where the focus starts, to the next.
                if (box->focusWidget() != box->defaultButton()) {
                    QFAIL("the focus does not start on the default button");
                }
                QTest::keyClick(box->focusWidget(), Qt::Key_Tab);
                // The focus is looked up again because Tab has just moved it; Space then presses
                // the button that has it now.
                QTest::keyClick(box->focusWidget(), Qt::Key_Space);
            } else if (how == QLatin1String("escape")) {
                QTest::keyClick(box, Qt::Key_Escape);
            } else if (how == QLatin1String("close")) {
                // Sends a close event, as the title bar's button does, and Qt answers it with the
                // box's escape button.
                box->close();
            } else {
                for (QAbstractButton* button : box->buttons()) {
                    // The whole label is compared, any & included. A text that fits no button
                    // clicks nothing and leaves the box waiting, so a new row must spell its label
                    // exactly.
                    if (button->text() == how) {
                        button->click();
                    }
                }
            }
        });
        return seen;
    }

  private slots:
    // Without the translation the program starts all the same, in Qt's English.
    void initTestCase() { install_russian_qt_texts(*QCoreApplication::instance()); }

    void dialogs_speak_russian() {
        // Without the .qm file Qt's labels stay English and the checks below could not pass, so
        // the test is skipped and not failed.
        if (!QFileInfo::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) +
                               QStringLiteral("/qtbase_ru.qm"))) {
            QSKIP("Qt's Russian translation is not installed (qt6-translations-l10n)");
        }
        std::unique_ptr<QFileDialog> dialog(QtDialogs::make_open_dialog(
            nullptr, QStringLiteral("Выберите MP3 файл"), kMp3Types, QDir::homePath()));
        dialog->show();
        const QStringList file_buttons = button_texts(*dialog);
        // Only looks for the label among the others, as the file dialog has buttons besides these
        // two; the message box further down must have exactly one.
        QVERIFY2(file_buttons.contains(QStringLiteral("Открыть")),
                 qPrintable(file_buttons.join(u", ")));
        QVERIFY2(file_buttons.contains(QStringLiteral("Отмена")),
                 qPrintable(file_buttons.join(u", ")));
        const auto* type_label = dialog->findChild<QLabel*>(QStringLiteral("fileTypeLabel"));
        QVERIFY(type_label != nullptr);
        // Checks that Qt's English wording is gone, so the test does not hang on the exact Russian
        // label.
        QVERIFY2(!type_label->text().contains(QStringLiteral("Files of type")),
                 qPrintable(type_label->text()));

        std::unique_ptr<QMessageBox> box(
            QtDialogs::make_message_box(nullptr, QMessageBox::Warning, QStringLiteral("Внимание"),
                                        QStringLiteral("Сначала выберите MP3 файл")));
        box->show();
        QCOMPARE(button_texts(*box), QStringList{QStringLiteral("ОК")});
        // The fields' menus (copy, paste, undo) come from the same translation.
        QCOMPARE(QCoreApplication::translate("QLineEdit", "&Copy"), QStringLiteral("&Копировать"));
    }
    void name_filters_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("patterns");
        QTest::addColumn<QString>("filter");
        QTest::newRow("mp3") << QStringLiteral("MP3 файлы") << QStringList{QStringLiteral("*.mp3")}
                             << QStringLiteral("MP3 файлы (*.mp3)");
        // As a wildcard, *.* demands a dot and would miss a name such as README, so the filter is
        // expected to say * in its place.
        QTest::newRow("every file")
            << QStringLiteral("Все файлы") << QStringList{QStringLiteral("*.*")}
            << QStringLiteral("Все файлы (*)");
        QTest::newRow("images") << QStringLiteral("Изображения")
                                << QStringList{QStringLiteral("*.jpg"), QStringLiteral("*.jpeg"),
                                               QStringLiteral("*.png")}
                                << QStringLiteral("Изображения (*.jpg *.jpeg *.png)");
    }

    void name_filters() {
        QFETCH(QString, name);
        QFETCH(QStringList, patterns);
        QFETCH(QString, filter);
        QCOMPARE(name_filter({name, patterns}), filter);
    }

    void open_dialog_lists_files_whatever_their_case() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // One extension in small and in capital letters, a name with no dot, and another type.
        // Opening each for writing is enough to create it, empty.
        for (const char* name : {"song.mp3", "SONG2.MP3", "README", "notes.txt"}) {
            QFile file(dir.filePath(QString::fromLatin1(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        std::unique_ptr<QFileDialog> dialog(QtDialogs::make_open_dialog(
            nullptr, QStringLiteral("Выберите MP3 файл"), kMp3Types, QDir::homePath()));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Выберите MP3 файл"));
        QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFile);
        // The outer parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(dialog->nameFilters(), (QStringList{QStringLiteral("MP3 файлы (*.mp3)"),
                                                     QStringLiteral("Все файлы (*)")}));

        auto* model = dialog->findChild<QFileSystemModel*>();
        QVERIFY(model != nullptr);
        // Attached before the folder changes, so that the signal of its loading cannot be missed.
        QSignalSpy loaded(model, &QFileSystemModel::directoryLoaded);
        dialog->setDirectory(dir.path());
        dialog->show();
        // wait() counts only signals that arrive while it waits. If the loading ended during
        // show(), it returns false, and the signal already recorded lets the check pass.
        QVERIFY(loaded.wait(5000) || !loaded.isEmpty());

        dialog->selectNameFilter(dialog->nameFilters().at(0));
        // The list may follow a new filter with a delay, so it is read again until it matches or
        // time runs out. Here *.mp3 must let SONG2.MP3 through as well.
        QTRY_COMPARE(listed_names(*dialog),
                     (QStringList{QStringLiteral("SONG2.MP3"), QStringLiteral("song.mp3")}));
        dialog->selectNameFilter(dialog->nameFilters().at(1));
        QTRY_COMPARE(listed_names(*dialog),
                     (QStringList{QStringLiteral("README"), QStringLiteral("SONG2.MP3"),
                                  QStringLiteral("notes.txt"), QStringLiteral("song.mp3")}));
    }

    // The dialog starts in the folder it is given, not the working directory;
    // on Windows it is the system's own, elsewhere Qt's, whose filters can
    // ignore letter case.
    void open_dialog_starts_in_the_folder_given() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString folder = dir.filePath(QStringLiteral("Музыка"));
        QVERIFY(QDir().mkdir(folder));
        // Otherwise a dialog that ignored the folder and opened in the working directory would
        // pass as well.
        QVERIFY(QDir::current() != QDir(folder));
        std::unique_ptr<QFileDialog> dialog(QtDialogs::make_open_dialog(
            nullptr, QStringLiteral("Выберите обложку"), kMp3Types, folder));
        QCOMPARE(dialog->directory().absolutePath(), folder);
#ifdef Q_OS_WIN
        QVERIFY(!dialog->testOption(QFileDialog::DontUseNativeDialog));
#else
        QVERIFY(dialog->testOption(QFileDialog::DontUseNativeDialog));
#endif
        // With this flag set, *.mp3 would no longer match a name such as SONG2.MP3.
        QVERIFY(!dialog->filter().testFlag(QDir::CaseSensitive));
        // Its filters and title are the same on every system.
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Выберите обложку"));
        QCOMPARE(dialog->nameFilters(), (QStringList{QStringLiteral("MP3 файлы (*.mp3)"),
                                                     QStringLiteral("Все файлы (*)")}));
    }

    // The cover's question: Enter takes the offer, Esc and the title bar's
    // close keep the cover, and only the offer's button says yes.
    void the_question_box_answers_data() {
        // Qt Test turns the plain literals in the rows into QString from UTF-8, so they fit this
        // column and Cyrillic labels compare equal.
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("yes");
        QTest::newRow("Enter") << "enter" << true;
        QTest::newRow("Esc") << "escape" << false;
        QTest::newRow("closed") << "close" << false;
        QTest::newRow("the other button") << kKeep << false;
        QTest::newRow("the offer's button") << "Уменьшить" << true;
    }
    void the_question_box_answers() {
        QFETCH(QString, how);
        QFETCH(bool, yes);
        const ShownBox shown = answer_next_box(how);
        QtDialogs dialogs(nullptr);
        QCOMPARE(dialogs.ask(QStringLiteral("Обложка"), QStringLiteral("Уменьшить?"),
                             QStringLiteral("Уменьшить"), kKeep),
                 yes);
        QCOMPARE(shown->buttons, (QStringList{QStringLiteral("Уменьшить"), kKeep}));
    }

    // The question of three answers, as the cover's is asked of a picture not square: Enter
    // takes the first, the crop; Esc and the title bar's close keep the cover; each button
    // answers for itself, and Tab reaches the second from the first; the question is read
    // in words.
    void the_three_answer_box_answers_data() {
        QTest::addColumn<QString>("how");
        // The answers travel as int, and the test casts the returned value likewise, so that both
        // sides of QCOMPARE have one type.
        QTest::addColumn<int>("answer");
        using Answer = Dialogs::OneOfThree;
        QTest::newRow("Enter") << "enter" << int(Answer::First);
        // Shows that the second button comes next in the tab order, which a click on it would not.
        QTest::newRow("Tab, then Space") << "tab space" << int(Answer::Second);
        QTest::newRow("Esc") << "escape" << int(Answer::Last);
        QTest::newRow("closed") << "close" << int(Answer::Last);
        QTest::newRow("Обрезать до квадрата") << "Обрезать до квадрата" << int(Answer::First);
        QTest::newRow("Уменьшить") << "Уменьшить" << int(Answer::Second);
        QTest::newRow("Оставить как есть") << kKeep << int(Answer::Last);
    }
    void the_three_answer_box_answers() {
        QFETCH(QString, how);
        QFETCH(int, answer);
        const ShownBox shown = answer_next_box(how);
        QtDialogs dialogs(nullptr);
        QCOMPARE(int(dialogs.ask_one_of_three(
                     QStringLiteral("Обложка"),
                     QStringLiteral("Обложка 1600 × 1200 не квадратная.\n\nОбрезать?"),
                     QStringLiteral("Обрезать до квадрата"), QStringLiteral("Уменьшить"), kKeep)),
                 answer);
        QCOMPARE(shown->buttons, (QStringList{QStringLiteral("Обрезать до квадрата"),
                                              QStringLiteral("Уменьшить"), kKeep}));
        // The blank line between the two sentences, two line breaks in the question, is spoken as
        // a single space.
        QCOMPARE(shown->spoken, QStringLiteral("Обложка 1600 × 1200 не квадратная. Обрезать?"));
    }

    // Unsaved edits: Enter saves, Esc and the title bar's close cancel, and
    // each button answers for itself; the question is read in words.
    void the_unsaved_edits_box_answers_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("answer");
        QTest::newRow("Enter") << "enter" << int(Dialogs::UnsavedEdits::Save);
        QTest::newRow("Esc") << "escape" << int(Dialogs::UnsavedEdits::Cancel);
        QTest::newRow("closed") << "close" << int(Dialogs::UnsavedEdits::Cancel);
        QTest::newRow("Сохранить") << "Сохранить" << int(Dialogs::UnsavedEdits::Save);
        // The one row that discards: neither Enter, Esc nor closing the box may throw the edits
        // away.
        QTest::newRow("Не сохранять") << "Не сохранять" << int(Dialogs::UnsavedEdits::Discard);
        QTest::newRow("Отмена") << "Отмена" << int(Dialogs::UnsavedEdits::Cancel);
    }
    void the_unsaved_edits_box_answers() {
        QFETCH(QString, how);
        QFETCH(int, answer);
        const ShownBox shown = answer_next_box(how);
        QtDialogs dialogs(nullptr);
        // Unlike the other two questions, this one is given no labels, so the rows' button texts
        // and the list below must follow the dialog's own.
        QCOMPARE(int(dialogs.ask_about_unsaved(QStringLiteral("Внимание"),
                                               QStringLiteral("Сохранить изменения в файле "
                                                              "«🎵 Песня.mp3»?"))),
                 answer);
        QCOMPARE(shown->buttons,
                 (QStringList{QStringLiteral("Сохранить"), QStringLiteral("Не сохранять"),
                              QStringLiteral("Отмена")}));
        // The emoji is dropped; the space after it stays.
        QCOMPARE(shown->spoken, QStringLiteral("Сохранить изменения в файле « Песня.mp3»?"));
    }
};

// Makes the QApplication that widgets need before any test runs. The moc file is included after it
// because the Q_OBJECT class is defined in this source and not in a header.
QTEST_MAIN(TestQtDialogs)
#include "tst_qt_dialogs.moc"
