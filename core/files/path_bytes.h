#pragma once

// How the program holds a file's path. On Linux a name is bytes, and an
// archive made on Windows or DOS leaves names in Windows-1251 or CP866,
// which are not UTF-8: Qt decodes such bytes into U+FFFD and cannot give
// them back, so a song named so could be listed but never opened. The
// program's paths are QStrings in which every byte that is no part of
// valid UTF-8 stands as the lone surrogate U+DC80 + byte (the "surrogate
// escape" many runtimes use): every name the disk holds has exactly one
// such string, and path_bytes gives back its bytes exactly, for every
// system call. Only core/files turns a path into bytes, and only through
// path_bytes; no Qt file class is handed a path that may hold an escape.
// On Windows names are UTF-16 and reach the program whole: nothing is
// escaped there, and the system calls take the string itself.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <QUrl>

// The path a name's bytes stand for: UTF-8 decoded, each byte that is not
// part of a valid UTF-8 sequence (a lone continuation, a cut sequence, an
// overlong form, an encoded surrogate, a byte above F4) escaped on its own.
QString path_from_bytes(QByteArrayView bytes);

// The bytes `path` stands for: UTF-8, with each escape back as its byte.
// path_bytes(path_from_bytes(b)) == b for every b.
QByteArray path_bytes(QStringView path);

// Whether `path` holds an escaped byte: a name not in UTF-8.
bool holds_raw_bytes(QStringView path);

// A command-line argument as a path: its bytes escaped where they are no
// UTF-8; on Windows, where argv is in the ANSI code page, as the system
// decodes it.
QString path_from_argument(const char* argument);

// The local file a file:// URL names, its percent-encoded bytes taken as
// they are (QUrl::toLocalFile decodes them as UTF-8 and loses the rest);
// on Windows, and for a file on another machine, QUrl's own reading, with
// its drives and shares. Empty for other URLs.
QString local_path_of(const QUrl& url);
