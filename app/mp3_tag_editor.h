#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include "cover/held_cover.h"
#include "tags/tag_session.h"
#include "ui/main_window_view.h"

class Dialogs;
class QWidget;

// The editor: wires the window's view, the tag session and the held cover,
// and runs every user action as an operation. Each operation reports its
// own outcome and lets no failure escape.
class MP3TagEditor {
  public:
    // Builds the whole interface into `root`, which stays owned by the caller.
    MP3TagEditor(QWidget* root, Dialogs& dialogs);
    MP3TagEditor(const MP3TagEditor&) = delete;
    MP3TagEditor& operator=(const MP3TagEditor&) = delete;

    // The operations on the MP3 file and the form, run by the buttons and
    // their shortcuts. load_file_at is what load_file does with the path its
    // dialog gives; a file dropped on the window takes the same steps.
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
    // Whether a save or an opening is running; every operation does nothing then.
    bool busy() const { return busy_; }

    // The cover panel's operations.
    // Holds and shows the first picture of a loaded tag, or says there is none.
    void display_cover_art(const std::optional<QByteArray>& first_picture);
    // Shows the round preview of `bytes` in the cover panel, or that they
    // could not be shown.
    void show_image_preview(const QByteArray& bytes);
    // load_cover_art_from is what load_cover_art does with the path its
    // dialog gives, and what a dropped picture does.
    void load_cover_art();
    void load_cover_art_from(const QString& path);
    // The clipboard's picture, taken as a chosen file is.
    void paste_cover_art();
    void remove_cover_art();

    // The song being edited and the held picture.
    const std::optional<QString>& current_file() const { return session.current_file(); }
    const std::optional<QByteArray>& album_art_image() const { return cover.image(); }

    QWidget* const root;
    // The window's widgets, the song and what the form showed of it, and the
    // held picture.
    MainWindowView view;
    TagSession session;
    HeldCover cover;
    // The folder of the last file the user pointed the editor at in this
    // run: a song or a cover, chosen in a dialog, dropped or given at the
    // start, whether or not it could be read; empty before the first. One
    // folder for both dialogs, not one each: the last place the user went
    // is where they are working (a cover mostly lies beside its songs),
    // and after Clear the next song is most likely beside the last one.
    QString last_chosen_folder;

  private:
    // Every operation's one way in. While a save or an opening runs the
    // window still answers (the work lets pending events through between its
    // slices), so an operation refuses to start then: a drop or a shortcut
    // must not begin a second one inside the first. A close asked for
    // meanwhile waits until the operation is over, and a failure that
    // escapes `operation` ends with `failed`.
    void run(const std::function<void()>& operation, const std::function<void()>& failed = {});
    // Runs `work` as busy: every operation refused, the busy pointer shown.
    template <class Work>
    auto while_busy(Work&& work) -> decltype(work());

    // The status line's text, and a failure's reason; the title's mark follows.
    void report(const QString& status, const QString& reason = QString());
    // The form and the held picture as they are now, and the same remembered
    // as shown; the title's mark follows.
    ShownForm form_now() const;
    void remember_form_shown();
    void update_edited_mark();
    // What Save does; true when the file was saved.
    bool save_form();
    // The form's group's name, for whether it holds current_file's tags.
    void show_form_loaded();
    // The file the user chose in the open-file dialog titled `title`, which
    // offers the files of `kind` (named by `patterns`) and all files; none
    // when the dialog was cancelled.
    std::optional<QString> chosen_file(const QString& title, const QString& kind,
                                       const QStringList& patterns);
    // After a song whose name is in an old code page opened: offers to give
    // it, and its backup, the name it reads as, in UTF-8.
    void offer_readable_name();
    // The folder both open-file dialogs start in (core/desktop/start_folder.h).
    QString dialog_folder() const;
    // Every new cover's one way in, chosen, dropped or pasted: offers to fit
    // one that players and Telegram cannot use as it is, or to crop one that
    // is not square to the square they show of it, then holds it,
    // shows it and names it (`name`, as the status line shows it). `preview`
    // is the one made of `bytes` as they were checked, if any.
    void take_cover_art(QByteArray bytes, const QString& name,
                        std::optional<QImage> preview = std::nullopt);
    // Asks which of what `offer` holds to take: the squared cover, the fitted
    // one, or (none) the bytes as read.
    const FittedCover* ask_about_cover(const CoverOffer& offer);

    bool busy_ = false;
    Dialogs& dialogs_;
};
