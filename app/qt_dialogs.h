#pragma once

#include <QDir>
#include <QMessageBox>

#include "app/dialogs.h"

class QFileDialog;
class QWidget;

// Dialogs shown with QFileDialog and QMessageBox, parented to the main window.
class QtDialogs final : public Dialogs {
  public:
    explicit QtDialogs(QWidget* parent) : parent_(parent) {}

    std::optional<QString> open_file(const QString& title, const QList<FileType>& file_types,
                                     const QString& folder) override;
    void show_info(const QString& title, const QString& message) override;
    void show_warning(const QString& title, const QString& message) override;
    void show_error(const QString& title, const QString& message) override;
    bool ask(const QString& title, const QString& question, const QString& yes,
             const QString& no) override;
    OneOfThree ask_one_of_three(const QString& title, const QString& question, const QString& first,
                                const QString& second, const QString& last) override;
    UnsavedEdits ask_about_unsaved(const QString& title, const QString& question) override;

    // The configured open-file dialog, in `folder`, not yet shown; the
    // caller owns it.
    static QFileDialog* make_open_dialog(QWidget* parent, const QString& title,
                                         const QList<FileType>& file_types, const QString& folder);
    // The configured message box with its one button, not yet shown; the
    // caller owns it.
    static QMessageBox* make_message_box(QWidget* parent, QMessageBox::Icon icon,
                                         const QString& title, const QString& message);
    // The configured question box with its two buttons, `yes` the default
    // and `no` what Esc and the title bar's close answer; the caller owns it.
    static QMessageBox* make_question_box(QWidget* parent, const QString& title,
                                          const QString& question, const QString& yes,
                                          const QString& no);
    // The configured question box with three buttons in this order, `first`
    // the default and `last` what Esc and the title bar's close answer; the
    // caller owns it.
    static QMessageBox* make_three_answer_box(QWidget* parent, const QString& title,
                                              const QString& question, const QString& first,
                                              const QString& second, const QString& last);

    // The configured box about unsaved edits, with its three buttons; the
    // caller owns it.
    static QMessageBox* make_unsaved_box(QWidget* parent, const QString& title,
                                         const QString& question);

  private:
    QWidget* parent_;
};

// "MP3 файлы (*.mp3)"; "*.*" becomes "*" so that names without a dot are listed.
QString name_filter(const Dialogs::FileType& file_type);
