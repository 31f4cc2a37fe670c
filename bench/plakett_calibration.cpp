// Calibration of Plakett's sheet detector: generated photos with and without
// a sheet of paper (perspective, shadows, busy and plain backgrounds, camera
// noise, JPEG), the detector's confidence for each, and how a threshold
// separates them.
//
//   cmake --build build --target plakett_calibration && build/bench/plakett_calibration [photos per kind]

#include "sheet_detector.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QRandomGenerator>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// Draws each test photo in stages (background, sheet, a shadow for every second one, camera noise
// and JPEG) and gives it to SheetDetector::detect; each photo with a sheet is followed by an empty
// one on the same kind of background. The outline drawn is the truth against which the box found
// is judged. The results are kept as Samples, from which report() prints quantiles and the last
// table counts crops per threshold. All random values come from this one generator with a fixed
// seed, so an added or removed draw changes every picture after it.
QRandomGenerator rng(20240601);

// The upper end b is excluded, and callers cut the result with int(): int(uniform(5, 14)) gives 5
// to 13.
double uniform(double a, double b) { return a + (b - a) * rng.generateDouble(); }
QColor grey(int v) { return QColor(v, v, v); }

// The order counts: main casts 0 to 3 to this type and takes the row titles from its names array
// by the same index. A new kind also needs a title there, longer lists and higher loop limits.
enum class Background { wood, busy, cloth, lightTable };

void paintBackground(QPainter& p, QSize size, Background kind)
{
    switch (kind) {
    case Background::wood: {
        const int base = int(uniform(50, 110));
        p.fillRect(QRect(QPoint(), size), QColor(base, base * 3 / 4, base / 2));
        // The step is drawn anew after each stripe, so the stripes, 1 to 3 pixels high, lie at
        // irregular distances of 5 to 13 pixels.
        for (int y = 0; y < size.height(); y += int(uniform(5, 14)))
            p.fillRect(0, y, size.width(), int(uniform(1, 4)), QColor(base + 15, base * 3 / 4 + 10, base / 2 + 5));
        break;
    }
    case Background::busy:
        p.fillRect(QRect(QPoint(), size), QColor::fromHsv(int(uniform(0, 359)), 120, int(uniform(60, 160))));
        // Makes 30 ellipses and 60 rectangles. They may start up to 100 pixels left of or above
        // the picture, so that some are cut by its edge.
        for (int i = 0; i < 90; ++i) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor::fromHsv(int(uniform(0, 359)), int(uniform(0, 255)), int(uniform(20, 255))));
            const QRectF r(uniform(-100, size.width()), uniform(-100, size.height()), uniform(20, 300), uniform(20, 300));
            if (i % 3 == 0)
                p.drawEllipse(r);
            else
                p.drawRect(r);
        }
        for (int i = 0; i < 40; ++i) {
            p.setPen(QPen(QColor::fromHsv(int(uniform(0, 359)), 200, int(uniform(0, 255))), uniform(1, 6)));
            p.drawLine(QPointF(uniform(0, size.width()), uniform(0, size.height())),
                       QPointF(uniform(0, size.width()), uniform(0, size.height())));
        }
        break;
    case Background::cloth: {
        // One random grey per texture pixel, enlarged eight times with smoothing (200×150 to
        // 1600×1200), gives soft blotches instead of pixel noise.
        QImage texture(size / 8, QImage::Format_RGB32);
        const int base = int(uniform(90, 150));
        for (int y = 0; y < texture.height(); ++y)
            for (int x = 0; x < texture.width(); ++x)
                texture.setPixel(x, y, grey(std::clamp(base + int(uniform(-30, 30)), 0, 255)).rgb());
        p.drawImage(QRect(QPoint(), size), texture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        break;
    }
    case Background::lightTable:
        // The hardest contrast: this grey is 165 to 199 and the paper 215 to 249, so the two can
        // differ by as little as 16 levels in red and green.
        p.fillRect(QRect(QPoint(), size), grey(int(uniform(165, 200))));
        break;
    }
}

