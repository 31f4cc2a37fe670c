// --reembed: puts the user's line corrections into a finished PDF.
//
// From the first output, its OCR record and the fix table, a new PDF is
// written with the same pages and pictures and a new invisible text layer:
// every kept record line carries its fix's "after" when the fix applies, and
// its record text otherwise. The table is the whole wanted state, so an empty
// table gives the first output's text back. The engine's old layer is taken
// out, never doubled. With --txt-out the text file is written again.
//
// A fix applies when its page and record position exist and the record's
// text there is its "before"; otherwise it is stale and left out. Every
// failure exits 1 (never 2: the application reads 2 as "this engine cannot
// re-embed").

#include "modes.h"

#include "checked_file.h"
#include "document_text.h"
#include "engine_common.h"
#include "line_output.h"
#include "run_failure.h"
#include "text_layer_writer.h"
#include "text_processing.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QTransform>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <stdexcept>
#include <vector>

namespace {

struct Args {
    QString firstOutput, ocrDir, fixes, out, txtOut, dict;
};

Args parseArgs(const QStringList& args)
{
    Args a;
    std::map<QString, QString*> options{
        {QStringLiteral("--reembed"), &a.firstOutput}, {QStringLiteral("--ocr-dir"), &a.ocrDir},
        {QStringLiteral("--fixes"), &a.fixes},         {QStringLiteral("--out"), &a.out},
        {QStringLiteral("--txt-out"), &a.txtOut},      {QStringLiteral("--dict"), &a.dict},
    };
    // A command-line error exits 1 like any other failure of this run.
    for (int i = 0; i < args.size(); ++i) {
        const auto it = options.find(args[i]);
        if (it == options.end())
            throw RunFailure(QStringLiteral("入れ直しでは使えない引数です: %1").arg(args[i]));
        if (i + 1 >= args.size() || args[i + 1].isEmpty())
            throw RunFailure(QStringLiteral("%1 の値がありません。").arg(args[i]));
        *it->second = args[++i];
    }
    for (const char* required : {"--reembed", "--ocr-dir", "--fixes", "--out"})
        if (options[QString::fromLatin1(required)]->isEmpty())
            throw RunFailure(QStringLiteral("%1 がありません。").arg(QString::fromLatin1(required)));
    return a;
}

bool wholeNumber(const QJsonValue& v, long long* out)
{
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 1e15)
        return false;
    *out = (long long)d;
    return true;
}

QJsonObject readObject(const QString& path, const QString& what)
{
    QFile f(path);
    if (!QFileInfo(path).isFile() || !f.open(QIODevice::ReadOnly))
        throw RunFailure(QStringLiteral("%1を読めません: %2").arg(what, path));
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        throw RunFailure(QStringLiteral("%1がJSONとして読めません: %2").arg(what, path));
    return doc.object();
}

// ---- the fix table ---------------------------------------------------------

struct Fix {
    QString before, after;
};
using FixKey = std::pair<long long, long long>; // page from 1, record position

std::map<FixKey, Fix> readFixes(const QString& path)
{
    const QJsonObject o = readObject(path, QStringLiteral("直しの表"));
    const QJsonValue fixes = o.value(QStringLiteral("fixes"));
    if (!fixes.isArray())
        throw RunFailure(QStringLiteral("直しの表に fixes がありません: %1").arg(path));
    std::map<FixKey, Fix> table;
    int n = 0;
    for (const QJsonValue& v : fixes.toArray()) {
        ++n;
        const QJsonObject f = v.toObject();
        long long page = 0, line = 0;
        const QJsonValue before = f.value(QStringLiteral("before")), after = f.value(QStringLiteral("after"));
        if (!v.isObject() || !wholeNumber(f.value(QStringLiteral("page")), &page)
            || !wholeNumber(f.value(QStringLiteral("line")), &line) || !before.isString() || !after.isString())
            throw RunFailure(QStringLiteral("直しの表の %1 番目が読めません（page, line, before, after）。").arg(n));
        table[{page, line}] = Fix{before.toString(), after.toString()}; // the later one wins
    }
    return table;
}

// ---- the OCR record --------------------------------------------------------

struct RecordLine {
    QRectF box;
    bool vertical = false;
    QString text;
    bool kept = false; // "isTextline" "true", text not empty, a real box
    int block = 0;
    QJsonValue edges;  // "char_edges", when the conversion wrote them
};

struct RecordPage {
    QSize imageSize;
    std::vector<RecordLine> lines; // by record position, across blocks
    // A page the conversion read turned or straightened: the line boxes are
    // those of its upright frame ("frame_box"), which `frameToImage` maps
    // onto the page image ("frame").
    QSize frameSize;
    QTransform frameToImage;
};

std::optional<QString> optionalString(const QJsonObject& o, const char* key, const QString& where)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isString())
        throw RunFailure(QStringLiteral("読み取りの記録の %1 が文字列ではありません: %2").arg(QLatin1String(key), where));
    return v.toString();
}

