#pragma once
// Helpers for the conversion tests: run the built engine, make scan-like PDFs
// of Japanese text, read PDFs back with pdftotext, and compare texts.

#include "common/scanned_page.h"
#include "common/test_env.h"

#include <QFile>
#include <QFont>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTransform>
#include <QXmlStreamReader>

#include <algorithm>
#include <functional>
#include <vector>

namespace ConversionTest {

inline QString enginePath()
{
    return OriscaTest::buildDir() + QStringLiteral("/resources/engine/orisca-engine");
}

struct Run {
    int exitCode = -1;
    QByteArray output; // standard output and error, merged
    QStringList lines() const
    {
        QStringList l = QString::fromUtf8(output).split(QLatin1Char('\n'));
        if (!l.isEmpty() && l.last().isEmpty())
            l.removeLast();
        return l;
    }
};

// `childSetup` runs in the child before the engine starts (limits, …).
inline Run runEngine(const QStringList& args, int timeoutMs = 170000, const std::function<void()>& childSetup = {})
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setStandardInputFile(QProcess::nullDevice());
    if (childSetup)
        p.setChildProcessModifier(childSetup);
    p.start(enginePath(), args);
    Run r;
    if (!p.waitForStarted()) {
        r.output = "cannot start the engine";
        return r;
    }
    p.waitForFinished(timeoutMs);
    r.output = p.readAll();
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return r;
}