// A sheet of A4 proportions in perspective; returns its outline.
QPolygonF paintSheet(QPainter& p, QSize size, double share)
{
    // With h = √(area · 1.414) and w = h / 1.414, w · h is the area again. A share of 0.3 of
    // 1600×1200 is 576000 square pixels, so h is about 902 and w about 638. At a share near 0.6 h
    // exceeds 1200, so a sheet can reach past the photo.
    const double area = share * size.width() * size.height();
    const double h = std::sqrt(area * 1.414), w = h / 1.414;
    const double angle = uniform(-15, 15) * M_PI / 180;
    const QPointF centre(uniform(0.35, 0.65) * size.width(), uniform(0.35, 0.65) * size.height());
    QPolygonF sheet;
    // Top left, top right, bottom right, bottom left: squareToQuad below needs this order, or the
    // print would be mirrored or twisted. Each corner is moved by up to 8 % of the sheet's sides
    // first and then turned about the centre.
    for (QPointF c : { QPointF(-w / 2, -h / 2), QPointF(w / 2, -h / 2), QPointF(w / 2, h / 2), QPointF(-w / 2, h / 2) }) {
        c += QPointF(uniform(-0.08, 0.08) * w, uniform(-0.08, 0.08) * h); // perspective
        sheet << centre + QPointF(c.x() * std::cos(angle) - c.y() * std::sin(angle),
                                  c.x() * std::sin(angle) + c.y() * std::cos(angle));
    }
    const int paper = int(uniform(215, 250));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(paper, paper, paper - int(uniform(0, 15))));
    p.drawPolygon(sheet);
    // Lines of text and, now and then, a printed frame, in the sheet's perspective.
    QTransform onSheet;
    // Maps the unit square onto the four corners. Until restore() all coordinates are fractions of
    // the sheet, so 0.1 is a tenth of its width or height.
    QTransform::squareToQuad(sheet, onSheet);
    p.save();
    p.setTransform(onSheet, true);
    p.setBrush(grey(int(uniform(20, 70))));
    for (double y = 0.1; y < 0.9; y += uniform(0.03, 0.06))
        p.drawRect(QRectF(0.1, y, uniform(0.3, 0.8), 0.012));
    if (rng.bounded(2)) {
        p.setBrush(Qt::NoBrush);
        // The pen width is in sheet units too: 0.004 is about 2.5 pixels on a sheet 638 pixels
        // wide. A width of 1 would be as wide as the sheet.
        p.setPen(QPen(grey(40), 0.004));
        p.drawRect(QRectF(0.06, 0.5, 0.88, 0.3));
    }
    p.restore();
    return sheet;
}

// Must be painted after the sheet, since it darkens paper and background alike. Black with alpha a
// leaves (255 − a) / 255 of the brightness: alpha 109 turns paper of 249 into about 143, so the
// shadow's straight edge can be stronger than the sheet's own.
void paintShadow(QPainter& p, QSize size)
{
    if (rng.bounded(2)) {
        QLinearGradient g(QPointF(uniform(0, size.width()), 0), QPointF(uniform(0, size.width()), size.height()));
        g.setColorAt(0, QColor(0, 0, 0, int(uniform(0, 60))));
        g.setColorAt(1, QColor(0, 0, 0, int(uniform(60, 150))));
        p.fillRect(QRect(QPoint(), size), g);
    } else {
        // A hand or phone shadow across one side.
        QPolygonF shadow { QPointF(uniform(0, size.width()), 0), QPointF(size.width(), 0),
                           QPointF(size.width(), size.height()), QPointF(uniform(0, size.width()), size.height()) };
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, int(uniform(50, 110))));
        p.drawPolygon(shadow);
    }
}

QImage cameraNoiseAndJpeg(const QImage& picture)
{
    QImage noisy = picture.convertToFormat(QImage::Format_RGB32);
    const double sigma = uniform(2, 8);
    for (int y = 0; y < noisy.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(noisy.scanLine(y));
        for (int x = 0; x < noisy.width(); ++x) {
            // The sum of three uniform values minus 1.5 has mean 0 and standard deviation 0.5, so
            // the factor 2 · sigma gives roughly normal noise with deviation sigma and at most 3 ·
            // sigma either way. All three channels get the same n: the brightness changes, the hue
            // hardly.
            const int n = int((rng.generateDouble() + rng.generateDouble() + rng.generateDouble() - 1.5) * 2 * sigma);
            const QRgb c = line[x];
            line[x] = qRgb(std::clamp(qRed(c) + n, 0, 255), std::clamp(qGreen(c) + n, 0, 255),
                           std::clamp(qBlue(c) + n, 0, 255));
        }
    }
    // Encoding and decoding in memory adds the JPEG artefacts. It comes after the noise because a
    // camera compresses its noise along with the picture.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(85);
    writer.write(noisy);
    return QImage::fromData(bytes, "jpeg");
}

