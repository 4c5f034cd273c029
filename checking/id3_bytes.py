"""ID3v2 and ID3v1 tags and MPEG audio frames, built byte by byte.

The tests, the benchmarks and the fuzz seeds make their MP3 files with these,
so that each file states exactly what is in it and depends on no writer under
test. Frame ids, MIME types, image formats and languages are bytes; texts are
str, written in one of the encodings below. Nothing here checks what it is
given: a seed may want a size that lies or an id no reader knows.

Scripts find this file from their own location:

    sys.path.insert(0, os.path.join(ROOT, "checking"))
    import id3_bytes
"""

# The text encodings a frame's first byte names: ISO-8859-1, UTF-16 with a
# byte order mark, UTF-16BE without one (v2.4), UTF-8 (v2.4).
LATIN1, UTF16, UTF16BE, UTF8 = 0, 1, 2, 3

# MPEG-1 Layer III, 128 kbps, 44.1 kHz, no padding, no CRC: 417 bytes a frame.
MPEG_HEADER = b"\xff\xfb\x90\x64"
MPEG_FRAME_LENGTH = 417


def be(value, count):
    """`value` as `count` big-endian bytes: v2.2 and v2.3 frame sizes, flags."""
    return value.to_bytes(count, "big")


def syncsafe(value):
    """`value` as the 4 bytes of 7 bits each that tag sizes (and v2.4 frame
    sizes) are written in, most significant first. A value of 2**28 or more
    loses its high bits, as the format cannot hold it."""
    return bytes((value >> shift) & 0x7F for shift in (21, 14, 7, 0))


def encode(text, encoding, big_endian_bom=False):
    """`text` in `encoding`, with no terminator. UTF16 gets the little-endian
    byte order mark, or the big-endian one with `big_endian_bom`."""
    if encoding == LATIN1:
        return text.encode("latin-1")
    if encoding == UTF8:
        return text.encode("utf-8")
    if encoding == UTF16:
        return b"\xfe\xff" + text.encode("utf-16-be") if big_endian_bom else \
            b"\xff\xfe" + text.encode("utf-16-le")
    return text.encode("utf-16-be")


def terminator(encoding):
    """What ends a string in `encoding`: two NULs in UTF-16, one otherwise."""
    return b"\0\0" if encoding in (UTF16, UTF16BE) else b"\0"


def text_body(text, encoding=LATIN1, *more):
    """A text frame's body (T***, and TXXX with description and value): the
    encoding byte, then `text` and any `more` values, each after the first
    behind a terminator; no terminator at the end."""
    values = [text, *more]
    return bytes([encoding]) + terminator(encoding).join(encode(v, encoding) for v in values)


def uslt_body(lyrics, encoding=LATIN1, language=b"eng", description=""):
    """A USLT (v2.2: ULT) body: encoding, 3-byte language, terminated
    description, lyrics."""
    return bytes([encoding]) + language + encode(description, encoding) + \
        terminator(encoding) + encode(lyrics, encoding)


def apic_body(picture, mime=b"image/png", encoding=LATIN1, kind=3, description=""):
    """An APIC body (v2.3, v2.4): encoding, NUL-terminated Latin-1 MIME type,
    picture type (3: front cover), terminated description, the picture's bytes."""
    return bytes([encoding]) + mime + b"\0" + bytes([kind]) + \
        encode(description, encoding) + terminator(encoding) + picture


def pic_body(picture, image_format=b"PNG", encoding=LATIN1, kind=3, description=""):
    """A v2.2 PIC body: as APIC, but a 3-byte image format in place of the
    MIME type."""
    return bytes([encoding]) + image_format + bytes([kind]) + \
        encode(description, encoding) + terminator(encoding) + picture


def frame(major, frame_id, body, flags=0):
    """One frame of a tag of version 2.`major`: id and size then `body`.
    v2.2: 3-byte id, 3-byte size, no flags. v2.3: 4-byte size. v2.4 (and any
    later number): syncsafe size. v2.3 and on: then the 2 flag bytes."""
    size = len(body)
    if major == 2:
        return frame_id + be(size, 3) + body
    size_bytes = be(size, 4) if major == 3 else syncsafe(size)
    return frame_id + size_bytes + be(flags, 2) + body


def unsynchronise(data):
    """`data` with a NUL put after every FF that a NUL, a byte of E0 or more,
    or the end follows, so that no false MPEG sync is left in it."""
    out = bytearray()
    for i, byte in enumerate(data):
        out.append(byte)
        if byte == 0xFF and (i + 1 == len(data) or data[i + 1] == 0 or data[i + 1] >= 0xE0):
            out.append(0)
    return bytes(out)


def tag(major, frames, padding=64, flags=0, extended=b"", unsync=False, footer=False,
        revision=0, size=None):
    """A whole tag of version 2.`major`: the 10-byte header, then `extended`
    (its header flag set when given), `frames` and `padding` NULs.
    `unsync` unsynchronises all after the header and sets its flag; `footer`
    adds the v2.4 footer and sets its flag. `size`, 4 bytes, stands in the
    header in place of the true syncsafe size."""
    body = extended + frames + b"\0" * padding
    if extended:
        flags |= 0x40
    if unsync:
        body = unsynchronise(body)
        flags |= 0x80
    if footer:
        flags |= 0x10
    size_bytes = syncsafe(len(body)) if size is None else size
    out = b"ID3" + bytes([major, revision, flags]) + size_bytes + body
    if footer:
        out += b"3DI" + bytes([major, revision, flags]) + size_bytes
    return out


def mpeg_frames(count=3, header=MPEG_HEADER, length=MPEG_FRAME_LENGTH):
    """`count` MPEG audio frames of `length` bytes: `header`, then silence
    (NULs), which is enough for a reader to find and measure the audio."""
    return (header + b"\0" * (length - 4)) * count


def id3v1(title=b"", artist=b"", album=b"", year=b"", comment=b"", genre=255):
    """The 128 bytes of an ID3v1 tag at a file's end: "TAG", then each field
    (bytes in the tag's code page) cut to its room and padded with NULs."""
    def field(text, room):
        return text[:room].ljust(room, b"\0")
    return (b"TAG" + field(title, 30) + field(artist, 30) + field(album, 30) + field(year, 4) +
            field(comment, 30) + bytes([genre]))
