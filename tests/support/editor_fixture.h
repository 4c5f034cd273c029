#pragma once

// The editor in a window of its own, its dialogs answered by FakeDialogs, and
// a temporary folder for the files it opens. Tests derive from it for more.

#include <QLineEdit>
#include <QList>
#include <QPlainTextEdit>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>

#include <optional>

#include "app/mp3_tag_editor.h"
#include "support/fake_dialogs.h"
#include "support/test_files.h"

struct EditorFixture {
    QWidget root;
    FakeDialogs dialogs;
    MP3TagEditor editor{&root, dialogs};
    QTemporaryDir dir;

    // `name` in the folder, holding `bytes`.
    QString write(const QString& name, const QByteArray& bytes) const {
        return test_files::write_in(dir, name, bytes);
    }

    // The file dialog returns `path` as it was when the user chose it, nothing
    // for "cancelled"; what happened to the file since, the editor finds out
    // only when it reads it.
    void open(const std::optional<QString>& path) {
        dialogs.answer_open(path);
        editor.load_file();
    }
    void choose_cover(const std::optional<QString>& path) {
        dialogs.answer_open(path);
        editor.load_cover_art();
    }

    // Every box shown, open-file dialogs left out.
    QList<FakeDialogs::Shown> boxes() const {
        QList<FakeDialogs::Shown> shown;
        for (const FakeDialogs::Shown& one : dialogs.shown) {
            if (one.kind != QLatin1String("open")) {
                shown.append(one);
            }
        }
        return shown;
    }

    // What the form shows, in field-table order: the five entries, then the lyrics.
    QStringList form() const {
        QStringList values;
        for (QLineEdit* entry : editor.view.line_entries()) {
            values << entry->text();
        }
        values << editor.view.lyrics_text->toPlainText();
        return values;
    }
};
