// The words the window chooses: every failure in Russian with the file it
// concerns, and the cover panel's description of the held picture.
#include <QTest>

#include "checking/failures.h"
#include "support/latin_words.h"
#include "support/system_errors.h"
#include "ui/accessibility.h"
#include "ui/window_texts.h"

using namespace Qt::StringLiterals;

namespace {

#ifdef _WIN32
// Forward slashes, as Qt writes paths on Windows too. The folder has Latin and Cyrillic parts, so
// a path has to be taken out of a message before the message is searched for Latin words.
const QString kFolder = u"C:/Users/user/Музыка"_s;
#else
const QString kFolder = u"/home/user/Музыка"_s;
#endif
const QString kPath = kFolder + u"/Кино — Кукушка.mp3"_s;
// Begins with the whole of kPath, which in turn begins with kFolder; the order in which they are
// removed from a message below depends on this.
const QString kBackup = kPath + u".backup"_s;

}  // namespace

// Nothing is kept between the tests: the rows carry the input and the expected words, and the slot
// of the same name runs once for each row.
class TestWindowTexts : public QObject {
    Q_OBJECT

  private slots:
    void every_failure_is_worded_in_russian_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("error");
        // Every kind there is, each with the common system errors and one rare.
        for (int kind = int(FailureKind::CannotOpen); kind <= int(FailureKind::CannotRename);
             ++kind) {
            using namespace system_errors;
            // 0 means that the system gave no error. kNotSameDevice is the rare one, which the
            // test below expects as a number where the message speaks of a system error.
            for (const int error : {0, kNoSpace, kNoPermission, kReadOnlyDisk, kNotFound,
                                    kDiskError, kInUse, kNotSameDevice}) {
                // The row's name holds both values, so a failing row tells at once which wording
                // to look at.
                QTest::addRow("%s, error %d", failures::kind_name(FailureKind(kind)), error)
                    << kind << error;
            }
        }
    }

    void every_failure_is_worded_in_russian() {
        QFETCH(int, kind);
        QFETCH(int, error);
        const Failure failure(FailureKind(kind), kPath, error, kBackup);
        const QString reason = texts::failure_reason(failure);
        // "Непредвиденная" means unexpected: a kind of failure without words of its own must not
        // pass as worded.
        QVERIFY2(!reason.startsWith(u"Непредвиденная"_s), qPrintable(reason));
        // It names the file, its folder or its backup: what the user can act on.
        const QString& folder = kFolder;
        // A cover that is no image is exempt, because its message speaks of the picture and names
        // no path.
        QVERIFY2(reason.contains(folder) || FailureKind(kind) == FailureKind::CoverNotImage,
                 qPrintable(reason));
        QString words = reason;
        // The longest goes first. If kPath were removed before kBackup, ".backup" would stay
        // behind and count as a Latin word.
        words.remove(kBackup).remove(kPath).remove(folder);
        QVERIFY2(!has_latin_words(words), qPrintable(reason));
        // The system's reason: in words for the common ones, by number otherwise.
        if (error == system_errors::kNotSameDevice && reason.contains(u"системная ошибка"_s)) {
            // A number lets the user look up an error that has no wording of its own.
            QVERIFY2(reason.contains(QString::number(error)), qPrintable(reason));
        }
    }

    // A file in another format is named by it, as its endings and players
    // name it; the rest is Russian.
    void another_format_is_named_data() {
        QTest::addColumn<FileFormat>("format");
        QTest::addColumn<QString>("name");
        QTest::newRow("M4A") << FileFormat::Mp4 << u"M4A/AAC"_s;
        QTest::newRow("raw AAC") << FileFormat::Adts << u"AAC"_s;
        QTest::newRow("FLAC") << FileFormat::Flac << u"FLAC"_s;
        QTest::newRow("Ogg") << FileFormat::Ogg << u"Ogg"_s;
        QTest::newRow("WAV") << FileFormat::Wav << u"WAV"_s;
        QTest::newRow("AIFF") << FileFormat::Aiff << u"AIFF"_s;
        QTest::newRow("WMA") << FileFormat::Asf << u"WMA"_s;
        QTest::newRow("APE") << FileFormat::Ape << u"APE"_s;
        QTest::newRow("Matroska") << FileFormat::Matroska << u"MKA/WebM"_s;
    }

    void another_format_is_named() {
        QFETCH(FileFormat, format);
        QFETCH(QString, name);
        // The format is not among the arguments here and is set afterwards; the last check in this
        // test leaves it unset and gets the other sentence.
        Failure failure(FailureKind::NotMp3, kPath);
        failure.format = format;
        const QString reason = texts::failure_reason(failure);
        QCOMPARE(reason, u"Файл "_s + kPath + u" — это не MP3, а "_s + name +
                             u": программа редактирует теги только MP3"_s);
        // The format's name is Latin on purpose and is removed along with the path. "MP3" remains
        // in the sentence, so has_latin_words() has to let it pass.
        QVERIFY(!has_latin_words(QString(reason).remove(kPath).remove(name)));
        // Without a format, what it always said.
        QCOMPARE(texts::failure_reason(Failure(FailureKind::NotMp3, kPath)),
                 u"Файл "_s + kPath + u" не похож на MP3: в нём нет звука"_s);
    }

    void picture_description_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<bool>("previewed");
        QTest::addColumn<QString>("expected");
        // 87,000 / 1024 is 84.96, shown as 85 without decimals.
        QTest::newRow("small") << QSize(600, 600) << QByteArray("JPEG") << qint64(87'000) << true
                               << u"600 × 600, JPEG, 85 КБ"_s;
        // Below 1024 the size is given in bytes.
        QTest::newRow("bytes") << QSize(8, 8) << QByteArray("PNG") << qint64(300) << true
                               << u"8 × 8, PNG, 300 Б"_s;
        // 12,700,000 / 1,048,576 is 12.11: megabytes keep one decimal, with a comma as Russian
        // writes it.
        QTest::newRow("megabytes, with a Russian comma")
            << QSize(8000, 6000) << QByteArray("JPEG") << qint64(12'700'000) << true
            << u"8000 × 6000, JPEG, 12,1 МБ"_s;
        // The size and format are still told when there is no preview, and the note says that the
        // picture will be saved as it is.
        QTest::newRow("no preview")
            << QSize(60000, 60000) << QByteArray("JPEG") << qint64(545) << false
            << u"60000 × 60000, JPEG, 545 Б\nИзображение повреждено или слишком велико для "
               "предпросмотра; при сохранении оно будет записано без изменений"_s;
        // 40,000 / 1024 is 39.06, shown as 39. The picture has a preview, so the warning hangs on
        // the format and not on a failure to show it.
        QTest::newRow("a format few players show")
            << QSize(640, 480) << QByteArray("WEBP") << qint64(40'000) << true
            << u"640 × 480, WEBP, 39 КБ\nМногие плееры и Telegram не покажут обложку в формате WEBP"_s;
        // Without a size and a format, what is left to tell is the reason and the length: 2048 /
        // 1024 is 2.
        QTest::newRow("no image") << QSize() << QByteArray() << qint64(2048) << false
                                  << u"Это не изображение или его формат не поддерживается, 2 КБ"_s;
    }

    void picture_description() {
        QFETCH(QSize, size);
        QFETCH(QByteArray, format);
        QFETCH(qint64, bytes);
        QFETCH(bool, previewed);
        QFETCH(QString, expected);
        QCOMPARE(texts::picture_description({size, format, bytes}, previewed), expected);
    }

    // What a screen reader is given for a text on screen.
    void texts_are_read_in_words_data() {
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("spoken");
        QTest::newRow("outcome") << texts::kReady << u"Готов к работе"_s;
        // A blank line between paragraphs becomes a full stop, so the voice pauses where the eye
        // would.
        QTest::newRow("paragraphs end as sentences")
            << texts::kCoverRemovedPanel << u"Обложка удалена. Загрузите новое изображение"_s;
        // A single line break is only layout and becomes a space; a stop here would cut the phrase
        // in two.
        QTest::newRow("a line broken inside a phrase")
            << texts::kPreviewFailed << u"Ошибка загрузки изображения"_s;
        QTest::newRow("caption") << texts::kSave << u"СОХРАНИТЬ ТЕГИ"_s;
        // The selector is an invisible character after the emoji and has to go with it, or it
        // would stay at the start of the text.
        QTest::newRow("emoji with a variation selector") << texts::kCoverGroup << u"Обложка"_s;
        // Once the emoji is gone, the spaces on both sides of it shrink to one.
        QTest::newRow("a note after two spaces")
            << texts::kTagsLoaded.arg(u"Кино.mp3"_s) + u"  🔤 кодировка исправлена"_s
            << u"Теги загружены: Кино.mp3... кодировка исправлена"_s;
        // "сохранены!" already ends a sentence and gets no full stop, while "создана" before a
        // blank line does. The single line break after the file's name becomes a space.
        QTest::newRow("sentences keep their own stop")
            << texts::kTagsSavedMessage.arg(u"a.mp3"_s)
            << u"Теги успешно сохранены! Файл: a.mp3 Резервная копия создана. Обложка добавлена "
               "для Telegram"_s;
        // A rule that dropped all symbols would lose the trademark sign, the dash and the
        // multiplication sign, which carry meaning here.
        QTest::newRow("signs that are not emoji stay")
            << u"Corvanta™ Community — 600 × 600, 85 КБ"_s
            << u"Corvanta™ Community — 600 × 600, 85 КБ"_s;
        // The family is three emoji held together by invisible joiners, and the flag is a pair of
        // letter signs; no part of either may be left over.
        QTest::newRow("joined emoji and flags go whole")
            << u"👨‍👩‍👧 Семья 🇷🇺"_s << u"Семья"_s;
        // With nothing to say, the result is empty, without the stop that the blank line would
        // otherwise give.
        QTest::newRow("only emoji") << u"⬇️\n\n🎵"_s << QString();
    }

    void texts_are_read_in_words() {
        QFETCH(QString, shown);
        QFETCH(QString, spoken);
        QCOMPARE(accessibility::spoken(shown), spoken);
    }
};

QTEST_MAIN(TestWindowTexts)
#include "tst_window_texts.moc"
