#include "core/cover/png_rows.h"

#include <QList>
#include <QPointF>

#include <png.h>

#include <csetjmp>
#include <cstring>

static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "libpng is asked for Qt's pixels in this order");

namespace {

// The file's bytes as libpng reads them, from memory.
struct Source {
    const uchar* data = nullptr;
    std::size_t size = 0;
    std::size_t pos = 0;
    bool ending = false;  // past the pixels, reading the chunks after them
};

void read_bytes(png_structp png, png_bytep out, std::size_t length) {
    auto* source = static_cast<Source*>(png_get_io_ptr(png));
    const std::size_t left = source->size - source->pos;
    if (source->ending && left < 4 && length == 4) {
        // As Qt's reader does: a file cut in the CRC of its IEND chunk is given that CRC.
        static constexpr uchar kIendCrc[4] = {0xAE, 0x42, 0x60, 0x82};
        std::memcpy(out, kIendCrc, sizeof kIendCrc);
        source->pos = source->size;
        return;
    }
    if (length > left) {
        png_error(png, "Read Error");
    }
    std::memcpy(out, source->data + source->pos, length);
    source->pos += length;
}

// An error ends the read at the last setjmp; libpng's own handler would first print it.
[[noreturn]] void stop(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

void ignore(png_structp, png_const_charp) {}

// libpng reports an error by a longjmp back to the last setjmp. Every call into it is made in
// a frame of its own that holds nothing to destroy, so that the jump passes over no C++ object.
template <typename Call>
bool guarded(png_structp png, const Call& call) {
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    call();
    return true;
}

// libpng's structures for one read, freed however the read ends.
struct Reading {
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_infop end = nullptr;

    Reading() {
        png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, stop, ignore);
        if (png != nullptr) {
            info = png_create_info_struct(png);
            end = png_create_info_struct(png);
        }
    }
    ~Reading() { png_destroy_read_struct(&png, &info, &end); }
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;
};

// What libpng is asked to do to each row, as Qt's reader asks it.
struct Transforms {
    bool invert_mono = false;
    bool packing = false;
    bool expand = false;
    bool gray_to_rgb = false;
    bool filler_8 = false;
    bool filler_16 = false;
    bool bgr = false;
    bool swap = false;
};

// The format Qt's reader decodes a PNG to, its colour table, and the transforms that make
// libpng's rows of it: the same choices, case for case.
struct Layout {
    QImage::Format format = QImage::Format_Invalid;
    QList<QRgb> colours;
    Transforms transforms;
    bool palette_indices = false;  // indices past the table are made 0, as Qt makes them
};

Layout layout_of(png_structp png, png_infop info) {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int depth = 0;
    int colour_type = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colour_type, nullptr, nullptr, nullptr);
    const bool has_trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    png_bytep trans_alpha = nullptr;
    int num_trans = 0;
    png_color_16p trans_colour = nullptr;
    png_get_tRNS(png, info, &trans_alpha, &num_trans, &trans_colour);
    png_colorp palette = nullptr;
    int num_palette = 0;
    const bool has_palette = png_get_PLTE(png, info, &palette, &num_palette) != 0;

