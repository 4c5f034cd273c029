#pragma once

// Qt's own file dialog lists a folder through Qt's file classes, which leave
// out every name that is no UTF-8 (core/files/path_bytes.h) and cannot list
// a folder whose own name is none: a song named in an old code page is not
// there to be chosen. Such a folder is shown to the dialog as a mirror: a
// private folder named as the folder reads, holding a link to each of its
// files and folders under the name it reads as (display_name.h), so that
// the dialog lists them readably; what it answers is mapped back to the
// names' own bytes. Folders Qt can list are the dialog's own as ever.

#include <QHash>
#include <QString>

#include <deque>

class DialogFolders {
  public:
    DialogFolders() = default;
    DialogFolders(const DialogFolders&) = delete;
    DialogFolders& operator=(const DialogFolders&) = delete;
    // The mirrors go with it.
    ~DialogFolders();

    // The folder to give the dialog for `folder`, a path as the program
    // holds it or one the dialog showed: `folder` itself when Qt can list
    // all of it, else a mirror of it.
    QString listable(const QString& folder);
    // `shown`, a path the dialog gave, as the program holds it: a path in a
    // mirror becomes the path of what its link stands for.
    QString real(const QString& shown) const;

  private:
    struct Mirror {
        QString path;                  // where the dialog lists it
        QString folder;                // the folder it mirrors
        QHash<QString, QString> real;  // each link's name: the name it stands for
    };
    QString private_folder_;
    std::deque<Mirror> mirrors_;
};
