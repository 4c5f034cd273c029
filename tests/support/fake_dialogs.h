#pragma once

#include <QGuiApplication>
#include <QList>
#include <QString>
#include <QStringList>

#include <deque>
#include <optional>

#include "app/dialogs.h"

// Answers the editor's dialogs from a queue and records every one shown.
class FakeDialogs final : public Dialogs {
  public:
    struct Shown {
        QString kind;  // "open", "info", "warning", "error", "question" or "unsaved"
        QString title;
        QString message;             // empty for "open"
        QList<FileType> file_types;  // only for "open"
        QStringList answers{};       // only for "question": its buttons, the default first
        bool busy_pointer = false;   // the busy pointer was showing over it
        QString folder{};            // only for "open": the folder it started in
    };

    // The next open-file dialog returns `path`; nothing means "cancelled".
    void answer_open(const std::optional<QString>& path) {
        open_answers.push_back(path.value_or(QString()));
    }

    std::optional<QString> open_file(const QString& title, const QList<FileType>& file_types,
                                     const QString& folder) override {
        Shown dialog{QStringLiteral("open"), title, QString(), file_types};
        dialog.folder = folder;
        record(std::move(dialog));
        if (open_answers.empty()) {
            return std::nullopt;
        }
        const QString answer = open_answers.front();
        open_answers.pop_front();
        if (answer.isNull()) {
            return std::nullopt;
        }
        return answer;
    }
    void show_info(const QString& title, const QString& message) override {
        record({QStringLiteral("info"), title, message, {}});
    }
    void show_warning(const QString& title, const QString& message) override {
        record({QStringLiteral("warning"), title, message, {}});
    }
    void show_error(const QString& title, const QString& message) override {
        record({QStringLiteral("error"), title, message, {}});
    }

    // The next question is answered `yes`, or `no`; unanswered questions
    // are answered no, as a box closed with Esc is.
    void answer_question(bool yes) { question_answers.push_back(yes); }
    bool ask(const QString& title, const QString& question, const QString& yes,
             const QString& no) override {
        Shown box{QStringLiteral("question"), title, question, {}};
        box.answers = {yes, no};
        record(std::move(box));
        if (question_answers.empty()) {
            return false;
        }
        const bool answer = question_answers.front();
        question_answers.pop_front();
        return answer;
    }

    // The next question of three answers is answered so; unanswered ones
    // get the last answer, as a box closed with Esc does. Recorded as a
    // "question" of three answers.
    void answer_one_of_three(OneOfThree answer) { one_of_three_answers.push_back(answer); }
    OneOfThree ask_one_of_three(const QString& title, const QString& question, const QString& first,
                                const QString& second, const QString& last) override {
        Shown box{QStringLiteral("question"), title, question, {}};
        box.answers = {first, second, last};
        record(std::move(box));
        if (one_of_three_answers.empty()) {
            return OneOfThree::Last;
        }
        const OneOfThree answer = one_of_three_answers.front();
        one_of_three_answers.pop_front();
        return answer;
    }

    // The next question about unsaved edits is answered so; unanswered ones
    // are cancelled, as a box closed with Esc is.
    void answer_unsaved(UnsavedEdits answer) { unsaved_answers.push_back(answer); }
    UnsavedEdits ask_about_unsaved(const QString& title, const QString& question) override {
        record({QStringLiteral("unsaved"), title, question, {}});
        if (unsaved_answers.empty()) {
            return UnsavedEdits::Cancel;
        }
        const UnsavedEdits answer = unsaved_answers.front();
        unsaved_answers.pop_front();
        return answer;
    }

    void record(Shown box) {
        box.busy_pointer = QGuiApplication::overrideCursor() != nullptr;
        shown.push_back(std::move(box));
    }

    std::deque<QString> open_answers;  // a null string stands for "cancelled"
    std::deque<bool> question_answers;
    std::deque<OneOfThree> one_of_three_answers;
    std::deque<UnsavedEdits> unsaved_answers;
    QList<Shown> shown;

    // The folder the last open-file dialog started in; empty when none was shown.
    QString last_open_folder() const {
        for (auto it = shown.crbegin(); it != shown.crend(); ++it) {
            if (it->kind == QLatin1String("open")) {
                return it->folder;
            }
        }
        return {};
    }
};
