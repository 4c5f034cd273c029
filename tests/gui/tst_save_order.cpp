// The order of a save's writes and flushes, and of a restore's, as strace
// records the calls of the real save_once and open_once programs. A killed
// save cannot show a flush missing or out of place, since the page cache
// outlives the process; only a power cut would, and the order of calls is
// what decides what a power cut leaves.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <optional>

#include "support/id3_builder.h"
#include "support/strace_runs.h"
#include "support/test_files.h"

using namespace Qt::StringLiterals;

namespace {

// What a traced call does, as far as the order of a save goes.
enum class Does { Open, Write, Flush, Rename, Unlink };

const QHash<QString, Does> kTraced = {
    {u"openat"_s, Does::Open},
    {u"pwrite64"_s, Does::Write},
    {u"pwritev"_s, Does::Write},
    {u"pwritev2"_s, Does::Write},
    {u"write"_s, Does::Write},
    {u"writev"_s, Does::Write},
    {u"ftruncate"_s, Does::Write},
    {u"fallocate"_s, Does::Write},
    {u"fsync"_s, Does::Flush},
    {u"fdatasync"_s, Does::Flush},
    {u"rename"_s, Does::Rename},
    {u"renameat"_s, Does::Rename},
    {u"renameat2"_s, Does::Rename},
    {u"unlink"_s, Does::Unlink},
    {u"unlinkat"_s, Does::Unlink},
    // A copy made inside the system writes the file it copies to, and so
    // does a clone: copy_file_range(in, &offset, out, &offset, …) and
    // ioctl(out, FICLONE, in). sync_file_range only sets the disk writing
    // what is already written, and is no flush: it is not traced.
    {u"copy_file_range"_s, Does::Write},
    {u"ioctl"_s, Does::Write},
};

// Which argument of a writing call is the file it writes to.
qsizetype written_file_argument(const QString& call) {
    return call == u"copy_file_range" ? 2 : 0;
}

// One call from strace's log.
struct Event {
    QString call;
    Does does = Does::Open;
    // What it acts on: its file descriptor's file, or the paths it names,
    // made absolute.
    QStringList files;
    bool creates = false;  // opened with O_CREAT or O_TRUNC
    bool ok = false;       // returned no error
};

// Text that strace quoted, or a file descriptor's path it showed, back to
// the name it stands for: strace escapes with a backslash every byte that is
// not printable ASCII, in octal or as \n, \t and the like, and the quote,
// the backslash and, in a path, < and > too.
QString unescaped(QStringView text) {
    const auto octal = [](QChar c) { return c >= u'0' && c <= u'7'; };
    QByteArray bytes;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'\\' || i + 1 == text.size()) {
            bytes += char(text[i].unicode());
            continue;
        }
        ++i;
        if (octal(text[i])) {
            int value = 0;
            for (int digits = 0; digits < 3 && i < text.size() && octal(text[i]); ++digits, ++i) {
                value = value * 8 + text[i].digitValue();
            }
            --i;
            bytes += char(value);
        } else if (text[i] == u'x' && i + 2 < text.size()) {
            bytes += char(text.sliced(i + 1, 2).toInt(nullptr, 16));
            i += 2;
        } else {
            static const QHash<QChar, char> kLetters = {
                {u'n', '\n'}, {u't', '\t'}, {u'r', '\r'}, {u'v', '\v'}, {u'f', '\f'}};
            bytes += kLetters.value(text[i], char(text[i].unicode()));
        }
    }
    return QFile::decodeName(bytes);
}

// "name(arg, arg, …) = result" taken apart at the commas between the
// arguments, not those in quoted text, in a file descriptor's <path> or
// inside brackets.
struct Split {
    QString name;
    QStringList args;
    QString result;
};

