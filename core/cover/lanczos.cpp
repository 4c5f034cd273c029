#include "core/cover/lanczos.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <numbers>
#include <system_error>
#include <thread>
#include <vector>

namespace {

constexpr int kLobes = 3;

// Below this many filter taps a picture is shrunk on the calling thread alone (a 360 x 360
// picture takes about a million); above it, one thread for each this many, up to kMaxThreads.
constexpr qint64 kTapsPerThread = 4'000'000;
constexpr int kMaxThreads = 8;

// One premultiplied pixel as four floats in a vector register (a GCC and Clang extension),
// its channels in the order of a QRgb's bytes in memory on this little-endian machine.
using Float4 = float __attribute__((vector_size(16)));
using Bytes4 = quint8 __attribute__((vector_size(4)));
static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "channels are read as a QRgb's bytes in memory");
constexpr int kBlue = 0;
constexpr int kGreen = 1;
constexpr int kRed = 2;
constexpr int kAlpha = 3;

double lanczos(double x) {
    if (x == 0.0) {
        return 1.0;
    }
    if (x <= -kLobes || x >= kLobes) {
        return 0.0;
    }
    const double px = std::numbers::pi * x;
    return kLobes * std::sin(px) * std::sin(px / kLobes) / (px * px);
}

// What one output row or column reads: for output i, source pixels first[i] .. first[i] +
// count[i] - 1 with weights[i * stride ..], normalised so a flat area stays flat.
struct Taps {
    std::vector<int> first;
    std::vector<int> count;
    std::vector<float> weights;
    int stride = 0;
};

Taps lanczos_taps(int source, int target) {
    const double scale = double(source) / target;
    // Stretching the kernel by the shrink factor makes every source pixel count; an unstretched
    // kernel would only sample the source and alias fine detail.
    const double filter_scale = std::max(scale, 1.0);
    const double support = kLobes * filter_scale;

    Taps taps;
    taps.stride = int(std::ceil(2 * support)) + 2;
    taps.first.resize(target);
    taps.count.resize(target);
    taps.weights.assign(std::size_t(target) * taps.stride, 0.0f);
    std::vector<double> raw(taps.stride);
    for (int i = 0; i < target; ++i) {
        const double centre = (i + 0.5) * scale;
        const int lo = std::max(0, int(std::floor(centre - support)));
        const int hi = std::min(source, int(std::ceil(centre + support)));
        double sum = 0.0;
        for (int j = lo; j < hi; ++j) {
            raw[j - lo] = lanczos((j + 0.5 - centre) / filter_scale);
            sum += raw[j - lo];
        }
        taps.first[i] = lo;
        taps.count[i] = hi - lo;
        float* weights = &taps.weights[std::size_t(i) * taps.stride];
        for (int k = 0; k < hi - lo; ++k) {
            weights[k] = float(sum != 0.0 ? raw[k] / sum : 0.0);
        }
    }
    return taps;
}

// The negative lobes overshoot at sharp edges; a premultiplied colour also must not exceed
// its alpha.
uchar to_channel(float value, int limit) {
    // Rounded by adding a half and truncating: the same as lround for every value that is not
    // clamped to 0, and a fraction of the cost of a libm call per channel.
    return uchar(std::clamp(int(value + 0.5f), 0, limit));
}