    Layout layout;
    Transforms& t = layout.transforms;
    if (colour_type == PNG_COLOR_TYPE_GRAY) {
        const int channels = png_get_channels(png, info);
        if (depth == 1 && channels == 1) {
            t.invert_mono = true;
            layout.format = QImage::Format_Mono;
            layout.colours = {qRgb(255, 255, 255), qRgb(0, 0, 0)};
            if (has_trns && trans_colour != nullptr) {
                // White is first in the table, black second; the grey is 0 for black.
                if (trans_colour->gray == 0) {
                    layout.colours[1] = qRgba(0, 0, 0, 0);
                } else if (trans_colour->gray == 1) {
                    layout.colours[0] = qRgba(255, 255, 255, 0);
                }
            }
        } else if (depth == 16 && channels == 1 && !has_trns) {
            t.swap = true;
            layout.format = QImage::Format_Grayscale16;
        } else if (depth == 16) {
            t.filler_16 = !has_trns;
            t.expand = has_trns;
            t.gray_to_rgb = true;
            t.swap = true;
            layout.format = has_trns ? QImage::Format_RGBA64 : QImage::Format_RGBX64;
        } else if (depth == 8 && !has_trns) {
            t.expand = true;
            layout.format = QImage::Format_Grayscale8;
        } else {
            t.packing = depth < 8;
            const int count = depth < 8 ? 1 << depth : 256;
            layout.format = QImage::Format_Indexed8;
            for (int i = 0; i < count; ++i) {
                const int level = i * 255 / (count - 1);
                layout.colours.append(qRgba(level, level, level, 0xFF));
            }
            if (has_trns && trans_colour != nullptr && trans_colour->gray < count) {
                layout.colours[trans_colour->gray] = 0;
            }
        }
    } else if (colour_type == PNG_COLOR_TYPE_PALETTE && has_palette && num_palette <= 256) {
        t.packing = depth != 1;
        t.bgr = true;
        layout.format = depth == 1 ? QImage::Format_Mono : QImage::Format_Indexed8;
        const int count = depth == 1 ? 2 : num_palette;
        layout.colours.fill(0, count);
        const int transparent = trans_alpha != nullptr ? num_trans : 0;
        for (int i = 0; i < num_palette && i < count; ++i) {
            layout.colours[i] = qRgba(palette[i].red, palette[i].green, palette[i].blue,
                                      i < transparent ? trans_alpha[i] : 0xFF);
        }
        layout.palette_indices = layout.format == QImage::Format_Indexed8;
    } else if (depth == 16) {
        const bool alpha = (colour_type & PNG_COLOR_MASK_ALPHA) != 0;
        t.filler_16 = !alpha && !has_trns;
        t.gray_to_rgb = (colour_type & PNG_COLOR_MASK_COLOR) == 0;
        t.swap = true;
        layout.format = t.filler_16 ? QImage::Format_RGBX64 : QImage::Format_RGBA64;
    } else {
        t.expand = true;
        t.gray_to_rgb = colour_type == PNG_COLOR_TYPE_GRAY_ALPHA;
        t.filler_8 = (colour_type & PNG_COLOR_MASK_ALPHA) == 0 && !has_trns;
        t.bgr = true;
        layout.format = t.filler_8 ? QImage::Format_RGB32 : QImage::Format_ARGB32;
    }
    return layout;
}

void apply(png_structp png, const Transforms& t) {
    if (t.invert_mono) {
        png_set_invert_mono(png);
    }
    if (t.packing) {
        png_set_packing(png);
    }
    if (t.expand) {
        png_set_expand(png);
    }
    if (t.gray_to_rgb) {
        png_set_gray_to_rgb(png);
    }
    if (t.filler_8) {
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    }
    if (t.filler_16) {
        png_set_filler(png, 0xFFFF, PNG_FILLER_AFTER);
    }
    if (t.bgr) {
        png_set_bgr(png);
    }
    if (t.swap) {
        png_set_swap(png);
    }
}

// The bytes a row of `width` pixels of `format` takes, as libpng writes it.
qsizetype row_bytes(QImage::Format format, qsizetype width) {
    return format == QImage::Format_Mono ? (width + 7) / 8
                                         : width * QImage::toPixelFormat(format).bitsPerPixel() / 8;
}