std::optional<Split> split_call(const QString& text) {
    const qsizetype open = text.indexOf(u'(');
    if (open <= 0) {
        return std::nullopt;
    }
    Split split{text.first(open), {}, {}};
    QString arg;
    int depth = 0;
    bool quoted = false;
    bool in_path = false;
    for (qsizetype i = open + 1; i < text.size(); ++i) {
        const QChar c = text[i];
        if ((quoted || in_path) && c == u'\\' && i + 1 < text.size()) {
            arg += c;
            arg += text[++i];
            continue;
        }
        if (quoted) {
            quoted = c != u'"';
        } else if (in_path) {
            in_path = c != u'>';
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u'<' && !arg.isEmpty() && (arg.back().isLetterOrNumber())) {
            in_path = true;
        } else if (c == u'(' || c == u'[' || c == u'{') {
            ++depth;
        } else if ((c == u')' || c == u']' || c == u'}') && depth > 0) {
            --depth;
        } else if (c == u')') {
            split.args.append(arg.trimmed());
            const qsizetype equals = text.indexOf(u'=', i);
            if (equals < 0) {
                return std::nullopt;
            }
            split.result = text.sliced(equals + 1).trimmed();
            return split;
        } else if (c == u',' && depth == 0) {
            split.args.append(arg.trimmed());
            arg.clear();
            continue;
        }
        arg += c;
    }
    return std::nullopt;
}

// The file of an argument or result that strace showed as fd<path> (-y),
// or nothing.
QString fd_path(const QString& shown) {
    const qsizetype from = shown.indexOf(u'<');
    qsizetype to = shown.lastIndexOf(u'>');
    if (from < 0 || to < from) {
        return QString();
    }
    return unescaped(QStringView(shown).sliced(from + 1, to - from - 1));
}

// A call's event; none for a call that is not traced here.
std::optional<Event> event_of(const Split& split) {
    const auto does = kTraced.constFind(split.name);
    if (does == kTraced.cend()) {
        return std::nullopt;
    }
    Event event{split.name,
                *does,
                {},
                false,
                !split.result.startsWith(u'-') && !split.result.startsWith(u'?')};
    if (split.name == u"ioctl" &&
        (split.args.size() < 2 || !split.args[1].contains(u"FICLONE"_s))) {
        return std::nullopt;  // a terminal's or a device's, not a file's
    }
    if (event.does == Does::Write || event.does == Does::Flush) {
        const qsizetype written = written_file_argument(split.name);
        event.files.append(split.args.size() <= written ? QString() : fd_path(split.args[written]));
        return event;
    }
    // The paths it names, a relative one taken from the folder before it,
    // as the *at calls take it.
    QString folder;
    for (const QString& arg : split.args) {
        if (arg.startsWith(u'"')) {
            const QString path = unescaped(QStringView(arg).sliced(1, arg.lastIndexOf(u'"') - 1));
            event.files.append(QDir::cleanPath(QDir(folder).absoluteFilePath(path)));
        } else if (const QString shown = fd_path(arg); !shown.isEmpty()) {
            folder = shown;
        } else if (event.does == Does::Open) {
            event.creates =
                event.creates || arg.contains(u"O_CREAT"_s) || arg.contains(u"O_TRUNC"_s);
        }
    }
    // The file opened, as the system found it.
    if (event.does == Does::Open && event.ok && !fd_path(split.result).isEmpty()) {
        event.files = {fd_path(split.result)};
    }
    return event;
}