// The crop Plakett would make (normalised, origin top left) from the corners.
QRectF cropOf(const SheetDetector::Sheet& sheet)
{
    // The detector's corners are normalised with y pointing up, hence 1 − y: a corner at y = 0.9
    // lies 0.1 below the top. The start values are the opposite ends of the range, so the first
    // corner within 0 to 1 replaces them.
    double minX = 1, maxX = 0, minY = 1, maxY = 0;
    for (const QPointF& c : sheet.corners) {
        minX = std::min(minX, c.x()), maxX = std::max(maxX, c.x());
        minY = std::min(minY, 1 - c.y()), maxY = std::max(maxY, 1 - c.y());
    }
    return QRectF(QPointF(minX, minY), QPointF(maxX, maxY));
}

// Intersection over union, 0 for boxes that do not meet. Two 100×100 boxes shifted by 8 share 9200
// of 10800, which is 0.852 and passes the limit of 0.85; shifted by 9 they reach 0.835 and fail.
double overlap(const QRectF& a, const QRectF& b)
{
    const QRectF i = a.intersected(b);
    const double inter = i.width() * i.height();
    return inter / (a.width() * a.height() + b.width() * b.height() - inter);
}

struct Sample {
    double confidence;
    // Stays false for photos without a sheet, so their rows print 0 right boxes.
    bool right; // positives: the box found is the sheet's (IoU ≥ 0.85)
};

void report(const char* title, std::vector<Sample> samples)
{
    std::vector<double> c;
    for (const Sample& s : samples)
        c.push_back(s.confidence);
    std::sort(c.begin(), c.end());
    // The nearest value in the sorted list, without interpolation: of 40 values p10 is index 4
    // (0.1 · 39 + 0.5 = 4.4), the median index 20 and p90 index 35.
    auto at = [&](double q) { return c[std::min(c.size() - 1, size_t(q * (c.size() - 1) + 0.5))]; };
    const long right = std::count_if(samples.begin(), samples.end(), [](const Sample& s) { return s.right; });
    std::printf("%-34s n=%3zu  min %.3f  p10 %.3f  median %.3f  p90 %.3f  max %.3f  right box %ld\n", title, c.size(),
                c.front(), at(0.1), at(0.5), at(0.9), c.back(), right);
}

} // namespace