// One source row through the horizontal pass: `columns`-many premultiplied pixels in `out`, from
// the row's pixels as premultiplied ARGB32 (or RGB32, the same once its alpha is opaque).
// Each pixel is held as four floats so that one vector operation does the four channels, and
// four outputs are summed side by side so that their additions need not wait on each other.
// Every sum still adds the same products in the same order, so the result is exactly that of a
// plain loop per channel. `line_values` is scratch room for the source row.
void horizontal_row(const QRgb* line, const Taps& columns, std::vector<Float4>& line_values,
                    Float4* out) {
    const int width = int(columns.first.size());
    for (std::size_t x = 0; x < line_values.size(); ++x) {
        Bytes4 bytes;
        std::memcpy(&bytes, line + x, sizeof bytes);
        line_values[x] = __builtin_convertvector(bytes, Float4);
    }
    int x = 0;
    for (; x + 4 <= width; x += 4) {
        const Float4* p0 = &line_values[std::size_t(columns.first[x])];
        const Float4* p1 = &line_values[std::size_t(columns.first[x + 1])];
        const Float4* p2 = &line_values[std::size_t(columns.first[x + 2])];
        const Float4* p3 = &line_values[std::size_t(columns.first[x + 3])];
        const float* w0 = &columns.weights[std::size_t(x) * columns.stride];
        const float* w1 = w0 + columns.stride;
        const float* w2 = w1 + columns.stride;
        const float* w3 = w2 + columns.stride;
        const int c0 = columns.count[x];
        const int c1 = columns.count[x + 1];
        const int c2 = columns.count[x + 2];
        const int c3 = columns.count[x + 3];
        const int common = std::min(std::min(c0, c1), std::min(c2, c3));
        Float4 s0{}, s1{}, s2{}, s3{};
        int k = 0;
        for (; k < common; ++k) {
            s0 += w0[k] * p0[k];
            s1 += w1[k] * p1[k];
            s2 += w2[k] * p2[k];
            s3 += w3[k] * p3[k];
        }
        for (int j = k; j < c0; ++j) {
            s0 += w0[j] * p0[j];
        }
        for (int j = k; j < c1; ++j) {
            s1 += w1[j] * p1[j];
        }
        for (int j = k; j < c2; ++j) {
            s2 += w2[j] * p2[j];
        }
        for (int j = k; j < c3; ++j) {
            s3 += w3[j] * p3[j];
        }
        out[x] = s0;
        out[x + 1] = s1;
        out[x + 2] = s2;
        out[x + 3] = s3;
    }
    for (; x < width; ++x) {
        const Float4* pixels = &line_values[std::size_t(columns.first[x])];
        const float* weight = &columns.weights[std::size_t(x) * columns.stride];
        Float4 sum{};
        for (int k = 0; k < columns.count[x]; ++k) {
            sum += weight[k] * pixels[k];
        }
        out[x] = sum;
    }
}

// A row of `image` as the filter reads it: RGB32 is ARGB32 with an opaque alpha, so it is read
// premultiplied as it is; any other format is converted a row at a time.
const QRgb* premultiplied_row(const QImage& image, int y, QImage& scratch) {
    return image.format() == QImage::Format_RGB32
               ? reinterpret_cast<const QRgb*>(image.constScanLine(y))
               : row_as(image, y, QImage::Format_ARGB32_Premultiplied, scratch);
}

// Both passes over the rows that some output rows read. The horizontally filtered source rows
// are kept only while an output row still reads them, in a ring of as many rows as one output
// row reads at most: a 2000 x 1500 picture never stands whole as floats, which would take four
// times its own size.
class RowPasses {
  public:
    RowPasses(const Taps& columns, const Taps& lines, int source_width)
        : columns_(columns),
          lines_(lines),
          width_(int(columns.first.size())),
          ring_rows_(std::max(1, lines.stride)),
          ring_(std::size_t(ring_rows_) * width_),
          line_values_(std::size_t(source_width)),
          sum_(std::size_t(width_)) {}

    // Source row `row`, its pixels as premultiplied_row gives them, filtered across.
    void across(int row, const QRgb* pixels) {
        horizontal_row(pixels, columns_, line_values_, ring_row(row));
    }

    // Output row `y` into `out`, once every source row it reads has been filtered across.
    void down(int y, QRgb* out) {
        // Adding whole rows, so the reads stay sequential.
        std::fill(sum_.begin(), sum_.end(), Float4{});
        const int lo = lines_.first[y];
        const float* weight = &lines_.weights[std::size_t(y) * lines_.stride];
        for (int k = 0; k < lines_.count[y]; ++k) {
            const Float4* row = ring_row(lo + k);
            for (int x = 0; x < width_; ++x) {
                sum_[std::size_t(x)] += weight[k] * row[x];
            }
        }
        for (int x = 0; x < width_; ++x) {
            const Float4 value = sum_[std::size_t(x)];
            const uchar a = to_channel(value[kAlpha], 255);
            out[x] = qRgba(to_channel(value[kRed], a), to_channel(value[kGreen], a),
                           to_channel(value[kBlue], a), a);
        }
    }