// The colour space Qt's reader gives a PNG: an ICC profile's above an sRGB chunk's above
// that of a gamma and the primaries, each only when it makes a valid space.
QColorSpace colour_space_of(png_structp png, png_infop info) {
    QColorSpace space;
    if (png_get_valid(png, info, PNG_INFO_iCCP)) {
        png_charp name = nullptr;
        int compression = 0;
        png_bytep profile = nullptr;
        png_uint_32 length = 0;
        png_get_iCCP(png, info, &name, &compression, &profile, &length);
        space = QColorSpace::fromIccProfile(
            QByteArray(reinterpret_cast<const char*>(profile), qsizetype(length)));
        if (space.isValid()) {
            return space;
        }
    }
    int intent = -1;
    if (png_get_sRGB(png, info, &intent) && intent >= 0 && intent <= 3) {
        return QColorSpace(QColorSpace::SRgb);
    }
    double file_gamma = 0.0;
    if (png_get_gAMA(png, info, &file_gamma) && float(file_gamma) > 0.0f) {
        const float gamma = 1.0f / float(file_gamma);
        double white_x = 0, white_y = 0, red_x = 0, red_y = 0;
        double green_x = 0, green_y = 0, blue_x = 0, blue_y = 0;
        if (png_get_cHRM(png, info, &white_x, &white_y, &red_x, &red_y, &green_x, &green_y, &blue_x,
                         &blue_y)) {
            const QColorSpace primaries(QPointF(white_x, white_y), QPointF(red_x, red_y),
                                        QPointF(green_x, green_y), QPointF(blue_x, blue_y),
                                        QColorSpace::TransferFunction::Gamma, gamma);
            if (primaries.isValid()) {
                return primaries;
            }
        }
        return QColorSpace(QColorSpace::Primaries::SRgb, QColorSpace::TransferFunction::Gamma,
                           gamma);
    }
    return space;
}

}  // namespace

PngRows read_png_rows(const QByteArray& bytes, const std::function<void(const QImage& row)>& row,
                      QColorSpace& space) {
    Reading reading;
    if (reading.png == nullptr || reading.info == nullptr || reading.end == nullptr) {
        return PngRows::Damaged;
    }
    png_structp png = reading.png;
    png_infop info = reading.info;
    Source source;
    source.data = reinterpret_cast<const uchar*>(bytes.constData());
    source.size = std::size_t(bytes.size());
    const bool header_read = guarded(png, [&] {
#if defined(PNG_SET_OPTION_SUPPORTED) && defined(PNG_MAXIMUM_INFLATE_WINDOW)
        // As Qt's reader: a little more memory for the files whose deflate stream points
        // further back than its header says.
        png_set_option(png, PNG_MAXIMUM_INFLATE_WINDOW, PNG_OPTION_ON);
#endif
        png_set_read_fn(png, &source, read_bytes);
        png_read_info(png, info);
    });
    if (!header_read) {
        return PngRows::Damaged;
    }
    if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) {
        return PngRows::Whole;
    }
    const Layout layout = layout_of(png, info);
    if (!guarded(png, [&] {
            apply(png, layout.transforms);
            png_read_update_info(png, info);
        })) {
        return PngRows::Damaged;
    }
    const int width = int(png_get_image_width(png, info));
    const int height = int(png_get_image_height(png, info));
    QImage line(width, 1, layout.format);
    if (line.isNull() ||
        qsizetype(png_get_rowbytes(png, info)) != row_bytes(layout.format, width)) {
        return PngRows::Whole;
    }
    line.setColorTable(layout.colours);
    space = colour_space_of(png, info);
    const int colours = int(layout.colours.size());
    for (int y = 0; y < height; ++y) {
        uchar* const pixels = line.bits();
        if (!guarded(png, [&] { png_read_row(png, pixels, nullptr); })) {
            return PngRows::Damaged;
        }
        if (layout.palette_indices) {
            for (int x = 0; x < width; ++x) {
                if (pixels[x] >= colours) {
                    pixels[x] = 0;
                }
            }
        }
        row(line);
    }
    source.ending = true;
    if (!guarded(png, [&] { png_read_end(png, reading.end); })) {
        return PngRows::Damaged;
    }
    return PngRows::Read;
}
