#pragma once

// A whole MP3 as the editor's tests open it: a v2.3 tag of the fields they
// set, each one left empty missing, an optional cover, then audio. E.g.
// Song().title(u"Кино"_s).cover(png).bytes().

#include <QByteArray>
#include <QString>

#include "support/id3_builder.h"

namespace id3 {

class Song {
  public:
    // The form's fields, in UTF-16 as the editor writes them.
    Song& title(const QString& text) { return set(title_, text); }
    Song& artist(const QString& text) { return set(artist_, text); }
    Song& album(const QString& text) { return set(album_, text); }
    Song& year(const QString& text) { return set(year_, text); }
    Song& genre(const QString& text) { return set(genre_, text); }
    // Marked as Russian.
    Song& lyrics(const QString& text) { return set(lyrics_, text); }
    // In Latin-1.
    Song& track(const QString& text) { return set(track_, text); }
    // A front cover; null bytes leave it out.
    Song& cover(const QByteArray& picture, const QByteArray& mime = "image/png") {
        cover_ = picture;
        cover_mime_ = mime;
        return *this;
    }
    Song& padding(int bytes) {
        padding_ = bytes;
        return *this;
    }
    Song& audio_frames(int count) {
        audio_frames_ = count;
        return *this;
    }

    QByteArray bytes() const {
        QByteArray frames;
        const auto add_text = [&frames](const char* id, Encoding encoding, const QString& text) {
            if (!text.isEmpty()) {
                frames += frame(3, id, text_body(encoding, text));
            }
        };
        add_text("TIT2", Encoding::Utf16LeBom, title_);
        add_text("TPE1", Encoding::Utf16LeBom, artist_);
        add_text("TALB", Encoding::Utf16LeBom, album_);
        add_text("TYER", Encoding::Utf16LeBom, year_);
        add_text("TCON", Encoding::Utf16LeBom, genre_);
        if (!lyrics_.isEmpty()) {
            frames += frame(3, "USLT", uslt_body(Encoding::Utf16LeBom, "rus", QString(), lyrics_));
        }
        add_text("TRCK", Encoding::Latin1, track_);
        if (!cover_.isNull()) {
            frames +=
                frame(3, "APIC", apic_body(Encoding::Latin1, cover_mime_, 3, QString(), cover_));
        }
        return Tag(3).padding(padding_).build(frames) + mpeg_frames(audio_frames_);
    }

  private:
    Song& set(QString& field, const QString& text) {
        field = text;
        return *this;
    }

    QString title_, artist_, album_, year_, genre_, lyrics_, track_;
    QByteArray cover_;
    QByteArray cover_mime_;
    int padding_ = 256;
    int audio_frames_ = 6;
};

}  // namespace id3