// The calls in a strace -f -y log, in the order they returned: a call that
// another thread's split across two lines counts where it ended.
QList<Event> events_in(const QByteArray& log) {
    static const QRegularExpression kPid(u"^\\d+\\s+"_s);
    static const QRegularExpression kResumed(u"^<\\.\\.\\. \\w+ resumed>"_s);
    const QString kUnfinished = u" <unfinished ...>"_s;
    QList<Event> events;
    QHash<QString, QString> unfinished;  // by thread
    for (const QByteArray& bytes : log.split('\n')) {
        QString line = QString::fromLatin1(bytes);
        const QRegularExpressionMatch pid = kPid.match(line);
        const QString thread = pid.hasMatch() ? pid.captured().trimmed() : QString();
        line.remove(0, pid.capturedLength());
        if (line.endsWith(kUnfinished)) {
            unfinished[thread] = line.chopped(kUnfinished.size());
            continue;
        }
        if (const QRegularExpressionMatch resumed = kResumed.match(line); resumed.hasMatch()) {
            line = unfinished.take(thread) + line.sliced(resumed.capturedLength());
        }
        if (const std::optional<Split> split = split_call(line)) {
            if (const std::optional<Event> event = event_of(*split)) {
                events.append(*event);
            }
        }
    }
    return events;
}

// The files of one save, in a folder of their own.
enum class Role { Mp3, Copy, Mark, Backup, Folder };

struct Files {
    QString folder;

    QString path(Role role) const {
        const QString mp3 = folder + u"/песня.mp3"_s;
        switch (role) {
            case Role::Mp3:
                return mp3;
            case Role::Copy:
                return mp3 + u".backup.partial"_s;
            case Role::Mark:
                return mp3 + u".backup.saving"_s;
            case Role::Backup:
                return mp3 + u".backup"_s;
            case Role::Folder:
                return folder;
        }
        return QString();
    }
};

QString name_of(Role role) {
    switch (role) {
        case Role::Mp3:
            return u"the MP3"_s;
        case Role::Copy:
            return u"the backup's copy"_s;
        case Role::Mark:
            return u"the mark"_s;
        case Role::Backup:
            return u"the backup"_s;
        case Role::Folder:
            return u"the folder"_s;
    }
    return QString();
}

// A moment of a save: the first or last call that does one thing to one file.
enum class Which { First, Last };
enum class What {
    Write,    // its bytes or size
    Flush,    // fsync or fdatasync of it
    Change,   // any of: made, written, renamed, removed
    MovedTo,  // the backup's copy renamed to it
    Removal,  // unlinked
};

struct Moment {
    Which which;
    What what;
    Role role;
};

// "write of the MP3"
QString describe(What what, Role role) {
    const auto doing = [what] {
        switch (what) {
            case What::Write:
                return u"write of"_s;
            case What::Flush:
                return u"flush of"_s;
            case What::Change:
                return u"change to"_s;
            case What::MovedTo:
                return u"move of the copy to"_s;
            case What::Removal:
                return u"removal of"_s;
        }
        return QString();
    };
    return doing() + u' ' + name_of(role);
}

// "the first write of the MP3"
QString describe(const Moment& moment) {
    return (moment.which == Which::First ? u"the first "_s : u"the last "_s) +
           describe(moment.what, moment.role);
}

// Whether `event` does `what` to the file of `role`; a call that failed did nothing.
bool is(const Event& event, What what, Role role, const Files& files) {
    const QString path = files.path(role);
    const bool on_it = !event.files.isEmpty() && event.files[0] == path;
    if (!event.ok) {
        return false;
    }
    switch (what) {
        case What::Write:
            return event.does == Does::Write && on_it;
        case What::Flush:
            return event.does == Does::Flush && on_it;
        case What::Change:
            return (event.does == Does::Open && event.creates && on_it) ||
                   is(event, What::Write, role, files) || is(event, What::Removal, role, files) ||
                   (event.does == Does::Rename && event.files.contains(path));
        case What::MovedTo:
            return event.does == Does::Rename &&
                   event.files == QStringList{files.path(Role::Copy), path};
        case What::Removal:
            return event.does == Does::Unlink && on_it;
    }
    return false;
}

// Where `moment` falls among `events`, or -1 when it never comes.
qsizetype find(const QList<Event>& events, const Moment& moment, const Files& files) {
    qsizetype found = -1;
    for (qsizetype i = 0; i < events.size(); ++i) {
        if (is(events[i], moment.what, moment.role, files)) {
            found = i;
            if (moment.which == Which::First) {
                break;
            }
        }
    }
    return found;
}