int main(int argc, char** argv)
{
    // Enough for painting on a QImage as long as the lines of text are plain bars; real text would
    // need QGuiApplication for its fonts.
    QCoreApplication app(argc, argv);
    const int perKind = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;
    const QSize size(1600, 1200);
    const char* names[] = { "wood", "busy", "cloth", "light table" };

    std::vector<Sample> positives, negatives;
    std::vector<std::vector<Sample>> byBackground(4);
    std::vector<Sample> shadowed;
    std::vector<std::vector<Sample>> emptyByBackground(4);
    for (int kind = 0; kind < 4; ++kind) {
        for (int i = 0; i < perKind; ++i) {
            // With a sheet.
            QImage photo(size, QImage::Format_RGB32);
            QPainter p(&photo);
            p.setRenderHint(QPainter::Antialiasing);
            // A new QImage has undefined pixels, so the background has to cover all of it before
            // anything else is drawn.
            paintBackground(p, size, Background(kind));
            const QPolygonF sheet = paintSheet(p, size, uniform(0.2, 0.6));
            const bool shadow = i % 2 == 1;
            if (shadow)
                paintShadow(p, size);
            p.end();
            const QImage shot = cameraNoiseAndJpeg(photo);
            const auto found = SheetDetector::detect(shot);
            // A sheet can reach past the photo, and the detector sees only the part inside. Its
            // bounding box is therefore cut to the picture and then divided by the size, to match
            // the 0 to 1 range of cropOf().
            const QRectF truth = sheet.boundingRect().intersected(QRectF(QPointF(), QSizeF(size)));
            const QRectF truthNormalised(truth.x() / size.width(), truth.y() / size.height(),
                                         truth.width() / size.width(), truth.height() / size.height());
            // No sheet found counts as confidence 0 and a wrong box, which is below every
            // threshold in the table.
            Sample s { found ? found->confidence : 0.0, found && overlap(cropOf(*found), truthNormalised) >= 0.85 };
            positives.push_back(s);
            // The variable names an existing folder; save() does not create it. Missed sheets are
            // written as well, without a red outline and with 0.00 in the name.
            if (!s.right && !qEnvironmentVariableIsEmpty("PLAKETT_CALIBRATION_DUMP")) {
                // Where the detector went wrong: the photo with its quadrilateral in red.
                QImage marked = shot.convertToFormat(QImage::Format_RGB32);
                QPainter m(&marked);
                m.setPen(QPen(Qt::red, 4));
                if (found)
                    for (int k = 0; k < 4; ++k)
                        m.drawLine(QPointF(found->corners[k].x() * size.width(), (1 - found->corners[k].y()) * size.height()),
                                   QPointF(found->corners[(k + 1) % 4].x() * size.width(),
                                           (1 - found->corners[(k + 1) % 4].y()) * size.height()));
                m.end();
                marked.scaled(size / 4).save(qEnvironmentVariable("PLAKETT_CALIBRATION_DUMP")
                                             + QStringLiteral("/wrong-%1-%2-%3.png").arg(kind).arg(i).arg(s.confidence, 0, 'f', 2));
            }
            byBackground[size_t(kind)].push_back(s);
            if (shadow)
                shadowed.push_back(s);

            // Without one.
            QImage empty(size, QImage::Format_RGB32);
            QPainter q(&empty);
            paintBackground(q, size, Background(kind));
            if (shadow)
                paintShadow(q, size);
            q.end();
            const auto none = SheetDetector::detect(cameraNoiseAndJpeg(empty));
            negatives.push_back({ none ? none->confidence : 0.0, false });
            emptyByBackground[size_t(kind)].push_back(negatives.back());
        }
    }
    // Pure noise.
    for (int i = 0; i < perKind; ++i) {
        // Half the size, with neither camera noise nor JPEG. These samples go only into the
        // overall negatives: with 40 per kind that makes 160 empty backgrounds plus 40 noise
        // pictures.
        QImage noise(size / 2, QImage::Format_RGB32);
        for (int y = 0; y < noise.height(); ++y)
            for (int x = 0; x < noise.width(); ++x)
                noise.setPixel(x, y, rng.generate() | 0xFF000000u);
        const auto none = SheetDetector::detect(noise);
        negatives.push_back({ none ? none->confidence : 0.0, false });
    }

    std::printf("Confidence of the detector on generated photos (1600×1200, JPEG 85, camera noise)\n");
    report("sheet present (all)", positives);
    for (int kind = 0; kind < 4; ++kind)
        report((std::string("  sheet on ") + names[kind]).c_str(), byBackground[size_t(kind)]);
    report("  sheet with shadow", shadowed);
    report("no sheet (backgrounds, noise)", negatives);
    for (int kind = 0; kind < 4; ++kind)
        report((std::string("  only ") + names[kind]).c_str(), emptyByBackground[size_t(kind)]);
    std::printf("\nthreshold  sheets cropped (right box)  wrong box cropped  no-sheet photos cropped\n");
    for (double t : { 0.3, 0.4, 0.5, 0.6, 0.7, 0.8 }) {
        // A confidence equal to the threshold counts as cropped. Sheets below it are in neither
        // column: with 160 sheets, 120 right and 4 wrong, the row shows 75 % and 36 stay
        // uncropped.
        int right = 0, wrong = 0, falseCrop = 0;
        for (const Sample& s : positives)
            if (s.confidence >= t)
                (s.right ? right : wrong)++;
        for (const Sample& s : negatives)
            if (s.confidence >= t)
                ++falseCrop;
        std::printf("  %.1f      %3d / %zu (%.0f %%)          %3d               %3d / %zu\n", t, right, positives.size(),
                    100.0 * right / positives.size(), wrong, falseCrop, negatives.size());
    }
    return 0;
}
