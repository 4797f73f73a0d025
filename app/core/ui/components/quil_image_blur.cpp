#include "quil_image_blur.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// One box pass along rows (horizontal) or columns, on premultiplied ARGB.
void boxPass(QImage& image, int radius, bool horizontal)
{
    if (radius < 1)
        return;
    const int w = image.width(), h = image.height();
    const int lines = horizontal ? h : w;
    const int length = horizontal ? w : h;
    std::vector<quint32> line(static_cast<size_t>(length));
    for (int l = 0; l < lines; ++l) {
        for (int i = 0; i < length; ++i)
            line[size_t(i)] = horizontal ? reinterpret_cast<const quint32*>(image.constScanLine(l))[i]
                                         : reinterpret_cast<const quint32*>(image.constScanLine(i))[l];
        int sum[4] = {0, 0, 0, 0};
        const auto channel = [](quint32 pixel, int c) { return int((pixel >> (8 * c)) & 0xFF); };
        const auto at = [&](int i) { return line[size_t(std::clamp(i, 0, length - 1))]; };
        for (int i = -radius; i <= radius; ++i)
            for (int c = 0; c < 4; ++c)
                sum[c] += channel(at(i), c);
        const int window = 2 * radius + 1;
        for (int i = 0; i < length; ++i) {
            quint32 out = 0;
            for (int c = 0; c < 4; ++c)
                out |= quint32(sum[c] / window) << (8 * c);
            if (horizontal)
                reinterpret_cast<quint32*>(image.scanLine(l))[i] = out;
            else
                reinterpret_cast<quint32*>(image.scanLine(i))[l] = out;
            for (int c = 0; c < 4; ++c)
                sum[c] += channel(at(i + radius + 1), c) - channel(at(i - radius), c);
        }
    }
}

} // namespace

QImage blurredCopy(const QImage& image, int downscale, qreal sigma)
{
    if (image.isNull())
        return image;
    const QSize small(std::max(1, image.width() / std::max(1, downscale)),
                      std::max(1, image.height() / std::max(1, downscale)));
    QImage result = image.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Three boxes of width w have the variance (w^2 - 1) / 4: w = sqrt(4 sigma^2 + 1).
    const int radius = std::max(0, int(std::lround((std::sqrt(4 * sigma * sigma + 1) - 1) / 2)));
    for (int pass = 0; pass < 3; ++pass) {
        boxPass(result, radius, true);
        boxPass(result, radius, false);
    }
    return result;
}
