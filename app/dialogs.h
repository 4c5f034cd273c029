#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The modal dialogs the editor needs, behind one interface so that tests can
// answer them without a person. The real ones are QtDialogs.
class Dialogs {
  public:
    // A named choice in the open-file dialog, such as {"MP3 файлы", {"*.mp3"}}.
    // "*.*" means every file, as on Windows.
    struct FileType {
        QString name;
        QStringList patterns;
    };

    virtual ~Dialogs() = default;

    // The chosen path, or nothing when the user cancels. The dialog starts
    // in `folder`.
    virtual std::optional<QString> open_file(const QString& title,
                                             const QList<FileType>& file_types,
                                             const QString& folder) = 0;
    virtual void show_info(const QString& title, const QString& message) = 0;
    virtual void show_warning(const QString& title, const QString& message) = 0;
    virtual void show_error(const QString& title, const QString& message) = 0;
    // A question with two answers: true for `yes` (the default button),
    // false for `no`, and for a box closed without an answer.
    virtual bool ask(const QString& title, const QString& question, const QString& yes,
                     const QString& no) = 0;

    // What to do with edits not saved yet, before they would be lost.
    enum class UnsavedEdits { Save, Discard, Cancel };
    // Asks it with the buttons "Сохранить" (the default, Enter), "Не
    // сохранять" and "Отмена" (Esc, and a box closed without an answer).
    virtual UnsavedEdits ask_about_unsaved(const QString& title, const QString& question) = 0;
};
