#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include "core/cover/cover_shown.h"
#include "core/desktop/dropped_files.h"
#include "core/id3/tag_data.h"
#include "ui/live_label.h"
#include "ui/palette.h"

class Announcer;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QWidget;
class RoundedButton;

// The editor's window as a view: it builds every widget into the window it
// is given, shows a form, a file's name, a cover and a status, and tells its
// owner what the user asked for. It decides nothing itself.
class MainWindowView : public QObject {
    Q_OBJECT

  public:
    // Builds the whole interface into `root`, which stays owned by the caller.
    explicit MainWindowView(QWidget* root);

    // The form's texts, as the fields hold them now.
    FieldTexts form_texts() const;
    // Puts `texts` in the fields, each shown from its start.
    void show_form(const FieldTexts& texts);
    // Empties the fields, each of which can still undo it.
    void clear_form();
    // The one-line entries, in the form's order.
    QList<QLineEdit*> line_entries() const;
    // The file label: the chosen song's name, shortened to fit, or no file.
    void show_file(const QString& path);
    void show_no_file();
    void show_cover(const CoverShown& cover);
    // Replaces the status line's text; a failure's reason, in words, goes to
    // its tooltip. Both are spoken: a reader does not read out a status line
    // that changes while focus is elsewhere.
    void show_status(const QString& status, const QString& reason = QString());
    // Names the form's group for whether it holds the chosen song's tags.
    void show_form_loaded(bool loaded);
    // The title bar's mark of edits not saved yet.
    void show_edited(bool edited);

    QWidget* const root;
    const QString bg_color = palette::kBackground;
    const QString accent_color = palette::kAccent;
    const QString text_color = palette::kText;

    // The form's widgets, in the form's order; each one's object name is its
    // member's name.
    QLineEdit* title_entry = nullptr;
    QLineEdit* artist_entry = nullptr;
    QLineEdit* album_entry = nullptr;
    QLineEdit* year_entry = nullptr;
    QLineEdit* genre_entry = nullptr;
    QPlainTextEdit* lyrics_text = nullptr;
    LiveLabel* art_label = nullptr;
    LiveLabel* file_label = nullptr;
    LiveLabel* status_bar = nullptr;
    // Speaks each outcome the status line shows (ui/announcer.h).
    Announcer* announcer = nullptr;
    // The form's group, whose name tells a reader whether the form holds a
    // loaded file's tags.
    QGroupBox* metadata_group = nullptr;
    QPushButton* load_file_btn = nullptr;
    QPushButton* load_art_btn = nullptr;
    QPushButton* remove_art_btn = nullptr;
    QPushButton* refresh_btn = nullptr;
    QPushButton* clear_btn = nullptr;
    RoundedButton* save_btn = nullptr;

  signals:
    // A button, its shortcut, or the cover panel's menu.
    void open_asked();
    void save_asked();
    void refresh_asked();
    void clear_asked();
    void choose_cover_asked();
    void remove_cover_asked();
    // Ctrl+V (in a text field only when the clipboard holds no text to paste
    // there), and the cover panel's menu.
    void paste_cover_asked();
    // A song or a picture dropped on the window.
    void dropped(const DroppedFile& file);
    // A field's text changed, typed or shown.
    void edited();

  private:
    // The widget that shows `field`.
    QWidget* field_widget(Field field) const;

    // The interface builders, in the window's top-to-bottom order. Each
    // panel of the main content is made in `parent` and returned.
    void create_widgets();
    void create_header();
    void create_main_content();
    QWidget* create_file_panel(QWidget* parent);
    QWidget* create_cover_panel(QWidget* parent);
    QWidget* create_metadata_panel(QWidget* parent);
    void create_input_fields(QWidget* parent);
    void create_action_buttons();
    void create_status_bar();
    // Keyboard shortcuts and drops, for the window as a whole.
    void create_shortcuts();
    void create_drop_targets();
};