  private:
    Float4* ring_row(int row) { return &ring_[std::size_t(row % ring_rows_) * width_]; }

    const Taps& columns_;
    const Taps& lines_;
    int width_;
    int ring_rows_;
    std::vector<Float4> ring_;
    std::vector<Float4> line_values_;
    std::vector<Float4> sum_;
};

// Output rows first_row .. end_row - 1 of the result at `bits`. Rows at a band's edge are
// filtered by both bands that read them, each the same way, so the result does not depend on
// how the rows were shared.
void shrink_rows(const QImage& source, const Taps& columns, const Taps& lines, int first_row,
                 int end_row, uchar* bits, qsizetype bytes_per_line) {
    RowPasses passes(columns, lines, source.width());
    QImage scratch;
    int next_source_row = first_row < end_row ? lines.first[first_row] : 0;
    for (int y = first_row; y < end_row; ++y) {
        const int lo = lines.first[y];
        const int hi = lo + lines.count[y];
        for (int row = std::max(next_source_row, lo); row < hi; ++row) {
            passes.across(row, premultiplied_row(source, row, scratch));
        }
        next_source_row = std::max(next_source_row, hi);
        passes.down(y, reinterpret_cast<QRgb*>(bits + y * bytes_per_line));
    }
}

}  // namespace

const QRgb* row_as(const QImage& image, int y, QImage::Format format, QImage& scratch) {
    if (image.format() == format) {
        return reinterpret_cast<const QRgb*>(image.constScanLine(y));
    }
    QImage line(image.constScanLine(y), image.width(), 1, image.bytesPerLine(), image.format());
    if (image.colorCount() > 0) {
        line.setColorTable(image.colorTable());
    }
    scratch = line.convertToFormat(format);
    return reinterpret_cast<const QRgb*>(scratch.constBits());
}

QSize fitted_size(QSize size, QSize box) {
    if (size.isEmpty() || box.isEmpty()) {
        return {};
    }
    if (size.width() <= box.width() && size.height() <= box.height()) {
        return size;
    }
    const qint64 w = size.width();
    const qint64 h = size.height();
    // Rounded to nearest in integers, so 333 x 1000 in 180 gives 60 wide, not 59.
    if (w * box.height() >= h * box.width()) {
        const qint64 height = (2 * h * box.width() + w) / (2 * w);
        return {box.width(), int(std::max<qint64>(1, height))};
    }
    const qint64 width = (2 * w * box.height() + h) / (2 * h);
    return {int(std::max<qint64>(1, width)), box.height()};
}

QImage lanczos_fit(const QImage& image, QSize box) {
    return lanczos_resize(image, fitted_size(image.size(), box));
}

QImage lanczos_resize(const QImage& image, QSize target) {
    if (image.isNull() || target.isEmpty()) {
        return {};
    }
    // Read a row at a time in the filter's format (row_as), never converted whole.
    const QImage& source = image;
    const int height = target.height();
    const Taps columns = lanczos_taps(source.width(), target.width());
    const Taps lines = lanczos_taps(source.height(), height);
    QImage result(target, QImage::Format_ARGB32_Premultiplied);
    if (result.isNull()) {
        return {};
    }

    // A large picture's output rows are shared out among a few threads in bands; each row is
    // computed the same way wherever.
    const qint64 work = qint64(source.height()) * target.width() * columns.stride +
                        qint64(height) * target.width() * lines.stride;
    const int threads = int(std::clamp<qint64>(
        std::min<qint64>(work / kTapsPerThread, std::thread::hardware_concurrency()), 1,
        std::min(kMaxThreads, height)));
    // The threads write through the one pointer: scanLine() on a shared QImage is no place
    // for several threads at once.
    uchar* const bits = result.bits();
    const qsizetype bytes_per_line = result.bytesPerLine();
    std::vector<std::thread> helpers;
    int handed_out = 0;
    for (int i = 1; i < threads; ++i) {
        const int end_row = int(qint64(height) * i / threads);
        try {
            helpers.emplace_back(shrink_rows, std::cref(source), std::cref(columns),
                                 std::cref(lines), handed_out, end_row, bits, bytes_per_line);
        } catch (const std::system_error&) {
            break;  // no thread to be had: this one does the rest
        }
        handed_out = end_row;
    }
    shrink_rows(source, columns, lines, handed_out, height, bits, bytes_per_line);
    for (std::thread& helper : helpers) {
        helper.join();
    }
    return result;
}

