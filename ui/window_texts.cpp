/*
 * Turns results and states from the rest of the program into the Russian words the user reads:
 * status lines, message boxes, questions about a cover, field labels and the steps of a save. The
 * functions keep no state; each builds its text from its arguments alone. Failures come together
 * in failure_reason, which save_message and opening_status call, and which takes the system's part
 * of the sentence from system_reason. The switches over enumerations have no default, so a
 * compiler that warns about unhandled enumerators can point to the places a new one needs a text;
 * the return after a switch serves the cases that break out of it.
 */
#include "ui/window_texts.h"

#include <QLocale>

#include "core/cover/cover_file.h"
#include "core/desktop/display_name.h"
#include "core/desktop/start_folder.h"
#include "core/files/file_safety.h"
#include "core/files/system_error.h"

namespace texts {

namespace {

// How much of the file's name the status line shows once it is loaded.
constexpr qsizetype kLoadedNameLength = 20;

// The system's reason, for the errors people meet; others by their number.
QString system_reason(int error) {
    // The phrases start in lower case and have no full stop, because failure_reason puts them
    // after a colon in the middle of its sentences. Unknown has words of its own, while Other
    // leaves the switch and is shown by number: an error 71 classed as Other reads "системная
    // ошибка 71".
    switch (system_cause(error)) {
        case SystemCause::Unknown:
            return QStringLiteral("причина неизвестна");
        case SystemCause::NoSpace:
            return QStringLiteral("на диске нет места");
        case SystemCause::NoPermission:
            return QStringLiteral("нет прав доступа");
        case SystemCause::ReadOnlyDisk:
            return QStringLiteral("диск доступен только для чтения");
        case SystemCause::NotFound:
            return QStringLiteral("файл не найден");
        case SystemCause::IsFolder:
            return QStringLiteral("на этом месте папка");
        case SystemCause::NameTooLong:
            return QStringLiteral("слишком длинное имя файла");
        case SystemCause::DiskError:
            return QStringLiteral("ошибка чтения или записи на диске");
        case SystemCause::TooLarge:
            return QStringLiteral("файл слишком велик для этого диска");
        case SystemCause::InUse:
            return QStringLiteral("файл занят другой программой");
        case SystemCause::Other:
            break;
    }
    return QStringLiteral("системная ошибка %1").arg(error);
}

// A format as its files are known by their endings and in players.
QString format_name(FileFormat format) {
    // Unknown gives an empty string, which would leave a hole in a sentence, so failure_reason
    // tests for Unknown before it asks for a name.
    switch (format) {
        case FileFormat::Unknown:
            break;
        case FileFormat::Mp4:
            return QStringLiteral("M4A/AAC");
        case FileFormat::Adts:
            return QStringLiteral("AAC");
        case FileFormat::Flac:
            return QStringLiteral("FLAC");
        case FileFormat::Ogg:
            return QStringLiteral("Ogg");
        case FileFormat::Wav:
            return QStringLiteral("WAV");
        case FileFormat::Aiff:
            return QStringLiteral("AIFF");
        case FileFormat::Asf:
            return QStringLiteral("WMA");
        case FileFormat::Ape:
            return QStringLiteral("APE");
        case FileFormat::Matroska:
            return QStringLiteral("MKA/WebM");
    }
    return QString();
}

// This and the two tests below compare the classified cause, not the raw number, so the sentences
// in failure_reason do not depend on one platform's error codes.
bool no_permission(int error) {
    return system_cause(error) == SystemCause::NoPermission;
}

bool no_space(int error) {
    return system_cause(error) == SystemCause::NoSpace;
}

bool read_only_disk(int error) {
    return system_cause(error) == SystemCause::ReadOnlyDisk;
}

}  // namespace

// Picks the unit by 1024s: below 1024 the exact count of bytes, below 1048576 whole kilobytes, and
// from there megabytes with one decimal.
QString byte_size(qint64 bytes) {
    if (bytes < 1024) {
        return QStringLiteral("%1 Б").arg(bytes);
    }
    if (bytes < 1024 * 1024) {
        // Adding half a kilobyte before the integer division rounds to the nearest instead of
        // down: 1535 bytes give 2047 / 1024 = 1, and 1536 give 2048 / 1024 = 2.
        return QStringLiteral("%1 КБ").arg((bytes + 512) / 1024);
    }
    // The locale is named outright so that the decimal mark suits the Russian text whatever the
    // desktop's language: 1572864 bytes read "1,5 МБ".
    return QStringLiteral("%1 МБ").arg(
        QLocale(QLocale::Russian).toString(bytes / (1024.0 * 1024.0), 'f', 1));
}

// Preview has no words of its own here and gets the same text as NotLoaded.
QString cover_panel_text(CoverShown::State state) {
    switch (state) {
        case CoverShown::State::NotFound:
            return kCoverNotFound;
        case CoverShown::State::Removed:
            return kCoverRemovedPanel;
        case CoverShown::State::PreviewFailed:
            return kPreviewFailed;
        case CoverShown::State::NotLoaded:
        case CoverShown::State::Preview:
            break;
    }
    return kCoverNotLoaded;
}

// The first two strings are for the status line, the rest for the message box. The outcomes that
// warn or report an error leave the status strings empty, a cancelled save fills only those, and a
// finished one gives both a status text and a box. The failure is dereferenced without a test, so
// an outcome of kind Cancelled or Failed must carry one.
SaveMessage save_message(const SaveOutcome& outcome) {
    using Box = SaveMessage::Box;
    switch (outcome.kind) {
        case SaveOutcome::Kind::NoFile:
            return {{}, {}, Box::Warning, kAttention, kChooseMp3First};
        case SaveOutcome::Kind::NotLoaded:
            return {{}, {}, Box::Warning, kAttention, kFileNotLoaded};
        case SaveOutcome::Kind::Cancelled:
            // The user's own choice: the status line says it, no box.
            return {kSaveCancelled, failure_reason(*outcome.failure), Box::None, {}, {}};
        case SaveOutcome::Kind::Failed:
            return {{}, {}, Box::Error, kError, kSaveFailed.arg(failure_reason(*outcome.failure))};
        // No failure is read for this kind, so the backup's path is worked out from the saved
        // file's own path.
        case SaveOutcome::Kind::Unexpected:
            return {{},
                    {},
                    Box::Error,
                    kError,
                    kSaveFailed.arg(kUnexpectedSaveFailure.arg(backup_path_for(outcome.file)))};
        case SaveOutcome::Kind::Saved:
            break;
    }
    return {kTagsSaved, {}, Box::Info, kSuccess, kTagsSavedMessage.arg(shown_name(outcome.file))};
}

// Words the question in one of three shapes: crop to a square, fit (convert or shrink), or a
// choice between the two. After the question come the caption for cropping and the caption for
// fitting; an empty caption means the question does not offer that choice. The sentences are put
// together from fragments, so the case of their first letters and their punctuation have to match
// where they are inserted.
CoverQuestion cover_question(const CoverOffer& offer) {
    const PictureInfo& from = offer.original;
    const QString format = QString::fromLatin1(from.format);
    // The size comes from the bytes already encoded for the offer, so nothing is encoded here.
    const auto estimate = [](const FittedCover& to) {
        return QStringLiteral("≈ %1").arg(byte_size(to.bytes.size()));
    };
    const auto sides = [](QSize size) {
        return QStringLiteral("%1 × %2").arg(size.width()).arg(size.height());
    };
    // A fragment that follows either "Обложка …" or "Она", hence the lower-case start and no full
    // stop at the end.
    const QString not_square = QStringLiteral(
        "не квадратная, а Telegram и плееры телефонов показывают её кругом или квадратом, "
        "обрезая края");
    // Without a fitted version the only thing left to offer is the square, and the fitting caption
    // stays empty. value_or returns a temporary, which the const reference keeps alive to the end
    // of the block; it also avoids reading an empty optional should the offer hold neither
    // version.
    if (!offer.fitted) {
        const FittedCover& square = offer.squared.value_or(FittedCover());
        return {QStringLiteral("Обложка %1 %2. Обрезать до квадрата %3 (%4)?")
                    .arg(sides(from.size), not_square, sides(square.size), estimate(square)),
                kCropToSquare,
                {}};
    }
    const FittedCover& to = *offer.fitted;
    const QString new_format = QString::fromLatin1(to.format);
    // Why the picture is offered fitted, then the offer: alone, and as the choice beside
    // the square.
    QString why;
    QString fit_alone;
    QString fit_instead;
    QString fit;
    // A fitted picture that is not oversized is explained by its format alone, so the question
    // speaks of converting and gives no new dimensions. fit_alone opens a sentence and has a
    // capital letter; fit_instead says the same after "или только" and has none.
    if (!offer.oversized) {
        why = QStringLiteral(
                  "Обложка %1 в формате %2 — многие плееры и Telegram показывают только JPEG "
                  "и PNG.")
                  .arg(sides(from.size), format);
        fit_alone = QStringLiteral("Сохранить её как %1 (%2)").arg(new_format, estimate(to));
        fit_instead = QStringLiteral("преобразовать в %1 (%2)").arg(new_format, estimate(to));
        fit = QStringLiteral("Преобразовать");
    } else {
        const QString picture =
            QStringLiteral("Обложка %1, %2").arg(sides(from.size), byte_size(from.bytes));
        // The new format is named only when the old one is the problem. Shrinking to 1000 × 1000
        // reads "Уменьшить до 1000 × 1000 (…)" for a usual format, and has " в JPEG" after the
        // dimensions when an unusual one becomes JPEG.
        const QString in_format =
            offer.unusual_format ? QStringLiteral(" в %1").arg(new_format) : QString();
        if (!offer.unusual_format) {
            why = QStringLiteral("%1 — больше, чем покажут плееры и Telegram.").arg(picture);
        } else {
            // The marker %2 stands here twice, and arg fills both with the format's name. The
            // dimensions and byte size are already inside picture.
            why = QStringLiteral(
                      "%1, %2 — больше, чем покажут плееры и Telegram, а формат %2 многие "
                      "из них не показывают.")
                      .arg(picture, format);
        }
        fit_alone =
            QStringLiteral("Уменьшить до %1%2 (%3)").arg(sides(to.size), in_format, estimate(to));
        fit_instead =
            QStringLiteral("уменьшить до %1%2 (%3)").arg(sides(to.size), in_format, estimate(to));
        fit = QStringLiteral("Уменьшить");
    }
    // With no square to offer, the reason and the fitting sentence make up the whole question, and
    // the crop caption is empty.
    if (!offer.squared) {
        return {QStringLiteral("%1 %2?").arg(why, fit_alone), {}, fit};
    }
    const FittedCover& square = *offer.squared;
    // The square has a format of its own, which is named under the same condition as the fitted
    // picture's.
    const QString square_format =
        offer.unusual_format ? QStringLiteral(" в %1").arg(QString::fromLatin1(square.format))
                             : QString();
    return {
        QStringLiteral("%1 Она %2. Обрезать до квадрата %3%4 (%5) или только %6?")
            .arg(why, not_square, sides(square.size), square_format, estimate(square), fit_instead),
        kCropToSquare, fit};
}

// Tests from the worst case up: no valid size means the data was not recognised as a picture, and
// only its length is told. Otherwise the dimensions, format and length come first, with a second
// line if the picture could not be previewed or is in a format many players do not show.
QString picture_description(const PictureInfo& info, bool previewed) {
    const QString length = byte_size(info.bytes);
    if (!info.size.isValid()) {
        return QStringLiteral("Это не изображение или его формат не поддерживается, %1")
            .arg(length);
    }
    const QString picture = QStringLiteral("%1 × %2, %3, %4")
                                .arg(info.size.width())
                                .arg(info.size.height())
                                .arg(QString::fromLatin1(info.format), length);
    // The format warning is given only for a picture that was previewed. One in an unusual format
    // that failed to preview gets the message about the failed preview instead, so at most one
    // remark follows the description.
    if (previewed && !is_shown_everywhere(info)) {
        return QStringLiteral("%1\nМногие плееры и Telegram не покажут обложку в формате %2")
            .arg(picture, QString::fromLatin1(info.format));
    }
    if (previewed) {
        return picture;
    }
    return QStringLiteral(
               "%1\nИзображение повреждено или слишком велико для предпросмотра; при сохранении оно будет записано без изменений")
        .arg(picture);
}

QString field_label(Field field) {
    switch (field) {
        case Field::Title:
            return QStringLiteral("Название:");
        case Field::Artist:
            return QStringLiteral("Артист:");
        case Field::Album:
            return QStringLiteral("Альбом:");
        case Field::Year:
            return QStringLiteral("Год:");
        case Field::Genre:
            return QStringLiteral("Жанр:");
        case Field::Lyrics:
            return QStringLiteral("Текст песни:");
    }
    return {};
}

// Gives one note for the whole tag, however many fields were rescued. Windows-1251 wins over
// UTF-8: with a title rescued from UTF-8 and an artist from Windows-1251, only Windows-1251 is
// named. A field that needed no rescue holds an empty optional, which equals neither value. The
// note begins with two spaces because opening_status appends it straight to the status.
QString encoding_note(const PerField<std::optional<RescuedFrom>>& rescued) {
    bool windows_1251 = false;
    bool utf8 = false;
    for (const std::optional<RescuedFrom>& from : rescued) {
        windows_1251 = windows_1251 || from == RescuedFrom::Windows1251;
        utf8 = utf8 || from == RescuedFrom::Utf8;
    }
    if (windows_1251) {
        return QStringLiteral("  🔤 кодировка Windows-1251 исправлена");
    }
    return utf8 ? QStringLiteral("  🔤 кодировка UTF-8 исправлена") : QString();
}

// Looks at the file's name only, so an old encoding in a folder's name gives no note. A UTF-8 name
// returns an empty string, which adds nothing to the status.
QString name_note(const QString& path) {
    switch (name_reading(file_name_of(path)).encoding) {
        case NameEncoding::Utf8:
            break;
        case NameEncoding::Windows1251:
            return QStringLiteral("  🔤 имя файла в старой кодировке Windows-1251");
        case NameEncoding::Cp866:
            return QStringLiteral("  🔤 имя файла в старой кодировке CP866 (DOS)");
        case NameEncoding::Unknown:
            return QStringLiteral("  🔤 имя файла в неизвестной старой кодировке");
    }
    return QString();
}

// Returns the status text and the reason behind it. The reason comes from an earlier save that was
// cut short, if there is such a failure, or else from the failure to read the tag; it is empty
// when neither happened. Note that opening.cut_short says how the earlier save was dealt with,
// while the local cut_short is the failure that goes with it.
StatusLine opening_status(const TagOpening& opening, const QString& path) {
    const std::optional<Failure>& cut_short = opening.cut_short_failure;
    const QString reason = cut_short ? failure_reason(*cut_short) : QString();
    const QString damaged = kMayBeDamaged.arg(shown_path(opening.backup));
    if (!opening.tag) {
        // A save left unfinished may be why the file cannot be read.
        if (cut_short) {
            return {damaged, reason};
        }
        return {kTagsLoadFailed, failure_reason(opening.tag.failure())};
    }
    QString status;
    switch (opening.cut_short) {
        case CutShortSave::None:
            // Only the start of the name is shown: of a name of 30 characters, the first 20.
            status = kTagsLoaded.arg(first_characters(shown_name(path), kLoadedNameLength));
            break;
        case CutShortSave::Restored:
            status = kRestoredAfterCutShortSave;
            break;
        case CutShortSave::ChangedElsewhere:
            status = kChangedAfterCutShortSave.arg(shown_path(opening.backup));
            break;
        case CutShortSave::IgnoredBeside:
            // The name comes from the failure's backup and not from opening.backup; without a
            // failure it is empty.
            status = kIgnoredBeside.arg(shown_name(cut_short ? cut_short->backup : QString()));
            break;
        case CutShortSave::Unresolved:
            status = damaged;
            break;
    }
    const QString old_tag = opening.tag->from_id3v1 ? kFromId3v1Note : QString();
    // The notes follow the main text in a fixed order: old tag version, rescued field encodings,
    // then the file name's encoding. They are added after whichever case was chosen above, so a
    // restored file still gets them.
    return {status + old_tag + encoding_note(opening.tag->rescued) + name_note(path), reason};
}

// Makes one sentence from a failure, without a final full stop. Many sentences also state what
// became of the user's file (unchanged, restored, possibly damaged), so the code that reports a
// failure must pick the kind that matches what really happened on the disk.
QString failure_reason(const Failure& failure) {
    // A name in an old code page is named as the user reads it.
    const QString path = shown_path(failure.path);
    const QString backup = shown_path(failure.backup);
    const int error = failure.error_number;
    switch (failure.kind) {
        case FailureKind::CannotOpen:
            // The causes a user can act on get a sentence of their own; the others share the
            // general one, completed by system_reason.
            if (system_cause(error) == SystemCause::NotFound) {
                return QStringLiteral("Файл %1 не найден: он удалён или перемещён").arg(path);
            }
            if (system_cause(error) == SystemCause::InUse) {
                return QStringLiteral(
                           "Файл %1 открыт в другой программе, которая не даёт его прочитать: закройте её и попробуйте снова")
                    .arg(path);
            }
            // Both strings go in through one arg call, so a "%2" inside the path itself is not
            // mistaken for the place of the reason.
            return QStringLiteral("Не удалось открыть файл %1: %2").arg(path, system_reason(error));
        case FailureKind::CannotRead:
            return QStringLiteral("Не удалось прочитать файл %1: %2")
                .arg(path, system_reason(error));
        case FailureKind::ChangedWhileRead:
            return QStringLiteral("Файл %1 изменился, пока его читали").arg(path);
        case FailureKind::IsFolder:
            return QStringLiteral("%1 — это папка, а не файл").arg(path);
        case FailureKind::NotRegularFile:
            return QStringLiteral("%1 — не обычный файл").arg(path);
        case FailureKind::EmptyFile:
            return QStringLiteral("Файл %1 пуст").arg(path);
        case FailureKind::NotMp3:
            // A recognised format is named; for the rest the text says only that no sound was
            // found.
            if (failure.format != FileFormat::Unknown) {
                return QStringLiteral(
                           "Файл %1 — это не MP3, а %2: программа редактирует теги только MP3")
                    .arg(path, format_name(failure.format));
            }
            return QStringLiteral("Файл %1 не похож на MP3: в нём нет звука").arg(path);
        case FailureKind::CoverTooLarge:
            return QStringLiteral("Файл %1 слишком велик для обложки: тег вмещает не больше %2 МБ")
                .arg(path)
                .arg(kMaxCoverFileSize >> 20);
        case FailureKind::CoverNotImage:
            return QStringLiteral(
                "Обложка не является изображением: выберите другую или удалите её");
        case FailureKind::CoverDamaged:
            return QStringLiteral(
                       "Изображение в файле %1 повреждено или обрезано: обложка не изменена")
                .arg(path);
        case FailureKind::TagTooLarge:
            // One is added before the shift for a limit that lies just under a whole number of
            // megabytes: 268435455 >> 20 would show 255, and 268435456 >> 20 shows 256.
            return QStringLiteral("Теги файла %1 заняли бы больше %2 МБ, а больше тег не вмещает")
                .arg(path)
                .arg((kMaxTagBody + 1) >> 20);
        // Here the path is worded as the backup copy's own, and the read-only and permission
        // sentences name its folder, since that is where a new file has to be created. Each
        // variant ends by saying the user's file is unchanged, so this kind fits only a failure
        // that comes before the file is touched.
        case FailureKind::BackupFailed:
            if (read_only_disk(error)) {
                return QStringLiteral(
                           "Папка %1 на диске, доступном только для чтения: резервная копия не создана, файл не изменён")
                    .arg(folder_of(path));
            }
            if (no_permission(error)) {
                return QStringLiteral(
                           "Нет прав на запись в папку %1: резервная копия не создана, файл не изменён")
                    .arg(folder_of(path));
            }
            if (no_space(error)) {
                return QStringLiteral("На диске нет места для резервной копии %1: файл не изменён")
                    .arg(path);
            }
            if (system_cause(error) == SystemCause::InUse) {
                return QStringLiteral(
                           "Резервная копия %1 открыта в другой программе: закройте её и сохраните снова; файл не изменён")
                    .arg(path);
            }
            return QStringLiteral("Не удалось создать резервную копию %1: %2; файл не изменён")
                .arg(path, system_reason(error));
        // Like BackupFailed, each variant promises an unchanged file. A write that failed after
        // changing it belongs to WriteFailed, where the backup was put back, or to RestoreFailed,
        // where that failed too.
        case FailureKind::CannotWrite:
            if (read_only_disk(error)) {
                return QStringLiteral(
                           "Файл %1 на диске, доступном только для чтения: файл не изменён")
                    .arg(path);
            }
            if (no_permission(error)) {
                return QStringLiteral("Нет прав на запись в файл %1: файл не изменён").arg(path);
            }
            if (no_space(error)) {
                return QStringLiteral("На диске нет места для файла %1: файл не изменён").arg(path);
            }
            if (system_cause(error) == SystemCause::InUse) {
                return QStringLiteral(
                           "Файл %1 открыт в другой программе (например, в плеере): закройте её и сохраните снова; файл не изменён")
                    .arg(path);
            }
            return QStringLiteral("Не удалось записать файл %1: %2; файл не изменён")
                .arg(path, system_reason(error));
        // The two kinds of outside change differ in what they leave: here nothing was written,
        // while in ChangedWhileWritten the file may be damaged and the backup is kept from being
        // replaced.
        case FailureKind::ChangedWhileSaved:
            return QStringLiteral(
                       "Файл %1 изменился во время сохранения: в него ничего не записано")
                .arg(path);
        case FailureKind::ChangedWhileWritten:
            return QStringLiteral(
                       "Файл %1 изменила другая программа, пока он сохранялся: он оставлен как есть и может быть повреждён. Резервная копия — %2; она не будет заменена, пока вы её не перенесёте")
                .arg(path, backup);
        case FailureKind::WriteFailed:
            return QStringLiteral(
                       "Не удалось записать файл %1: %2; файл восстановлен из резервной копии")
                .arg(path, system_reason(error));
        // The one kind that asks the user to put the backup in place by hand, so the sentence
        // needs the backup's path as well as the file's.
        case FailureKind::RestoreFailed:
            return QStringLiteral(
                       "Не удалось записать файл %1: %2, и вернуть его тоже не удалось. Скопируйте резервную копию %3 на его место")
                .arg(path, system_reason(error), backup);
        case FailureKind::InterruptedSave:
            return QStringLiteral(
                       "Прошлое сохранение файла %1 было прервано, и файл может быть повреждён: его резервной копии %2 нет или она от другого сохранения")
                .arg(path, backup);
        // Differs from InterruptedSave in the backup: there it is missing or belongs to another
        // save, here it may be the only whole copy, so the user is told to move it before saving
        // again.
        case FailureKind::UnresolvedSave:
            return QStringLiteral(
                       "Прошлое сохранение файла %1 было прервано, и его резервная копия %2 может оказаться единственной целой: она не заменена, файл не изменён. Перенесите её в другое место и сохраните снова")
                .arg(path, backup);
        // The markers stand in reverse order in the text, but arg goes by their numbers: path
        // fills %1 and backup fills %2.
        case FailureKind::NotOwnFile:
            return QStringLiteral(
                       "%2 рядом с файлом %1 — ссылка или файл, который мог подложить кто-то другой (он принадлежит другому пользователю или его могут изменить другие): программа его не читает, файл не изменён")
                .arg(path, backup);
        case FailureKind::BeingSaved:
            return QStringLiteral(
                       "Файл %1 сейчас сохраняется в другом окне программы: подождите, пока сохранение закончится, и попробуйте снова; файл не изменён")
                .arg(path);
        case FailureKind::Cancelled:
            return QStringLiteral(
                       "Сохранение файла %1 отменено: файл и прежняя резервная копия не изменены")
                .arg(path);
        case FailureKind::NameTaken:
            return QStringLiteral("Файл %1 уже есть: ничего не переименовано").arg(path);
        case FailureKind::CannotRename:
            return QStringLiteral("Не удалось переименовать файл %1: %2; ничего не переименовано")
                .arg(path, system_reason(error));
    }
    return QStringLiteral("Непредвиденная ошибка с файлом %1").arg(path);
}

// ProgressWindow uses this text as its label and as the bar's accessible name, and compares it
// with the label's current text to see whether the step has changed.
QString save_step(SaveStep step) {
    switch (step) {
        case SaveStep::Backup:
            return QStringLiteral("Резервная копия…");
        case SaveStep::Check:
            return QStringLiteral("Проверка файла…");
        case SaveStep::Tag:
            return QStringLiteral("Запись тега…");
        case SaveStep::Audio:
            return QStringLiteral("Перенос звука…");
        case SaveStep::Restore:
            return QStringLiteral("Восстановление файла…");
    }
    return QString();
}

}  // namespace texts
