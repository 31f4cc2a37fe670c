// --redact detect | apply: the command line, and the steps both runs share.

#include "modes.h"

#include "checked_file.h"
#include "engine_common.h"
#include "line_output.h"
#include "mode_redact_common.h"

#include <poppler-qt6.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QPainter>

#include <cmath>

namespace Redaction {

QString stemOf(const QString& path)
{
    return EngineCommon::stemOf(path);
}

// The error is checked after readAll() too, because that returns whatever it got before a failure;
// a cut-off file would otherwise be hashed and opened as if it were whole.
QByteArray readInput(const QString& path)
{
    QFile f(path);
    if (!QFileInfo(path).isFile() || !f.open(QIODevice::ReadOnly))
        throw RunFailure(QStringLiteral("入力のPDFを読めません: %1").arg(path));
    QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        throw RunFailure(QStringLiteral("入力のPDFを読めません: %1（%2）").arg(path, f.errorString()));
    return bytes;
}

QString sha256Hex(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Returns a document that is unlocked and has at least one page, or throws. The render hints and
// paper colour are set here so that each document opened this way, including the one each worker
// in runApply() opens for itself, draws alike.
std::unique_ptr<Poppler::Document> openPdf(const QByteArray& bytes)
{
    std::unique_ptr<Poppler::Document> doc = Poppler::Document::loadFromData(bytes);
    if (!doc)
        throw RunFailure(QStringLiteral("PDFとして読み込めませんでした（壊れているか、PDFではありません）。"));
    if (doc->isLocked())
        throw RunFailure(QStringLiteral("このPDFには鍵が掛かっていて開けません。"));
    if (doc->numPages() < 1)
        throw RunFailure(QStringLiteral("このPDFにはページがありません。"));
    doc->setRenderHint(Poppler::Document::Antialiasing, true);
    doc->setRenderHint(Poppler::Document::TextAntialiasing, true);
    doc->setPaperColor(Qt::white);
    return doc;
}

// Box coordinates count in pixels of this size, and runApply() compares it with the size used in
// the review, so the rounding must stay the same for both. A page of 595×842 points at 300 dpi
// gives 2479×3508.
QSize pageImageSize(Poppler::Page& page, double dpi)
{
    const QSizeF pt = page.pageSizeF(); // displayed size, rotation applied
    return QSize(int(std::lround(pt.width() * dpi / 72.0)), int(std::lround(pt.height() * dpi / 72.0)));
}

// The result is RGB32 and exactly pageImageSize() large on both return paths. encodePage() relies
// on the format when it reads rows as QRgb, and the boxes are checked against that size.
QImage renderPage(Poppler::Page& page, double dpi)
{
    const QSize size = pageImageSize(page, dpi);
    if (size.isEmpty())
        throw RunFailure(QStringLiteral("ページの大きさが読めません。"));
    const QImage rendered = page.renderToImage(dpi, dpi, 0, 0, size.width(), size.height());
    if (rendered.isNull())
        throw RunFailure(QStringLiteral("ページを画像にできませんでした。"));
    if (rendered.size() == size)
        return rendered.convertToFormat(QImage::Format_RGB32);
    // Poppler may round the last row or column differently: the image size
    // is ours, whatever it rendered.
    QImage exact(size, QImage::Format_RGB32);
    // A new QImage holds undefined pixels, so a row or column that the rendering lacks must be
    // filled first; one it has too many is cut off by the drawing.
    exact.fill(Qt::white);
    QPainter p(&exact);
    p.drawImage(0, 0, rendered);
    p.end();
    return exact;
}

// The PNG is encoded completely in memory first, so an encoding failure throws before the target
// path is touched.
void savePngAtomically(const QImage& image, const QString& path)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter w(&buffer, "png");
    w.setCompression(1);
    if (!w.write(image))
        throw RunFailure(QStringLiteral("ページ画像を書き出せませんでした: %1（%2）").arg(path, w.errorString()));
    buffer.close();
    CheckedFile::writeWhole(path, png);
}

// runApply() passes the output key as the stem and looks here for the review's candidates.json and
// page images, so both runs must build the same path.
QString workDir(const RunArgs& args, const QString& stem)
{
    return args.outdir + QStringLiteral("/_work/") + stem;
}

} // namespace Redaction