struct LanczosRows::State {
    State(QSize source, QSize target)
        : columns(lanczos_taps(source.width(), target.width())),
          lines(lanczos_taps(source.height(), target.height())),
          source_width(source.width()),
          source_rows(source.height()),
          result(target, QImage::Format_ARGB32_Premultiplied),
          passes(columns, lines, source.width()) {
        // Rows below the last that an output row reads are decoded, not filtered.
        used_rows = target.isEmpty() ? 0 : lines.first.back() + lines.count.back();
    }

    ~State() { finish(); }

    // One row through both passes, on whichever thread filters.
    void take(const QImage& row) {
        if (next_row >= source_rows || result.isNull()) {
            return;
        }
        if (row.width() != source_width || row.height() < 1) {
            // Not a row of this picture: there is no result to be had.
            result = QImage();
            return;
        }
        if (next_row < used_rows) {
            passes.across(next_row, premultiplied_row(row, 0, scratch));
        }
        ++next_row;
        // An output row is made as soon as the last source row it reads is in.
        while (next_output < result.height() &&
               lines.first[next_output] + lines.count[next_output] <= next_row) {
            passes.down(next_output, reinterpret_cast<QRgb*>(result.scanLine(next_output)));
            ++next_output;
        }
    }

    // The filtering thread's loop: rows as they are queued, until there are no more.
    void filter_queued() {
        for (;;) {
            std::unique_lock lock(mutex);
            changed.wait(lock, [this] { return !queue.empty() || finished; });
            if (queue.empty()) {
                return;
            }
            const QImage row = std::move(queue.front());
            queue.pop_front();
            lock.unlock();
            changed.notify_all();
            take(row);
        }
    }

    void finish() {
        if (!filtering.joinable()) {
            return;
        }
        {
            const std::lock_guard lock(mutex);
            finished = true;
        }
        changed.notify_all();
        filtering.join();
    }

    Taps columns;
    Taps lines;
    int source_width;
    int source_rows;
    int used_rows = 0;
    QImage result;
    RowPasses passes;
    QImage scratch;
    int next_row = 0;     // of the source
    int next_output = 0;  // of the result

    // A large picture is filtered on a thread of its own while the decoder makes the next
    // rows: decoding a PNG is work for one thread alone, and the filter would otherwise wait
    // for it, or it for the filter. No more than kQueuedRows rows wait between the two.
    static constexpr std::size_t kQueuedRows = 32;
    std::thread filtering;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<QImage> queue;
    bool finished = false;
};

LanczosRows::LanczosRows(QSize source, QSize target)
    : state_(std::make_unique<State>(source, target)) {
    State& s = *state_;
    const qint64 work = qint64(source.height()) * target.width() * s.columns.stride +
                        qint64(target.height()) * target.width() * s.lines.stride;
    if (work >= kTapsPerThread && std::thread::hardware_concurrency() > 1 && !s.result.isNull()) {
        try {
            s.filtering = std::thread(&State::filter_queued, &s);
        } catch (const std::system_error&) {
            // No thread to be had: each row is filtered as it is added.
        }
    }
}

LanczosRows::~LanczosRows() = default;

void LanczosRows::add(const QImage& row) {
    State& s = *state_;
    if (!s.filtering.joinable()) {
        s.take(row);
        return;
    }
    // The caller's row is the decoder's, written again with the next one.
    QImage copy = row.copy();
    std::unique_lock lock(s.mutex);
    s.changed.wait(lock, [&s] { return s.queue.size() < State::kQueuedRows; });
    s.queue.push_back(std::move(copy));
    lock.unlock();
    s.changed.notify_all();
}

QImage LanczosRows::finish() {
    state_->finish();
    return state_->next_row == state_->source_rows ? state_->result : QImage();
}
