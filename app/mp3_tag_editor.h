#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

#include <optional>

#include "core/id3/tag_data.h"
#include "ui/field_table.h"
#include "ui/live_label.h"
#include "ui/palette.h"

class Announcer;
class Dialogs;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QWidget;
class RoundedButton;

// The editor: the state of one editing session (the file and the held
// picture), the widgets of the window, and every user action as an operation.
// Each operation reports its own outcome and lets no failure escape.
class MP3TagEditor {
  public:
    // app/mp3_tag_editor.cpp: the window and the form's fields.
    // Builds the whole interface into `root`, which stays owned by the caller.
    MP3TagEditor(QWidget* root, Dialogs& dialogs);
    MP3TagEditor(const MP3TagEditor&) = delete;
    MP3TagEditor& operator=(const MP3TagEditor&) = delete;
    // What the form's field of `row` holds, and putting a text there (shown
    // from its start).
    QString field_text(const FieldRow& row) const;
    void show_field_text(const FieldRow& row, const QString& text);
    // The one-line entries, in the form's order.
    QList<QLineEdit*> line_entries() const;

    // tags/tag_operations.cpp: the operations on the MP3 file and the form,
    // run by the buttons and their shortcuts. load_file_at is what load_file
    // does with the path its dialog gives; a file dropped on the window takes
    // the same steps.
    void load_file();
    void load_file_at(const QString& path);
    void load_tags();
    void save_tags();
    void refresh_tags();
    void clear_fields();
    // Whether the form or the held cover differs from what the last opening,
    // refresh or save showed for current_file (by the texts a save would
    // write: trimmed); the window's title carries the modified mark while
    // it does.
    bool has_unsaved_edits() const;
    // Before what would drop unsaved edits (closing the window, opening
    // another song, refreshing, clearing): asks whether to save them first.
    // True to go on: nothing to lose, saved, or not to be saved.
    bool settle_unsaved_edits();
    // Whether a save or an opening is running; the operations above, and
    // the cover's choosing and removing below, do nothing then.
    bool busy() const { return busy_; }

    // cover/cover_operations.cpp: the cover panel's operations.
    // Shows the first picture of a loaded tag, or says there is none.
    void display_cover_art(const std::optional<QByteArray>& first_picture);
    // Shows the round preview of `bytes` in the cover panel, or that they
    // could not be shown; the second with the preview already made of them.
    void show_image_preview(const QByteArray& bytes);
    void show_image_preview(const QByteArray& bytes, const std::optional<QImage>& preview);
    // load_cover_art_from is what load_cover_art does with the path its
    // dialog gives, and what a dropped picture does.
    void load_cover_art();
    void load_cover_art_from(const QString& path);
    // Ctrl+V (in a text field only when the clipboard holds no text to
    // paste there), and the cover panel's context menu: the clipboard's
    // picture, taken as a chosen file is.
    void paste_cover_art();
    void remove_cover_art();

    QWidget* root;
    const QString bg_color = palette::kBackground;
    const QString accent_color = palette::kAccent;
    const QString text_color = palette::kText;

    std::optional<QString> current_file;
    // The folder of the last file the user pointed the editor at in this
    // run: a song or a cover, chosen in a dialog, dropped or given at the
    // start, whether or not it could be read; empty before the first. One
    // folder for both dialogs, not one each: the last place the user went
    // is where they are working (a cover mostly lies beside its songs),
    // and after Clear the next song is most likely beside the last one.
    QString last_chosen_folder;
    std::optional<QByteArray> album_art_image;
    // What loading (or the last save) put in the form for current_file: its
    // texts and the held picture. A field still showing its text keeps its
    // frames on saving, and while album_art_image is still the picture shown
    // the file keeps all its pictures. None when nothing of current_file was
    // loaded.
    std::optional<ShownTag> shown_tag;
    // The file whose tags the form holds: the last one opened (or saved);
    // none after Clear. An opening that fails leaves the form as it was, so
    // this differs from current_file then, and Save refuses.
    std::optional<QString> loaded_file;
    // What the form and the cover panel showed after the last opening,
    // refresh or save of current_file, as the widgets hold it; none when
    // nothing of current_file is shown.
    struct ShownForm {
        FieldTexts texts;
        std::optional<QByteArray> picture;
    };
    std::optional<ShownForm> form_shown;

    // The form's widgets; field_table (ui/field_table.h) says which field
    // each one shows.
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

  private:
    // True while a save or an opening runs. The window answers meanwhile
    // (the work lets pending events through between its slices), so every
    // operation refuses to start then: a drop or a shortcut must not begin
    // a second one inside the first.
    bool busy_ = false;

    // ui/main_window_layout.cpp: the interface builders, in the window's
    // top-to-bottom order. Each panel of the main content is made in
    // `parent` and returned.
    void create_widgets();
    void create_header();
    void create_main_content();
    QWidget* create_file_panel(QWidget* parent);
    QWidget* create_cover_panel(QWidget* parent);
    QWidget* create_metadata_panel(QWidget* parent);
    void create_input_fields(QWidget* parent);
    void create_action_buttons();
    void create_status_bar();

    // ui/window_input.cpp: keyboard shortcuts and drops, for the window as a
    // whole.
    void create_shortcuts();
    void create_drop_targets();

    // app/mp3_tag_editor.cpp: replaces the status line's text; a failure's
    // reason, in words, goes to its tooltip.
    void report(const QString& status, const QString& reason = QString());
    // The form as it is now, and the same remembered as shown; the title's
    // mark follows.
    ShownForm form_now() const;
    void remember_form_shown();
    void update_edited_mark();
    // What Save does; true when the file was saved.
    bool save_form();
    // Names the form's group for whether it holds the tags of current_file:
    // after a failed opening it still shows the previous song's.
    void show_form_loaded(bool loaded);
    // The folder both open-file dialogs start in (core/desktop/start_folder.h).
    QString dialog_folder() const;

    // cover/cover_operations.cpp: every new cover's one way in, chosen,
    // dropped or pasted. Offers to fit one that players and Telegram cannot
    // use as it is, then holds it, shows it and names it (`name`, as the
    // status line shows it) in the status line. `preview` is the one made of
    // `bytes` as they were checked, if any; without one, and for fitted
    // bytes, it is made here.
    void take_cover_art(QByteArray bytes, const QString& name,
                        std::optional<QImage> preview = std::nullopt);

    Dialogs& dialogs_;
};
