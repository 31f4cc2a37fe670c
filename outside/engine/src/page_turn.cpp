#include "page_turn.h"

#include "recognizer.h"

#include <algorithm>
#include <cmath>

namespace PageTurn {

QImage turned(const QImage& grey, double degrees, QTransform* toFrame, bool keepThinStrokes)
{
    const int w = grey.width(), h = grey.height();
    QTransform turn;
    turn.rotate(degrees);
    // Quarter turns map the canvas exactly; other angles get the bounds.
    const double quarters = degrees / 90.0;
    const bool quarter = std::abs(quarters - std::round(quarters)) < 1e-9;
    int outW = w, outH = h;
    const QRectF bounds = turn.mapRect(QRectF(0, 0, w, h));
    if (quarter) {
        const int q = ((int(std::lround(quarters)) % 4) + 4) % 4;
        if (q % 2) {
            outW = h;
            outH = w;
        }
    } else {
        outW = int(std::ceil(bounds.width() - 1e-6));
        outH = int(std::ceil(bounds.height() - 1e-6));
    }
    // Image point p goes to turn(p - centre) + new centre.
    QTransform map = QTransform::fromTranslate(-w / 2.0, -h / 2.0) * turn * QTransform::fromTranslate(outW / 2.0, outH / 2.0);
    if (toFrame)
        *toFrame = map;
    const QTransform back = map.inverted();

    QImage out(outW, outH, QImage::Format_Grayscale8);
    out.fill(255);
    const uchar* src = grey.constBits();
    const qsizetype srcStride = grey.bytesPerLine();
    for (int y = 0; y < outH; ++y) {
        uchar* row = out.scanLine(y);
        // Source position of this row's pixel centres, stepped along x.
        const QPointF start = back.map(QPointF(0.5, y + 0.5));
        const QPointF next = back.map(QPointF(1.5, y + 0.5));
        const double dx = next.x() - start.x(), dy = next.y() - start.y();
        double sx = start.x() - 0.5, sy = start.y() - 0.5;
        for (int x = 0; x < outW; ++x, sx += dx, sy += dy) {
            const double fx = std::floor(sx + 1e-9), fy = std::floor(sy + 1e-9);
            const int x0 = int(fx), y0 = int(fy);
            if (x0 < -1 || y0 < -1 || x0 >= w || y0 >= h)
                continue;
            const double ax = std::clamp(sx - fx, 0.0, 1.0), ay = std::clamp(sy - fy, 0.0, 1.0);
            auto at = [&](int px, int py) -> double {
                if (px < 0 || py < 0 || px >= w || py >= h)
                    return 255;
                return src[py * srcStride + px];
            };
            if (ax < 1e-6 && ay < 1e-6) {
                row[x] = uchar(at(x0, y0));
                continue;
            }
            const double top = at(x0, y0) * (1 - ax) + at(x0 + 1, y0) * ax;
            const double bottom = at(x0, y0 + 1) * (1 - ax) + at(x0 + 1, y0 + 1) * ax;
            double v = top * (1 - ay) + bottom * ay;
            if (keepThinStrokes)
                v = std::min(v, at(x0 + (ax >= 0.5 ? 1 : 0), y0 + (ay >= 0.5 ? 1 : 0)));
            row[x] = uchar(std::lround(v));
        }
    }
    return out;
}

double tiltOf(const QImage& grey)
{
    // The ink on a coarse grid: a cell is dark when a sample of it is
    // darker than type on paper, lighter than a table or a shadow.
    const int step = std::max(1, std::min(grey.width(), grey.height()) / 600);
    auto inkDarkerThan = [&](int dark) {
        std::vector<std::pair<float, float>> ink;
        for (int y = 0; y < grey.height(); y += step) {
            const uchar* row = grey.constScanLine(y);
            for (int x = 0; x < grey.width(); x += step)
                if (row[x] < dark)
                    ink.emplace_back(float(x / step), float(y / step));
        }
        return ink;
    };
    std::vector<std::pair<float, float>> ink = inkDarkerThan(64);
    // Light type (a thin face, softened by the scan) has too few pixels
    // that dark to line up, and the scan's specks then decide the angle (a
    // letter tilted -0.6° was judged 6° and read turned by that much): its
    // ink is taken at the grey its strokes keep.
    if (ink.size() < 2000)
        ink = inkDarkerThan(150);
    if (ink.size() < 200)
        return 0;
    const int w = grey.width() / step + 1, h = grey.height() / step + 1;
    const int span = w + h + 2;
    std::vector<int> bins(size_t(span) * 2);
    // Sharpness of the rows (or the columns) at one angle: the sum of the
    // squared counts of ink per row of the turned page.
    auto sharpness = [&](double degrees, bool columns) {
        const double a = degrees * M_PI / 180.0, c = std::cos(a), s = std::sin(a);
        std::fill(bins.begin(), bins.end(), 0);
        for (const auto& [x, y] : ink) {
            const double v = columns ? x * c + y * s : y * c - x * s;
            const int b = int(std::lround(v)) + span;
            if (b >= 0 && b < int(bins.size()))
                ++bins[size_t(b)];
        }
        double sum = 0;
        for (int n : bins)
            sum += double(n) * double(n);
        return sum;
    };
    double best = 0, bestScore = -1;
    bool columns = false;
    for (bool along : {false, true}) {
        for (double d = -15; d <= 15.001; d += 0.5) {
            const double score = sharpness(d, along);
            if (score > bestScore) {
                bestScore = score;
                best = d;
                columns = along;
            }
        }
    }
    for (double d = best - 0.4; d <= best + 0.401; d += 0.1) {
        const double score = sharpness(d, columns);
        if (score > bestScore) {
            bestScore = score;
            best = d;
        }
    }
    // Rows that line up at `best` degrees run down to the right by that
    // much: in y-down pixels, a clockwise tilt.
    return best;
}

namespace {

bool isOrdinary(uint c)
{
    return (c >= 0x3040 && c <= 0x30FF)     // kana
        || (c >= 0x4E00 && c <= 0x9FFF)     // kanji
        || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')
        || (c >= 0xFF10 && c <= 0xFF19) || (c >= 0xFF21 && c <= 0xFF3A) || (c >= 0xFF41 && c <= 0xFF5A)
        || (c >= 0x3001 && c <= 0x3002) || (c >= 0x300C && c <= 0x300F) // 、。「」『』
        || c == 0x30FC || c == 0xFF08 || c == 0xFF09 || c == '(' || c == ')' || c == ',' || c == '.'
        || c == '-' || c == ':' || c == '/' || c == 0xFF1A || c == 0xFF0C || c == 0x00A5 || c == 0xFFE5;
}

} // namespace

Plausibility judge(const PageText& page, bool withVertical)
{
    Plausibility p;
    double weighted = 0;
    long long ordinary = 0;
    for (const RecognizedBlock& b : page.blocks) {
        for (const RecognizedLine& l : b.lines) {
            if (l.vertical && !withVertical)
                continue;
            long long n = 0;
            for (uint c : l.text.toUcs4()) {
                if (QChar::isSpace(c))
                    continue;
                ++n;
                ordinary += isOrdinary(c);
            }
            p.characters += n;
            weighted += double(l.confidence) * double(n);
        }
    }
    if (p.characters > 0) {
        p.confidence = weighted / double(p.characters);
        p.ordinary = double(ordinary) / double(p.characters);
    }
    return p;
}

QImage longestLines(const QImage& grey, const PageText& page)
{
    std::vector<QRect> boxes;
    for (const RecognizedBlock& b : page.blocks)
        for (const RecognizedLine& l : b.lines)
            boxes.push_back(l.box.intersected(grey.rect()));
    std::sort(boxes.begin(), boxes.end(), [](const QRect& a, const QRect& b) {
        return std::max(a.width(), a.height()) > std::max(b.width(), b.height());
    });
    if (boxes.size() > 5)
        boxes.resize(5);
    if (boxes.empty())
        return grey;
    // Rows under one another, or columns side by side, as most of them run,
    // with a margin of white around each.
    int wide = 0;
    for (const QRect& r : boxes)
        wide += r.width() > r.height();
    const bool stacked = wide * 2 >= int(boxes.size());
    const int margin = 24;
    int width = 0, height = 0;
    for (const QRect& r : boxes) {
        width = stacked ? std::max(width, r.width()) : width + r.width() + margin;
        height = stacked ? height + r.height() + margin : std::max(height, r.height());
    }
    QImage out(width + 2 * margin, height + 2 * margin, QImage::Format_Grayscale8);
    out.fill(255);
    int at = margin;
    for (const QRect& r : boxes) {
        const int x = stacked ? margin : at, top = stacked ? at : margin;
        for (int y = 0; y < r.height(); ++y)
            std::copy_n(grey.constScanLine(r.top() + y) + r.left(), r.width(), out.scanLine(top + y) + x);
        at += (stacked ? r.height() : r.width()) + margin;
    }
    return out;
}

bool Plausibility::plainlyGood() const
{
    return characters == 0 || (confidence >= 80 && ordinary >= 0.9);
}

bool Plausibility::plainlyGoodColumns() const
{
    return characters > 0 && confidence >= 95 && ordinary >= 0.98;
}

bool Plausibility::implausible() const
{
    return characters > 0 && (confidence < 60 || ordinary < 0.7);
}

double Plausibility::score() const
{
    return confidence * ordinary * std::log1p(double(characters));
}

} // namespace PageTurn