inline QString pdftotext(const QString& pdf, int page = 0, bool layout = false)
{
    QStringList args{QStringLiteral("-enc"), QStringLiteral("UTF-8")};
    if (layout)
        args << QStringLiteral("-layout");
    if (page > 0)
        args << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l") << QString::number(page);
    args << pdf << QStringLiteral("-");
    QProcess p;
    p.start(QStringLiteral("pdftotext"), args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The text mupdf finds on a page (its structured-text route, which takes
// text from the glyphs it draws): `mutool draw -F txt`.
inline QString mupdfText(const QString& pdf, int page = 0)
{
    QStringList args{QStringLiteral("draw"), QStringLiteral("-q"), QStringLiteral("-F"), QStringLiteral("txt"), QStringLiteral("-o"),
                     QStringLiteral("-"), pdf};
    if (page > 0)
        args << QString::number(page);
    QProcess p;
    p.start(QStringLiteral("mutool"), args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

struct PlacedChar {
    QString text;
    QRectF box; // points, origin top left
};

// Every character mupdf finds on a page, with the box of its quad.
inline std::vector<PlacedChar> mupdfChars(const QString& pdf, int page)
{
    QProcess p;
    p.start(QStringLiteral("mutool"), {QStringLiteral("draw"), QStringLiteral("-q"), QStringLiteral("-F"), QStringLiteral("stext"),
                                       QStringLiteral("-o"), QStringLiteral("-"), pdf, QString::number(page)});
    p.waitForFinished(60000);
    std::vector<PlacedChar> out;
    QXmlStreamReader xml(p.readAllStandardOutput());
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != QLatin1String("char"))
            continue;
        const QStringList q = xml.attributes().value(QLatin1String("quad")).toString().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (q.size() != 8)
            continue;
        double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
        for (int k = 0; k < 8; k += 2) {
            x0 = std::min(x0, q[k].toDouble());
            x1 = std::max(x1, q[k].toDouble());
            y0 = std::min(y0, q[k + 1].toDouble());
            y1 = std::max(y1, q[k + 1].toDouble());
        }
        out.push_back(PlacedChar{xml.attributes().value(QLatin1String("c")).toString(), QRectF(QPointF(x0, y0), QPointF(x1, y1))});
    }
    return out;
}

// NFKC, all white space removed: how the texts are compared.
inline QString normalized(const QString& s)
{
    QString t = s.normalized(QString::NormalizationForm_KC);
    t.remove(QRegularExpression(QStringLiteral("\\s+")));
    return t;
}

inline int editDistance(const QString& a, const QString& b)
{
    const QList<uint> x = a.toUcs4(), y = b.toUcs4();
    std::vector<int> prev(size_t(y.size()) + 1), cur(size_t(y.size()) + 1);
    for (size_t j = 0; j < prev.size(); ++j)
        prev[j] = int(j);
    for (qsizetype i = 1; i <= x.size(); ++i) {
        cur[0] = int(i);
        for (qsizetype j = 1; j <= y.size(); ++j)
            cur[size_t(j)] = std::min({prev[size_t(j)] + 1, cur[size_t(j - 1)] + 1, prev[size_t(j - 1)] + (x[i - 1] != y[j - 1] ? 1 : 0)});
        std::swap(prev, cur);
    }
    return prev[size_t(y.size())];
}

inline double cer(const QString& truth, const QString& text)
{
    const QString t = normalized(truth), o = normalized(text);
    return t.isEmpty() ? 0.0 : double(editDistance(t, o)) / double(t.toUcs4().size());
}

// A page of Japanese text as a scanner gives it: grey, tilted a little,
// with noise and specks.
struct PageSpec {
    QStringList horizontal;   // lines, top to bottom
    QStringList vertical;     // columns, right to left
    QString heading;          // a horizontal heading above the columns
};

inline QImage renderPage(const PageSpec& spec, bool serif, double tiltDegrees, quint32 seed, int specks = 300)
{
    const QSize size(1748, 2480); // A5 at 300 dpi
    QImage page(size, QImage::Format_Grayscale8);
    page.fill(236);
    QPainter p(&page);
    p.setRenderHint(QPainter::TextAntialiasing);
    QFont font(serif ? QStringLiteral("Noto Serif CJK JP") : QStringLiteral("Noto Sans CJK JP"));
    font.setPixelSize(46);
    p.setFont(font);
    p.setPen(QColor(30, 30, 30));
    int top = 220;
    if (!spec.heading.isEmpty()) {
        QFont big = font;
        big.setPixelSize(72);
        big.setBold(true);
        p.setFont(big);
        p.drawText(QRect(0, 160, size.width(), 110), Qt::AlignHCenter | Qt::AlignVCenter, spec.heading);
        p.setFont(font);
        p.drawLine(160, 320, size.width() - 160, 320);
        top = 400;
    }
    for (int i = 0; i < spec.horizontal.size(); ++i)
        p.drawText(QPoint(170, top + 60 + i * 84), spec.horizontal[i]);
    const int pitch = 46;
    for (int c = 0; c < spec.vertical.size(); ++c) {
        const int x = size.width() - 220 - c * 88;
        int y = top + 20;
        for (const QChar ch : spec.vertical[c]) {
            p.drawText(QRect(x, y, pitch, pitch), Qt::AlignCenter, QString(ch));
            y += pitch + 4;
        }
    }
    p.end();

    QImage scan = OriscaTest::tiltedAboutCentre(page, tiltDegrees, 236);
    OriscaTest::addScannerNoise(scan, seed, specks);
    return scan;
}

// An image-only PDF with one A5 page per picture.
// Every page fills a sheet of `size` (A5 unless told).
inline bool writeImagePdf(const QString& path, const QList<QImage>& pages, const QPageSize& size = QPageSize(QPageSize::A5))
{
    QPdfWriter writer(path);
    writer.setResolution(300);
    writer.setPageSize(size);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter p;
    if (!p.begin(&writer))
        return false;
    for (qsizetype i = 0; i < pages.size(); ++i) {
        if (i > 0)
            writer.newPage();
        p.drawImage(QRect(QPoint(0, 0), writer.pageLayout().fullRectPixels(300).size()), pages[i]);
    }
    p.end();
    return QFile::exists(path);
}

inline QJsonObject readJson(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

// Record line texts of one page file, in record order.
inline QStringList recordTexts(const QJsonObject& page)
{
    QStringList out;
    for (const QJsonValue& block : page.value(QStringLiteral("contents")).toArray())
        for (const QJsonValue& line : block.toArray())
            out << line.toObject().value(QStringLiteral("text")).toString();
    return out;
}

} // namespace ConversionTest