// "This before that".
struct Rule {
    Moment before;
    Moment after;
};

using enum Which;
using enum What;
using enum Role;

// The file, flushed whole before its mark goes, and the mark's removal
// flushed: a save's last steps, and a restore's.
const QList<Rule> kFileThenMark = {
    {{Last, Write, Mp3}, {Last, Flush, Mp3}},
    {{Last, Flush, Mp3}, {Last, Removal, Mark}},
    {{Last, Removal, Mark}, {Last, Flush, Folder}},
};

// Each step of a save flushed after its last write and before the next
// step's first change: the backup's copy, then the mark, then both names
// with one flush of the folder, then the file.
const QList<Rule> kSave =
    QList<Rule>{
        {{Last, Write, Copy}, {Last, Flush, Copy}},
        {{Last, Flush, Copy}, {First, Change, Mark}},
        {{Last, Write, Mark}, {Last, Flush, Mark}},
        {{Last, Flush, Mark}, {First, MovedTo, Backup}},
        {{First, MovedTo, Backup}, {First, Flush, Folder}},
        {{First, Flush, Folder}, {First, Change, Mp3}},
    } +
    kFileThenMark;

// Each rule of `rules` that `events` break, and how.
QStringList broken(const QList<Rule>& rules, const QList<Event>& events, const Files& files) {
    QStringList broken;
    for (const Rule& rule : rules) {
        const qsizetype before = find(events, rule.before, files);
        const qsizetype after = find(events, rule.after, files);
        const QString expected = describe(rule.before) + u" comes before "_s + describe(rule.after);
        if (before < 0 || after < 0) {
            const Moment& missing = before < 0 ? rule.before : rule.after;
            broken.append(expected + u": there is no "_s + describe(missing.what, missing.role) +
                          u" at all"_s);
        } else if (before > after) {
            broken.append(expected + u": call %1 comes after call %2"_s.arg(before).arg(after));
        }
    }
    return broken;
}

// The calls on the save's files, numbered as `broken` counts them, one a
// line, as a failure shows them.
QString listing(const QList<Event>& events, const Files& files) {
    QString text;
    for (qsizetype i = 0; i < events.size(); ++i) {
        QStringList named;
        for (const QString& file : events[i].files) {
            for (const Role role : {Mp3, Copy, Mark, Backup, Folder}) {
                if (file == files.path(role)) {
                    named.append(name_of(role));
                }
            }
        }
        if (named.size() == events[i].files.size() && !named.isEmpty()) {
            text += u"\n  %1 %2(%3)%4"_s.arg(i).arg(events[i].call, named.join(u", "_s),
                                                    events[i].ok ? QString() : u" failed"_s);
        }
    }
    return text;
}

// The calls a save or a restore makes to the disk, as strace is asked for them.
const QStringList kCalls = kTraced.keys();

}  // namespace

