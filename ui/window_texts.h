#pragma once

#include <QString>

#include <optional>

#include "core/cover/cover_fitting.h"
#include "core/cover/cover_shown.h"
#include "core/failure.h"
#include "core/files/save_progress.h"
#include "core/id3/fields.h"
#include "core/id3/save_outcome.h"
#include "core/id3/tag_opening.h"
#include "core/id3/text_rescue.h"

// The window's fixed texts, in one place so that tests read the same words.
namespace texts {

inline const QString kWindowTitle = QStringLiteral("MP3 Tag Editor - Corvanta Edition");
inline const QString kTitle = QStringLiteral("🎵 MP3 Tag Editor");
inline const QString kSubtitle = QStringLiteral("Создано для Corvanta™ Community");
inline const QString kCredit = QStringLiteral("Разработчик: Зарвин | @Zarvinquell");
inline const QString kFileGroup = QStringLiteral("📁 Выбор файла");
inline const QString kLoadFile = QStringLiteral("Выбрать MP3 файл");
inline const QString kNoFile = QStringLiteral("Файл не выбран");
inline const QString kCoverGroup = QStringLiteral("🖼️ Обложка");
inline const QString kCoverNotLoaded = QStringLiteral(
    "Обложка не загружена\n\n⬇️ Загрузите изображение");
inline const QString kLoadCover = QStringLiteral("Загрузить обложку");
inline const QString kRemoveCover = QStringLiteral("Удалить");
inline const QString kMetadataGroup = QStringLiteral("📝 Метаданные");
// The form's group as a reader names it after an opening that failed.
inline const QString kMetadataNotLoadedName =
    QStringLiteral("Метаданные: теги выбранного файла не загружены");
inline const QString kRefresh = QStringLiteral("Обновить");
inline const QString kClear = QStringLiteral("Очистить");
inline const QString kSave = QStringLiteral("💾 СОХРАНИТЬ\nТЕГИ");
inline const QString kReady = QStringLiteral("✅ Готов к работе");
inline const QString kFooter =
    QStringLiteral("Corvanta™ Community | Разработано специально для чата");

// Each field's label on the form, with its colon; a screen reader names the
// field by it.
QString field_label(Field field);

// Start-up's, written where the program was started from (app/startup.cpp,
// app/console_*.cpp). The banner: {title} and {credit} between two rules.
inline const QString kBanner = QStringLiteral(
    "==================================================\n%1\n%2\n==================================================\n");
// Start-up failed: {reason}.
inline const QString kStartupFailure = QStringLiteral("❌ Ошибка: %1");
// The reasons Qt gives for a platform that cannot start, joined: {what the
// platform plugin warned}: {Qt's fatal message}.
inline const QString kPlatformFailure = QStringLiteral("%1: %2");
// Why no window could be shown, said before Qt's own reason when it is for
// want of a graphical session: in Russian, then in English for whoever reads
// the terminal or a log without Russian. Neither variable is set:
inline const QString kNoGraphicalSession = QStringLiteral(
    "программе нужен графический сеанс, а его нет: не заданы ни DISPLAY, ни WAYLAND_DISPLAY. "
    "Запустите её на рабочем столе (X11 или Wayland).\n"
    "The program needs a graphical session, and there is none: neither DISPLAY nor "
    "WAYLAND_DISPLAY is set. Start it in a desktop session (X11 or Wayland).");
// The server {NAME=value, as set} refused the connection:
inline const QString kGraphicalSessionRefused = QStringLiteral(
    "программе нужен графический сеанс, но %1 не принимает подключение. "
    "Запустите её на работающем рабочем столе (X11 или Wayland).\n"
    "The program needs a graphical session, but %1 refuses the connection. "
    "Start it in a running desktop session (X11 or Wayland).");
// {that explanation}, then on its own line {Qt's reason}.
inline const QString kExplainedFailure = QStringLiteral("%1\n%2");
inline const QString kUnknownError = QStringLiteral("неизвестная ошибка");
// Written to a standard stream or carried by an exception, some before Qt
// exists: plain UTF-8, which goes out byte for byte as it is.
inline constexpr char kPressEnterToExit[] = "Нажмите Enter для выхода...";
inline constexpr char kNoScreen[] = "нет экрана, на котором можно показать окно";

// What a screen reader calls the parts that have no label of their own, and
// the controls whose caption alone does not say what they do.
inline const QString kFileLabelName = QStringLiteral("Выбранный файл");
inline const QString kStatusName = QStringLiteral("Строка состояния");
inline const QString kCoverName = QStringLiteral("Обложка");
inline const QString kSaveName = QStringLiteral("Сохранить теги");
inline const QString kRemoveCoverName = QStringLiteral("Удалить обложку");
inline const QString kMetadataScrollName = QStringLiteral("Прокрутка метаданных");
inline const QString kLyricsScrollName = QStringLiteral("Прокрутка текста песни");

// Tooltips; the shortcut's key is added to each: {tip} ({key}).
inline const QString kTipWithShortcut = QStringLiteral("%1 (%2)");
inline const QString kLoadFileTip = QStringLiteral("Выбрать MP3 файл");
inline const QString kRefreshTip = QStringLiteral("Обновить теги из файла");
inline const QString kSaveTip = kSaveName;

inline const QString kChooseMp3 = QStringLiteral("Выберите MP3 файл");
inline const QString kMp3Files = QStringLiteral("MP3 файлы");
inline const QString kAllFiles = QStringLiteral("Все файлы");
// {name}: the chosen file's name, shortened to fit.
inline const QString kFileShown = QStringLiteral("📄 %1");
// {name}: the first characters of the file name, without its folder.
inline const QString kTagsLoaded = QStringLiteral("✅ Теги загружены: %1...");
inline const QString kTagsLoadFailed = QStringLiteral("❌ Ошибка загрузки тегов");
// A save was cut short (a crash, a kill, a power cut) and opening undid it.
inline const QString kRestoredAfterCutShortSave = QStringLiteral(
    "♻️ Прошлое сохранение было прервано: файл восстановлен из резервной копии");
// ... and could not: {backup} is where the backup should have been.
inline const QString kMayBeDamaged = QStringLiteral(
    "⚠️ Прошлое сохранение было прервано: файл может быть повреждён (резервная копия: %1)");
// ... and the file holds bytes that save cannot have left (another
// program's, or damage): it is left as it is; {backup} is where the file
// from before that save is, kept until the user moves it.
inline const QString kChangedAfterCutShortSave = QStringLiteral(
    "⚠️ Прошлое сохранение было прервано, а потом файл изменился: он оставлен как есть и может быть повреждён (резервная копия: %1)");
// Loaded, with what a save keeps beside the file left unread: {name} is a
// link or another user's file.
inline const QString kIgnoredBeside = QStringLiteral(
    "⚠️ Теги загружены, но %1 рядом с файлом не использован: это ссылка или чужой файл");
inline const QString kCoverNotFound = QStringLiteral(
    "Обложка не найдена\n\n⬇️ Загрузите изображение");
inline const QString kPreviewFailed = QStringLiteral("Ошибка загрузки\nизображения");

inline const QString kOk = QStringLiteral("ОК");
inline const QString kAttention = QStringLiteral("Внимание");
inline const QString kInformation = QStringLiteral("Информация");
inline const QString kSuccess = QStringLiteral("Успешно!");
inline const QString kError = QStringLiteral("Ошибка");
inline const QString kChooseMp3First = QStringLiteral("Сначала выберите MP3 файл");
// Before closing, opening another song, refreshing or clearing drops edits
// not saved yet; %1 is the file's name.
inline const QString kSaveEditsQuestion = QStringLiteral("Сохранить изменения в файле «%1»?");
inline const QString kSaveEdits = QStringLiteral("Сохранить");
inline const QString kDiscardEdits = QStringLiteral("Не сохранять");
inline const QString kCancelEdits = QStringLiteral("Отмена");
// Save after an opening that failed: the form still shows the previous song.
inline const QString kFileNotLoaded = QStringLiteral(
    "Теги выбранного файла не загружены: форма показывает не их.\n"
    "Сначала откройте MP3 файл, который удаётся прочитать.");
inline const QString kTagsSaved = QStringLiteral("✅ Теги успешно сохранены!");
// {name}: the file name without its folder, whole.
inline const QString kTagsSavedMessage = QStringLiteral(
    "✅ Теги успешно сохранены!\n\n📁 Файл: %1\n📦 Резервная копия создана\n\n📱 Обложка добавлена для Telegram");
// {reason}: failure_reason's, or kUnexpectedSaveFailure.
inline const QString kSaveFailed = QStringLiteral("Не удалось сохранить теги: %1");
// {backup}: where the file's copy from before the save is.
inline const QString kUnexpectedSaveFailure = QStringLiteral(
    "непредвиденная ошибка программы. Если файл испорчен, его копия до сохранения: %1");

// The dialog a save shows once it runs long enough to be noticed (a big
// file on a slow stick), and an opening that puts a file back from its
// backup: its title, its one button, and what each step does.
inline const QString kSavingFile = QStringLiteral("Сохранение файла");
inline const QString kOpeningFile = QStringLiteral("Открытие файла");
inline const QString kCancel = QStringLiteral("Отмена");
// What `step` is doing, for the dialog's label.
QString save_step(SaveStep step);
// The user stopped a save while its backup was being made.
inline const QString kSaveCancelled =
    QStringLiteral("⏹️ Сохранение отменено: файл не изменён");

inline const QString kChooseCover = QStringLiteral("Выберите обложку");
inline const QString kImages = QStringLiteral("Изображения");
// {name}: the cover file's name, shortened to fit.
inline const QString kCoverChosen = QStringLiteral("✅ Обложка: %1");
inline const QString kCoverLoadFailed = QStringLiteral("❌ Ошибка загрузки");
inline const QString kCoverRemovedPanel = QStringLiteral(
    "Обложка удалена\n\n⬇️ Загрузите новое\nизображение");
inline const QString kCoverRemoved = QStringLiteral("🗑️ Обложка удалена");
// A pasted picture that came with no file name, in kCoverChosen.
inline const QString kFromClipboard = QStringLiteral("из буфера обмена");
inline const QString kNoPictureOnClipboard =
    QStringLiteral("⚠️ В буфере обмена нет изображения");
inline const QString kPasteCover = QStringLiteral("Вставить обложку");
// The cover panel's text when it shows no picture: none held yet, none in
// the song, or removed (kCoverNotLoaded, kCoverNotFound, kCoverRemovedPanel).
QString cover_panel_text(CoverShown::State state);

// The offer to fit or square a chosen cover (cover_offer): the question, and
// its answers that take what is offered, each empty when that is not: `crop`
// (kCropToSquare) takes the squared cover, `fit` the fitted one. kKeepAsIs
// keeps it as read.
struct CoverQuestion {
    QString text;
    QString crop;
    QString fit;
};
CoverQuestion cover_question(const CoverOffer& offer);
inline const QString kCropToSquare = QStringLiteral("Обрезать до квадрата");
inline const QString kKeepAsIs = QStringLiteral("Оставить как есть");

// A length as the user reads it: "850 Б", "85 КБ", "7,9 МБ".
QString byte_size(qint64 bytes);
inline const QString kFieldsCleared = QStringLiteral("🧹 Поля очищены");

// What the status line adds after loading when some fields were stored in
// the wrong encoding and are shown as meant: "  🔤 кодировка Windows-1251
// исправлена"; nothing when none were.
QString encoding_note(const PerField<std::optional<RescuedFrom>>& rescued);

// What the status line adds after loading when the file's name is not in
// UTF-8 but in an old code page: "  🔤 имя файла в старой кодировке
// Windows-1251"; nothing for a name in UTF-8.
QString name_note(const QString& path);

// The offer, after such a file opened, to give it (and its backup) the
// name it reads as, in UTF-8: {name} is that name.
inline const QString kRenameTitle = QStringLiteral("Имя файла");
inline const QString kRenameQuestion = QStringLiteral(
    "Имя файла записано в старой кодировке, и другие программы покажут его непонятными знаками.\n\n"
    "Переименовать в «%1»?");
inline const QString kRename = QStringLiteral("Переименовать");
// {name}: the file's new name.
inline const QString kRenamed = QStringLiteral("✏️ Файл переименован: %1");
inline const QString kRenameFailed = QStringLiteral("❌ Файл не переименован");

// What the status line adds after loading when the file's ID3v2 tag held no
// text and the form shows its old ID3v1 tag's.
inline const QString kFromId3v1Note = QStringLiteral("  📼 значения из старого тега ID3v1");

// The status line after opening a file, and why it says so for its tooltip
// (empty when nothing went wrong).
struct StatusLine {
    QString text;
    QString reason;
};

// What the status line says once `path` is opened: that its tags are loaded
// (with the start of its name, the ID3v1 note and the encoding note), what
// became of a save of it that was cut short, or that its tags could not be
// loaded.
StatusLine opening_status(const TagOpening& opening, const QString& path);

// The cover panel's tooltip for a held picture: "600 × 600, JPEG, 85 КБ",
// or why it shows no preview.
QString picture_description(const PictureInfo& info, bool previewed);

// What the window shows once a save has ended: the status line's text and
// its reason (none for a save refused before it began, or one that failed:
// the box says it), then a box of `kind` (none when the user stopped it).
struct SaveMessage {
    enum class Box { None, Info, Warning, Error };
    QString status;
    QString reason;
    Box box = Box::None;
    QString title;
    QString message;
};
SaveMessage save_message(const SaveOutcome& outcome);

// Why something failed, as the user reads it: what happened to which file
// and what that means for it, e.g. "На диске нет места для резервной копии
// …: файл не изменён".
QString failure_reason(const Failure& failure);

}  // namespace texts
