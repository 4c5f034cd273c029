/*
 * Makes private folders of links with readable names for folders where a name holds raw bytes, and
 * maps paths picked there back. listable() builds a mirror and records which name each link stands
 * for; real() undoes the renaming from those records. listable() also calls real() itself, so that
 * a folder reached through an older mirror is mirrored from its true path. Mirrors are only added
 * until the destructor takes them down.
 */
#include "core/desktop/dialog_folders.h"

#include <QSet>
#include <QStringList>

#include "core/desktop/display_name.h"
#include "core/files/path_bytes.h"
#include "core/files/system_file.h"

namespace {

// `name` with " (n)" before its ending: "Кино (2).mp3".
QString numbered(const QString& name, int n) {
    const qsizetype dot = name.lastIndexOf(u'.');
    // A dot at the very start begins no ending: ".cover" becomes ".cover (2)".
    const qsizetype at = dot > 0 ? dot : name.size();
    return name.first(at) + QStringLiteral(" (%1)").arg(n) + name.mid(at);
}

QString last_name(const QString& path) {
    return path.mid(path.lastIndexOf(u'/') + 1);
}

}  // namespace

DialogFolders::~DialogFolders() {
    for (auto it = mirrors_.crbegin(); it != mirrors_.crend(); ++it) {
        // Each folder is emptied before it is removed: the links go first, then the mirror, then
        // its numbered holder.
        for (auto link = it->real.cbegin(); link != it->real.cend(); ++link) {
            system_file::remove(it->path + u'/' + link.key());
        }
        system_file::remove_folder(it->path);
        system_file::remove_folder(it->path.first(it->path.lastIndexOf(u'/')));
    }
    if (!private_folder_.isEmpty()) {
        system_file::remove_folder(private_folder_);
    }
}

QString DialogFolders::listable(const QString& folder) {
    // A mirror is given back as it is: real() below would turn it into the folder behind it, and a
    // second mirror would be made.
    for (const Mirror& mirror : mirrors_) {
        if (mirror.path == folder) {
            return folder;
        }
    }
    const QString real_folder = real(folder);
    const QStringList names = system_file::names_in(real_folder);
    bool odd = holds_raw_bytes(real_folder);
    for (const QString& name : names) {
        odd = odd || holds_raw_bytes(name);
    }
    if (!odd || real_folder.isEmpty()) {
        return folder;
    }
    if (private_folder_.isEmpty()) {
        private_folder_ = system_file::make_private_folder();
        if (private_folder_.isEmpty()) {
            return folder;
        }
    }
    // Each mirror in a folder of its own, so that it can carry the name
    // its folder reads as, which the dialog shows as where it is.
    const QString holder = private_folder_ + u'/' + QString::number(mirrors_.size() + 1);
    Mirror mirror{holder + u'/' + shown_name(real_folder), real_folder, {}};
    if (!system_file::make_folder(holder) || !system_file::make_folder(mirror.path)) {
        system_file::remove_folder(holder);
        return folder;
    }
    QSet<QString> taken;
    for (const QString& name : names) {
        const QString read = name_reading(name).text;
        QString link = read;
        // The number goes on `read`, not on the last try: three names that all read "a.mp3" become
        // "a.mp3", "a (2).mp3" and "a (3).mp3".
        for (int n = 2; taken.contains(link); ++n) {
            link = numbered(read, n);
        }
        if (system_file::make_link(real_folder + u'/' + name, mirror.path + u'/' + link)) {
            taken.insert(link);
            mirror.real.insert(link, name);
        }
    }
    QString path = mirror.path;
    mirrors_.push_back(std::move(mirror));
    return path;
}

QString DialogFolders::real(const QString& shown) const {
    // The newest first: a mirror's folder may lie behind an older one's link,
    // and each mirror's folder is the real one's path.
    for (auto it = mirrors_.crbegin(); it != mirrors_.crend(); ++it) {
        if (shown == it->path) {
            return it->folder;
        }
        if (!shown.startsWith(it->path + u'/')) {
            continue;
        }
        const QString rest = shown.mid(it->path.size() + 1);
        const qsizetype slash = rest.indexOf(u'/');
        const QString link = slash < 0 ? rest : rest.first(slash);
        const QString after = slash < 0 ? QString() : rest.mid(slash);
        // If link "x" stands for the name N, "x/b.mp3" gives the folder, then N, then "/b.mp3". A
        // name that is no recorded link is kept as it is.
        return it->folder + u'/' + it->real.value(link, link) + after;
    }
    return shown;
}