RecordPage readRecordPage(const QString& path)
{
    const QJsonObject o = readObject(path, QStringLiteral("読み取りの記録"));
    const QJsonValue contents = o.value(QStringLiteral("contents"));
    const QJsonObject info = o.value(QStringLiteral("imginfo")).toObject();
    const QJsonValue w = info.value(QStringLiteral("img_width")), h = info.value(QStringLiteral("img_height"));
    if (!contents.isArray() || !w.isDouble() || !h.isDouble() || w.toDouble() <= 0 || h.toDouble() <= 0)
        throw RunFailure(QStringLiteral("読み取りの記録の形が違います（contents, imginfo）: %1").arg(path));
    RecordPage page;
    page.imageSize = QSize(int(std::lround(w.toDouble())), int(std::lround(h.toDouble())));
    int block = 0;
    for (const QJsonValue& b : contents.toArray()) {
        if (!b.isArray())
            throw RunFailure(QStringLiteral("読み取りの記録の形が違います（ブロック）: %1").arg(path));
        for (const QJsonValue& lv : b.toArray()) {
            if (!lv.isObject())
                throw RunFailure(QStringLiteral("読み取りの記録の形が違います（行）: %1").arg(path));
            const QJsonObject l = lv.toObject();
            const QJsonArray frame = l.value(QStringLiteral("frame")).toArray();
            const bool framed = frame.size() == 8 && std::all_of(frame.begin(), frame.end(), [](const QJsonValue& v) { return v.isDouble(); })
                                && l.value(QStringLiteral("frame_box")).isArray();
            if (framed) {
                page.frameSize = QSize(frame[0].toInt(), frame[1].toInt());
                page.frameToImage = QTransform(frame[2].toDouble(), frame[3].toDouble(), frame[4].toDouble(), frame[5].toDouble(),
                                               frame[6].toDouble(), frame[7].toDouble());
            }
            const QJsonArray points = l.value(framed ? QStringLiteral("frame_box") : QStringLiteral("boundingBox")).toArray();
            double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
            bool first = true;
            for (const QJsonValue& pv : points) {
                const QJsonArray p = pv.toArray();
                if (p.size() < 2 || !p[0].isDouble() || !p[1].isDouble())
                    throw RunFailure(QStringLiteral("読み取りの記録の枠が読めません: %1").arg(path));
                const double x = p[0].toDouble(), y = p[1].toDouble();
                x0 = first ? x : std::min(x0, x);
                x1 = first ? x : std::max(x1, x);
                y0 = first ? y : std::min(y0, y);
                y1 = first ? y : std::max(y1, y);
                first = false;
            }
            RecordLine line;
            line.block = block;
            // The conversion lays a line over its pixel box including the far edge.
            line.box = QRectF(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
            line.vertical = optionalString(l, "isVertical", path) == QStringLiteral("true");
            line.text = optionalString(l, "text", path).value_or(QString());
            line.edges = l.value(QStringLiteral("char_edges"));
            line.kept = optionalString(l, "isTextline", path) == QStringLiteral("true") && !line.text.isEmpty()
                        && !first && x1 > x0 && y1 > y0;
            page.lines.push_back(line);
        }
        ++block;
    }
    return page;
}

// Page files ordered as the application orders them: by the first run of
// digits in the name (none: 0), equal numbers in listing order.
std::vector<RecordPage> readRecord(const QString& dir)
{
    if (!QFileInfo(dir).isDir())
        throw RunFailure(QStringLiteral("読み取りの記録のフォルダがありません: %1").arg(dir));
    QStringList names;
    for (const QFileInfo& fi : QDir(dir).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name))
        if (!fi.fileName().startsWith(u'.') && fi.suffix().compare(u"json", Qt::CaseInsensitive) == 0)
            names << fi.fileName();
    static const QRegularExpression digits(QStringLiteral("[0-9]+"));
    auto number = [](const QString& name) {
        const auto m = digits.match(QFileInfo(name).completeBaseName());
        return m.hasMatch() ? m.captured().toDouble() : 0.0;
    };
    std::stable_sort(names.begin(), names.end(),
                     [&](const QString& a, const QString& b) { return number(a) < number(b); });
    std::vector<RecordPage> pages;
    for (const QString& name : names)
        pages.push_back(readRecordPage(EngineCommon::joinPath(dir, name)));
    if (pages.empty())
        throw RunFailure(QStringLiteral("読み取りの記録にページがありません: %1").arg(dir));
    return pages;
}

