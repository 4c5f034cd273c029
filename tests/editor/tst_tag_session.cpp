// The tag session without a window: which song the form holds, what a save
// refuses and returns, and what counts as an edit.
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "core/id3/tag_reader.h"
#include "support/song.h"
#include "support/test_files.h"
#include "tags/tag_session.h"

using namespace Qt::StringLiterals;

namespace {

// The form as the session showed it, with one text changed.
ShownForm with(ShownForm form, Field field, const QString& text) {
    form.texts[field] = text;
    return form;
}

TagData typed(const FieldTexts& texts, std::optional<QByteArray> picture = std::nullopt) {
    TagData form;
    form.texts = texts;
    form.picture = std::move(picture);
    return form;
}

}  // namespace

class TestTagSession : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

    QString song(const QString& name, const QString& title) {
        return test_files::write_in(dir_, name, id3::Song().title(title).artist(u"Кино"_s).bytes());
    }

    // A song titled "Звезда", chosen in `session` and opened: the texts it shows.
    FieldTexts opened(TagSession& session, const QString& name) {
        session.choose(song(name, u"Звезда"_s));
        const TagOpening opening = session.open({});
        if (!opening.tag) {
            qFatal("the test song %s does not open", qPrintable(name));
        }
        return opening.tag->texts;
    }

  private slots:
    void which_song_the_form_holds() {
        TagSession session;
        QCOMPARE(session.save_refused()->kind, SaveOutcome::Kind::NoFile);

        const QString first = song(u"first.mp3"_s, u"Звезда"_s);
        session.choose(first);
        // Chosen, not read: the form holds nothing of it.
        QVERIFY(!session.form_is_current());
        QCOMPARE(session.save_refused()->kind, SaveOutcome::Kind::NotLoaded);
        QCOMPARE(session.save_refused()->file, first);

        const TagOpening opened = session.open({});
        QVERIFY(opened.tag);
        QCOMPARE(opened.tag->texts[Field::Title], u"Звезда"_s);
        QVERIFY(session.form_is_current());
        QCOMPARE(session.loaded_file(), std::optional<QString>(first));
        QCOMPARE(session.shown_tag()->texts[Field::Title], u"Звезда"_s);
        QVERIFY(!session.save_refused());

        // A refresh that fails leaves the song's form its own.
        const QByteArray kept = test_files::contents(first);
        QVERIFY(QFile::resize(first, 0));
        QVERIFY(!session.open({}).tag);
        QVERIFY(session.form_is_current());
        QVERIFY(session.shown_tag());
        test_files::write(first, kept);

        // Another song that cannot be read: the form still shows the first
        // one's tags, which may not be saved into it.
        const QString broken = test_files::write_in(dir_, u"broken.mp3"_s, "not a song");
        session.choose(broken);
        QVERIFY(!session.open({}).tag);
        QVERIFY(!session.form_is_current());
        QVERIFY(!session.shown_tag());
        QCOMPARE(session.save_refused()->kind, SaveOutcome::Kind::NotLoaded);
        const SaveOutcome refused = session.save(typed(FieldTexts{}), {});
        QCOMPARE(refused.kind, SaveOutcome::Kind::NotLoaded);
        QCOMPARE(test_files::contents(broken), QByteArray("not a song"));

        session.clear();
        QVERIFY(!session.current_file());
        QVERIFY(!session.loaded_file());
        QCOMPARE(session.save_refused()->kind, SaveOutcome::Kind::NoFile);
    }

    void a_save_returns_its_outcome() {
        TagSession session;
        FieldTexts texts = opened(session, u"saved.mp3"_s);
        const QString path = *session.current_file();
        texts[Field::Title] = u"  Звезда по имени Солнце "_s;
        const SaveOutcome saved = session.save(typed(texts), {});
        QCOMPARE(saved.kind, SaveOutcome::Kind::Saved);
        QCOMPARE(saved.file, path);
        QVERIFY(!saved.failure);
        // Written trimmed; the session now stands for what it saved, as typed.
        const Result<TagData> read = read_tag_file(path);
        QVERIFY(read);
        QCOMPARE(read->texts[Field::Title], u"Звезда по имени Солнце"_s);
        QCOMPARE(session.shown_tag()->texts[Field::Title], texts[Field::Title]);
        QVERIFY(QFile::exists(path + u".backup"_s));

        // Stopped while the backup is made: the song is as it was.
        const QByteArray before = test_files::contents(path);
        const SaveOutcome cancelled =
            session.save(typed(texts), [](const SaveProgress&) { return false; });
        QCOMPARE(cancelled.kind, SaveOutcome::Kind::Cancelled);
        QCOMPARE(cancelled.failure->kind, FailureKind::Cancelled);
        QCOMPARE(test_files::contents(path), before);

        // Gone since it was opened: a failure naming why, not a success.
        QVERIFY(QFile::remove(path));
        const SaveOutcome failed = session.save(typed(texts), {});
        QCOMPARE(failed.kind, SaveOutcome::Kind::Failed);
        QVERIFY(failed.failure);
        QCOMPARE(failed.file, path);
    }

    void what_counts_as_an_edit() {
        TagSession session;
        const ShownForm shown{opened(session, u"edited.mp3"_s), QByteArray("cover")};
        // Until the form has shown the tag there is nothing to compare with.
        QVERIFY(!session.has_unsaved_edits(with(shown, Field::Title, u"Другая"_s)));
        session.remember_shown(shown);

        struct Case {
            const char* name;
            ShownForm now;
            bool edited;
        };
        const Case cases[] = {
            {"as shown", shown, false},
            {"spaces around it", with(shown, Field::Title, u" Звезда  "_s), false},
            {"a NUL in it", with(shown, Field::Title, u"Зве\0зда"_s), false},
            {"a letter changed", with(shown, Field::Title, u"Звёзда"_s), true},
            {"lyrics typed", with(shown, Field::Lyrics, u"Белый снег"_s), true},
            {"cover removed", {shown.texts, std::nullopt}, true},
            {"another cover", {shown.texts, QByteArray("other")}, true},
            {"same cover bytes, not shared", {shown.texts, QByteArray("cov") + "er"}, false},
        };
        for (const Case& c : cases) {
            QVERIFY2(session.has_unsaved_edits(c.now) == c.edited, c.name);
        }

        // The form holds another song's tags once an opening failed: no edit
        // of the chosen one to lose.
        session.choose(test_files::write_in(dir_, u"text.mp3"_s, "text"));
        QVERIFY(!session.open({}).tag);
        QVERIFY(!session.has_unsaved_edits(with(shown, Field::Title, u"Другая"_s)));
    }
};

QTEST_GUILESS_MAIN(TestTagSession)
#include "tst_tag_session.moc"
