// Three-pass box blur on premultiplied ARGB.
#include "ui/ImageBlur.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace pavlune {
namespace {

// One box pass along rows (horizontal) or columns of `src` into `dst`, `r` pixels each side, edges clamped.
void boxPass(const QImage& src, QImage& dst, int r, bool horizontal) {
    // Both images must have the same size, 32-bit format and row length, since the stride of `src`
    // is used to address `dst` as well. A running sum per channel makes the cost per pixel
    // independent of `r`.
    const int w = src.width();
    const int h = src.height();
    const uchar* from = src.constBits();
    uchar* to = dst.bits();
    const qsizetype rowBytes = src.bytesPerLine();
    const int lines = horizontal ? h : w;
    const int length = horizontal ? w : h;
    const int window = 2 * r + 1;
    std::vector<quint32> line(static_cast<std::size_t>(length));
    for (int l = 0; l < lines; ++l) {
        // Pixel i of line l, whichever way the lines run.
        auto pixel = [&](const uchar* bits, int i) -> const quint32* {
            return horizontal ? reinterpret_cast<const quint32*>(bits + l * rowBytes) + i
                              : reinterpret_cast<const quint32*>(bits + i * rowBytes) + l;
        };
        // The line is copied out first, so column passes also read their samples from contiguous
        // memory.
        for (int i = 0; i < length; ++i) line[static_cast<std::size_t>(i)] = *pixel(from, i);
        auto at = [&](int i) { return line[static_cast<std::size_t>(std::clamp(i, 0, length - 1))]; };
        quint32 sum[4] = {0, 0, 0, 0};
        // Fills the window centred on pixel 0. With r = 2 the clamping counts pixel 0 three times,
        // then pixels 1 and 2 once each.
        for (int i = -r; i <= r; ++i) {
            const quint32 p = at(i);
            for (int c = 0; c < 4; ++c) sum[c] += (p >> (8 * c)) & 0xff;
        }
        for (int i = 0; i < length; ++i) {
            quint32 out = 0;
            // Adding half the window rounds to nearest: a sum of 200 over 3 pixels gives 67, not
            // 66. A mean cannot exceed 255, so no channel spills into the next.
            for (int c = 0; c < 4; ++c) out |= ((sum[c] + window / 2) / window) << (8 * c);
            *const_cast<quint32*>(pixel(to, i)) = out;
            const quint32 add = at(i + r + 1);
            const quint32 drop = at(i - r);
            // Moves the window on to pixel i + 1. The unsigned difference may wrap below zero, but
            // the sum wraps back to its true value, which is never negative.
            for (int c = 0; c < 4; ++c) sum[c] += ((add >> (8 * c)) & 0xff) - ((drop >> (8 * c)) & 0xff);
        }
    }
}

}  // namespace

QImage ImageBlur::blurred(const QImage& image, double radius) {
    if (image.isNull()) return image;
    // An image already in this format shares its pixels with `a`; the first write into `a`
    // detaches it, so the caller's image stays unchanged.
    QImage a = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // A radius of 4 gives 2 pixels each side, a window of 5. The minimum of 1 means even a radius
    // of zero still blurs slightly.
    const int r = std::max(1, static_cast<int>(std::lround(radius * 0.5)));
    QImage b(a.size(), a.format());
    b.setDevicePixelRatio(a.devicePixelRatio());
    for (int pass = 0; pass < 3; ++pass) {
        // Rows go from `a` to `b` and columns from `b` back to `a`, so each round ends with its
        // result in `a` and needs no third buffer.
        boxPass(a, b, r, true);
        boxPass(b, a, r, false);
    }
    return a;
}

QImage ImageBlur::reduced(const QImage& image, int factor) {
    if (image.isNull() || factor <= 1) return image;
    const QImage source = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // The division rounds down: 100 pixels at factor 8 give 12 columns, and the last 4 pixels
    // enter no block. A width of 5 still gives one column, averaged over those 5.
    const int w = std::max(1, source.width() / factor);
    const int h = std::max(1, source.height() / factor);
    QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
    const uchar* bits = source.constBits();
    const qsizetype rowBytes = source.bytesPerLine();
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<quint32*>(out.scanLine(y));
        const int y0 = y * factor;
        const int y1 = std::min(source.height(), y0 + factor);
        for (int x = 0; x < w; ++x) {
            const int x0 = x * factor;
            const int x1 = std::min(source.width(), x0 + factor);
            // Two channels per 64-bit word, 32 bits apart: no overflow for any block size that fits an int.
            quint64 blueRed = 0;
            quint64 greenAlpha = 0;
            for (int sy = y0; sy < y1; ++sy) {
                const auto* line = reinterpret_cast<const quint32*>(bits + sy * rowBytes);
                for (int sx = x0; sx < x1; ++sx) {
                    const quint64 p = line[sx];
                    // Blue stays at bit 0 and red moves from bit 16 to 32; below, green moves from
                    // 8 to 0 and alpha from 24 to 32. `p` is 64 bits wide so that these shifts
                    // lose nothing.
                    blueRed += (p & 0xff) | ((p & 0xff0000) << 16);
                    greenAlpha += ((p >> 8) & 0xff) | ((p & 0xff000000) << 8);
                }
            }
            // Counts the pixels really summed, which is fewer than factor × factor where the block
            // was cut at the image's edge.
            const quint64 n = static_cast<quint64>((y1 - y0) * (x1 - x0));
            // Takes the low 32 bits as one channel's sum and rounds to nearest: 10 over 4 pixels
            // gives 3. The upper channel is shifted down before the call.
            const auto mean = [n](quint64 lane) { return static_cast<quint32>(((lane & 0xffffffff) + n / 2) / n); };
            row[x] = mean(blueRed) | (mean(blueRed >> 32) << 16) | (mean(greenAlpha) << 8) | (mean(greenAlpha >> 32) << 24);
        }
    }
    return out;
}

}  // namespace pavlune