int reembed(const Args& a)
{
    if (!a.dict.isEmpty()) {
        // The record's text already has the dictionary applied; the file is
        // only checked to be there and readable.
        QFile dict(a.dict);
        if (!dict.open(QIODevice::ReadOnly))
            throw RunFailure(QStringLiteral("辞書を読めません: %1").arg(a.dict));
    }
    const std::map<FixKey, Fix> fixes = readFixes(a.fixes);
    const std::vector<RecordPage> record = readRecord(a.ocrDir);

    if (!QFileInfo(a.firstOutput).isFile())
        throw RunFailure(QStringLiteral("最初の出来上がりのPDFがありません: %1").arg(a.firstOutput));
    QPDF pdf;
    try {
        pdf.processFile(QFile::encodeName(a.firstOutput).constData());
    } catch (const std::exception& e) {
        throw RunFailure(QStringLiteral("最初の出来上がりのPDFを読めません: %1").arg(QString::fromUtf8(e.what())));
    }
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
    if (pages.size() != record.size())
        throw RunFailure(QStringLiteral("読み取りの記録（%1ページ）とPDF（%2ページ）のページ数が合いません。")
                             .arg(record.size())
                             .arg(pages.size()));

    // Which fixes apply; the rest are stale.
    long long fixed = 0, stale = 0;
    std::map<FixKey, const Fix*> applied;
    for (const auto& [key, fix] : fixes) {
        const auto [page, line] = key;
        const bool fits = page >= 1 && page <= (long long)record.size() && line >= 0
                          && line < (long long)record[size_t(page - 1)].lines.size()
                          && record[size_t(page - 1)].lines[size_t(line)].kept
                          && record[size_t(page - 1)].lines[size_t(line)].text == fix.before;
        if (fits) {
            applied[key] = &fix;
            ++fixed;
        } else {
            ++stale;
        }
    }

    // The new layer, page by page, and the text the file gets.
    TextLayerWriter writer(pdf);
    std::vector<FinalPage> textPages;
    const long long total = (long long)pages.size();
    for (size_t p = 0; p < pages.size(); ++p) {
        const RecordPage& rp = record[p];
        std::vector<LayerLine> layer;
        FinalPage fp;
        fp.imageSize = rp.imageSize;
        int lastBlock = -1;
        for (size_t i = 0; i < rp.lines.size(); ++i) {
            const RecordLine& l = rp.lines[i];
            if (!l.kept)
                continue;
            const auto fix = applied.find({(long long)p + 1, (long long)i});
            const QString text = fix != applied.end() ? fix->second->after : l.text;
            if (l.block != lastBlock) {
                fp.blocks.emplace_back();
                lastBlock = l.block;
            }
            const QRect pixelBox(QPoint(int(std::floor(l.box.left())), int(std::floor(l.box.top()))),
                                 QSize(std::max(1, int(std::lround(l.box.width())) - 1),
                                       std::max(1, int(std::lround(l.box.height())) - 1)));
            fp.blocks.back().push_back(FinalLine{pixelBox, l.vertical, text, text, 0});
            // Characters go back where the conversion found them; a fixed
            // line's changed stretch takes the place of what it replaced.
            std::vector<QRectF> cells;
            for (const QRect& c : carryCells(l.text, cellsFromEdges(l.edges, l.text, pixelBox, l.vertical), text, l.vertical))
                cells.emplace_back(c.left(), c.top(), c.width(), c.height());
            if (!text.isEmpty())
                layer.push_back(LayerLine{l.box, text, l.vertical, l.block, std::move(cells)});
        }
        TextLayerWriter::removeLayer(pages[p]);
        TextLayerWriter::normalizePageGeometry(pages[p]);
        writer.addLayer(pages[p], rp.imageSize, layer, rp.frameToImage, rp.frameSize);
        textPages.push_back(std::move(fp));
        EngineOutput::progress("embed", (long long)p + 1, total);
    }
    writer.finish();

    // Each file is complete before it takes its name; a run that fails
    // leaves neither.
    try {
        if (!a.txtOut.isEmpty())
            CheckedFile::writeWhole(a.txtOut, documentText(textPages, nullptr).toUtf8());
        CheckedFile::writePdf(pdf, a.out, [](QPDFWriter& w) {
            w.setStaticID(false);
            w.setCompressStreams(true);
            w.setDecodeLevel(qpdf_dl_none); // the pictures are copied as they are
            w.setObjectStreamMode(qpdf_o_generate);
        });
    } catch (const CheckedFile::WriteFailed& e) {
        if (!a.txtOut.isEmpty())
            CheckedFile::removeQuietly(a.txtOut);
        throw RunFailure(e.reason());
    }

    EngineOutput::marker("REEMBED", QJsonObject{{QStringLiteral("fixed"), fixed}, {QStringLiteral("stale"), stale}});
    return 0;
}

} // namespace

int runReembedMode(const QStringList& args)
{
    try {
        return reembed(parseArgs(args));
    } catch (const RunFailure& f) {
        EngineOutput::line(QStringLiteral("入れ直し: ") + f.reason());
        return f.exitStatus();
    } catch (const std::exception& e) {
        EngineOutput::line(QStringLiteral("入れ直し: 失敗しました: %1").arg(QString::fromUtf8(e.what())));
    }
    return RunFailure::workFailed;
}