namespace {

// The redaction's command line; throws RunFailure (a command-line error).
Redaction::RunArgs parseRedactArgs(const QStringList& args, QString* action)
{
    using Redaction::RunArgs;
    const auto usage = [](const QString& reason) { return RunFailure(reason, RunFailure::commandLineError); };
    RunArgs run;
    bool haveBoxes = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        // Takes the next argument as it stands, even one that begins with a dash, and moves i past
        // it so the loop doesn't see it again. At the end of the list it returns false and leaves
        // the target alone.
        auto value = [&](QString* out) {
            if (i + 1 >= args.size())
                return false;
            *out = args[++i];
            return true;
        };
        if (a == u"--outdir") {
            if (!value(&run.outdir))
                throw usage(QStringLiteral("--outdir の値がありません。"));
        } else if (a == u"--redact") {
            if (!value(action))
                throw usage(QStringLiteral("--redact の値がありません。"));
        } else if (a == u"--redact-boxes") {
            if (!value(&run.boxesPath))
                throw usage(QStringLiteral("--redact-boxes の値がありません。"));
            // Records that the option was given, whatever its value, for the checks against the
            // action below.
            haveBoxes = true;
        } else if (a == u"--keep-work") {
            run.keepWork = true;
        } else if (a.startsWith(u'-')) {
            // Must come before the input test, or an unknown option would be taken for the PDF. A
            // file whose name begins with a dash can be given as "./-a.pdf".
            throw usage(QStringLiteral("墨消しでは使えないオプションです: %1").arg(a));
        } else if (run.input.isEmpty()) {
            run.input = a;
        } else {
            throw usage(QStringLiteral("入力のPDFは一つだけです: %1").arg(a));
        }
    }
    // Checked after the loop because the options may come in any order; without --redact the
    // action is still empty and is refused here.
    if (*action != u"detect" && *action != u"apply")
        throw usage(QStringLiteral("--redact の値は detect か apply です: %1").arg(*action));
    if (run.input.isEmpty())
        throw usage(QStringLiteral("入力のPDFがありません。"));
    if (run.outdir.isEmpty())
        throw usage(QStringLiteral("--outdir がありません。"));
    if (*action == u"apply" && !haveBoxes)
        throw usage(QStringLiteral("--redact apply には --redact-boxes が要ります。"));
    if (*action == u"detect" && haveBoxes)
        throw usage(QStringLiteral("--redact-boxes は --redact apply の時だけ使えます。"));
    // Later paths add their own slash: "/out//" becomes "/out", while the root "/" is kept.
    while (run.outdir.size() > 1 && run.outdir.endsWith(u'/'))
        run.outdir.chop(1);
    return run;
}

} // namespace

// Works in two stages: a command-line error prints its reason and the usage line, a failure of the
// run prints its reason alone. The exceptions caught here become a printed line and an exit
// status.
int runRedactMode(const QStringList& args)
{
    using namespace Redaction;
    RunArgs run;
    QString action;
    try {
        run = parseRedactArgs(args, &action);
    } catch (const RunFailure& f) {
        EngineOutput::line(QStringLiteral("orisca-engine: ") + f.reason());
        EngineOutput::line(QStringLiteral("使い方: orisca-engine <入力.pdf> --outdir <フォルダ> --keep-work "
                                          "--redact detect|apply [--redact-boxes <boxes.json>]"));
        return f.exitStatus();
    }

    try {
        if (!QFileInfo(run.outdir).isDir())
            throw RunFailure(QStringLiteral("出力フォルダがありません: %1").arg(run.outdir));
        return action == u"detect" ? runDetect(run) : runApply(run);
    } catch (const RunFailure& f) {
        EngineOutput::line(f.reason());
        return f.exitStatus();
    } catch (const CheckedFile::WriteFailed& f) {
        // Write failures and other exceptions carry no exit status of their own, so both fall
        // through to the shared workFailed below.
        EngineOutput::line(f.reason());
    } catch (const std::exception& e) {
        EngineOutput::line(QStringLiteral("墨消しに失敗しました: %1").arg(QString::fromLocal8Bit(e.what())));
    }
    return RunFailure::workFailed;
}