class TestSaveOrder : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString save_once_ = QStringLiteral(SAVE_ONCE_PATH);
    QString open_once_ = QStringLiteral(OPEN_ONCE_PATH);
    QString cover_;

    // A folder of its own for one save, by its real path: strace shows
    // file descriptors' files with every link resolved.
    Files files_in(const QString& name) {
        const QString folder = dir_.filePath(name);
        QDir(folder).removeRecursively();
        if (!QDir().mkpath(folder)) {
            qFatal("cannot make the folder %s", qPrintable(folder));
        }
        return Files{QFileInfo(folder).canonicalFilePath()};
    }

    // The calls of `program` on `files`, or none when strace could not run it
    // or it failed.
    std::optional<QList<Event>> traced(const QStringList& program, const Files& files,
                                       const QStringList& options = {}) {
        const strace_runs::Traced run =
            strace_runs::run_traced(program, kCalls, files.folder + u".log"_s, options);
        if (!run.ran || run.exit_code != 0) {
            qWarning("%s ended with status %d", qPrintable(program.join(u' ')), run.exit_code);
            return std::nullopt;
        }
        return events_in(run.log);
    }

  private slots:
    void initTestCase() {
        if (const QString why = strace_runs::why_not_traceable(); !why.isEmpty()) {
            QSKIP(qPrintable(why));
        }
        QVERIFY(dir_.isValid());
        QVERIFY(QFileInfo(save_once_).isExecutable());
        QVERIFY(QFileInfo(open_once_).isExecutable());
        cover_ = test_files::write_in(dir_, u"cover.png"_s,
                                      test_files::image_bytes(400, 400, "PNG", Qt::darkGreen));
    }

    // The reading of strace's log itself, on lines of the kinds it writes.
    void the_log_is_read_as_strace_writes_it_data() {
        QTest::addColumn<QByteArray>("log");
        QTest::addColumn<QString>("call");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<bool>("creates");
        QTest::addColumn<bool>("ok");
        QTest::newRow("a write to a file with a Cyrillic name")
            << QByteArray("4711  pwrite64(6</tmp/a/\\320\\277.mp3>, \"\"..., 536, 0) = 536\n")
            << u"pwrite64"_s << QStringList{u"/tmp/a/п.mp3"_s} << false << true;
        QTest::newRow("a file opened to be made, the path as the system found it")
            << QByteArray(
                   "openat(AT_FDCWD</tmp>, \"a/m\", O_WRONLY|O_CREAT|O_EXCL, 0600) = "
                   "5</tmp/b/m>\n")
            << u"openat"_s << QStringList{u"/tmp/b/m"_s} << true << true;
        QTest::newRow("a relative path, taken from the folder before it")
            << QByteArray("renameat2(AT_FDCWD</tmp/a>, \"x\", 3</tmp/b>, \"y\", 0) = 0\n")
            << u"renameat2"_s << QStringList{u"/tmp/a/x"_s, u"/tmp/b/y"_s} << false << true;
        QTest::newRow("a removal that found nothing")
            << QByteArray("unlink(\"/tmp/a/m\") = -1 ENOENT (No such file or directory)\n")
            << u"unlink"_s << QStringList{u"/tmp/a/m"_s} << false << false;
        QTest::newRow("a flush split by another thread's call")
            << QByteArray(
                   "12 fsync(5</tmp/a> <unfinished ...>\n"
                   "13 close(3</x>) = 0\n"
                   "12 <... fsync resumed>) = 0\n")
            << u"fsync"_s << QStringList{u"/tmp/a"_s} << false << true;
        QTest::newRow("a copy inside the system, by the file it writes")
            << QByteArray(
                   "copy_file_range(3</tmp/a.mp3>, [0], 4</tmp/a.mp3.backup.partial>, [0], "
                   "1048576, 0) = 1048576\n")
            << u"copy_file_range"_s << QStringList{u"/tmp/a.mp3.backup.partial"_s} << false << true;
        QTest::newRow("a clone, by the file it makes")
            << QByteArray("ioctl(4</tmp/b/copy>, BTRFS_IOC_CLONE or FICLONE, 3) = 0\n")
            << u"ioctl"_s << QStringList{u"/tmp/b/copy"_s} << false << true;
        QTest::newRow("a removed file, and a comma and brackets in a name")
            << QByteArray("fsync(3</tmp/a\\76b, (c)>(deleted)) = 0\n") << u"fsync"_s
            << QStringList{u"/tmp/a>b, (c)"_s} << false << true;
    }

    void the_log_is_read_as_strace_writes_it() {
        QFETCH(QByteArray, log);
        QFETCH(QString, call);
        QFETCH(QStringList, files);
        QFETCH(bool, creates);
        QFETCH(bool, ok);
        const QList<Event> events = events_in(log);
        QCOMPARE(events.size(), 1);
        QCOMPARE(events[0].call, call);
        QCOMPARE(events[0].files, files);
        QCOMPARE(events[0].creates, creates);
        QCOMPARE(events[0].ok, ok);
    }

    void a_save_flushes_each_step_before_the_next_data() {
        QTest::addColumn<QByteArray>("original");
        QTest::addColumn<QStringList>("options");  // save_once's
        // The size's change, so that each row takes the way of rewriting it names.
        QTest::addColumn<int>("growth");
        QTest::newRow("the tag fits in place")
            << strace_runs::original_song() << QStringList{} << 0;
        QTest::newRow("the tag grows")
            << strace_runs::original_song() << QStringList{u"--cover"_s, cover_} << 1;
        QTest::newRow("the tag shrinks") << strace_runs::original_song(strace_runs::large_cover())
                                         << QStringList{u"--no-cover"_s} << -1;
        const QByteArray old_tag = id3::V1Tag{.title = "Old"}.bytes();
        QTest::newRow("the tag fits, the ID3v1 tag kept in step")
            << strace_runs::original_song() + old_tag << QStringList{} << 0;
        QTest::newRow("the tag grows, the ID3v1 tag kept in step")
            << strace_runs::original_song() + old_tag << QStringList{u"--cover"_s, cover_} << 1;
    }

    void a_save_flushes_each_step_before_the_next() {
        QFETCH(QByteArray, original);
        QFETCH(QStringList, options);
        QFETCH(int, growth);
        const Files files = files_in(u"save"_s);
        const QString mp3 = files.path(Mp3);
        test_files::write(mp3, original);

        const std::optional<QList<Event>> events =
            traced(QStringList{save_once_, mp3, u"Новое"_s} + options, files);
        QVERIFY2(events, "the save did not run to its end under strace");
        const qint64 saved_size = QFileInfo(mp3).size();
        QCOMPARE((saved_size > original.size()) - (saved_size < original.size()), growth);
        QCOMPARE(test_files::contents(files.path(Backup)), original);
        QVERIFY(!QFile::exists(files.path(Mark)));

        const QStringList broken_rules = broken(kSave, *events, files);
        QVERIFY2(broken_rules.isEmpty(),
                 qPrintable(broken_rules.join(u'\n') + u"\nThe save's calls:"_s +
                            listing(*events, files)));
    }

    // Where the system cannot copy the backup inside itself, from its first
    // slice or from a later one, the program copies the rest through its
    // own buffer, and the backup is as whole, as exactly summed and as
    // flushed in its place as any other.
    void a_backup_the_system_cannot_copy_is_copied_by_the_program_data() {
        QTest::addColumn<QString>("fault");      // strace's injection
        QTest::addColumn<bool>("inside_first");  // whether the system copied a slice first
        QTest::newRow("another file system, from the first slice")
            << u"inject=copy_file_range:error=EXDEV"_s << false;
        QTest::newRow("no such copy here, from the second slice")
            << u"inject=copy_file_range:error=EOPNOTSUPP:when=2+"_s << true;
        QTest::newRow("nothing copied early, from the third slice")
            << u"inject=copy_file_range:retval=0:when=3+"_s << true;
    }

    void a_backup_the_system_cannot_copy_is_copied_by_the_program() {
        QFETCH(QString, fault);
        QFETCH(bool, inside_first);
        const Files files = files_in(u"refused"_s);
        const QString mp3 = files.path(Mp3);
        // Some slices long, so that the copy can fail between them.
        const QByteArray original = strace_runs::original_song() + id3::mpeg_frames(12'000);
        test_files::write(mp3, original);

        const std::optional<QList<Event>> events =
            traced(QStringList{save_once_, mp3, u"Новое"_s, u"--cover"_s, cover_}, files,
                   {u"-e"_s, fault});
        QVERIFY2(events, "the save did not run to its end under strace");
        QCOMPARE(test_files::contents(files.path(Backup)), original);
        QVERIFY(test_files::contents(mp3) != original);
        QVERIFY(!QFile::exists(files.path(Mark)));
        const auto copied_by = [&](const QString& call) {
            return std::any_of(events->cbegin(), events->cend(), [&](const Event& event) {
                return event.call == call && is(event, Write, Copy, files);
            });
        };
        QVERIFY2(copied_by(u"pwrite64"_s), "the program copied nothing of the backup");
        QCOMPARE(copied_by(u"copy_file_range"_s), inside_first);

        const QStringList broken_rules = broken(kSave, *events, files);
        QVERIFY2(broken_rules.isEmpty(),
                 qPrintable(broken_rules.join(u'\n') + u"\nThe save's calls:"_s +
                            listing(*events, files)));
    }

    // Opening a file that a killed save left half written puts the backup
    // back, and only once that is on disk lets the mark go.
    void a_restore_flushes_the_file_before_the_mark_goes_data() {
        QTest::addColumn<QByteArray>("original");
        QTest::addColumn<QStringList>("options");  // of the save that was cut short
        QTest::newRow("torn by a growing save")
            << strace_runs::original_song() << QStringList{u"--cover"_s, cover_};
        QTest::newRow("torn by a shrinking save")
            << strace_runs::original_song(strace_runs::large_cover())
            << QStringList{u"--no-cover"_s};
    }

    void a_restore_flushes_the_file_before_the_mark_goes() {
        QFETCH(QByteArray, original);
        QFETCH(QStringList, options);
        const Files files = files_in(u"restore"_s);
        const QString mp3 = files.path(Mp3);
        QVERIFY2(
            strace_runs::tear(QStringList{save_once_, mp3, u"Новое"_s} + options, mp3, original),
            "no kill of the save left the file half written");
        QVERIFY(QFile::exists(files.path(Mark)));

        const std::optional<QList<Event>> events = traced({open_once_, mp3}, files);
        QVERIFY2(events, "the opening did not run to its end under strace");
        QCOMPARE(test_files::contents(mp3), original);
        QVERIFY(!QFile::exists(files.path(Mark)));

        const QStringList broken_rules = broken(kFileThenMark, *events, files);
        QVERIFY2(broken_rules.isEmpty(),
                 qPrintable(broken_rules.join(u'\n') + u"\nThe restore's calls:"_s +
                            listing(*events, files)));
    }

    // A save killed as it enters the file's flush has written everything,
    // maybe only into the system's cache. Opening finds the saved bytes and
    // must flush them before the mark that would put them right goes.
    void an_unflushed_save_is_flushed_before_its_mark_goes() {
        const Files files = files_in(u"unflushed"_s);
        const QString mp3 = files.path(Mp3);
        const QByteArray original = strace_runs::original_song();
        test_files::write(mp3, original);
        // The copy's, the mark's and the folder's flushes come first.
        const strace_runs::Run run = strace_runs::run_killed(
            {save_once_, mp3, u"Новое"_s, u"--cover"_s, cover_}, u"fsync"_s, 4);
        QVERIFY(run.killed);
        QVERIFY(QFile::exists(files.path(Mark)));
        const QByteArray saved = test_files::contents(mp3);
        QVERIFY(saved != original);

        const std::optional<QList<Event>> events = traced({open_once_, mp3}, files);
        QVERIFY2(events, "the opening did not run to its end under strace");
        QCOMPARE(test_files::contents(mp3), saved);
        QVERIFY(!QFile::exists(files.path(Mark)));
        const QList<Rule> flushed_first = {
            {{Last, Flush, Mp3}, {Last, Removal, Mark}},
            {{Last, Removal, Mark}, {Last, Flush, Folder}},
        };
        const QStringList broken_rules = broken(flushed_first, *events, files);
        QVERIFY2(broken_rules.isEmpty(),
                 qPrintable(broken_rules.join(u'\n') + u"\nThe opening's calls:"_s +
                            listing(*events, files)));
    }
};

QTEST_GUILESS_MAIN(TestSaveOrder)
#include "tst_save_order.moc"
