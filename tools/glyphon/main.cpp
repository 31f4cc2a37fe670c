// Glyphon: the text on images, one JSON line per image.
//
//   Glyphon <image-dir | image...>
//
// Images are read as stored (no orientation applied) and recognised with
// the conversion engine's Tesseract recogniser (Japanese horizontal and
// vertical, Latin letters and digits); each recognised line becomes one
// observation with its confidence and its box, normalised with the origin
// at the bottom left.

#include "line_format.h"
#include "recognizer.h"
#include "tool_output.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Tesseract's OpenMP threads spin and crawl on a busy machine: one image at
// a time reads fastest on one thread. libgomp reads OMP_THREAD_LIMIT only
// when it is loaded, hence the fresh start with it set.
void runOnOneOpenMpThread(char** argv)
{
    const char* current = std::getenv("OMP_THREAD_LIMIT");
    if (current && std::strcmp(current, "1") == 0)
        return;
    ::setenv("OMP_THREAD_LIMIT", "1", 1);
    ::execv("/proc/self/exe", argv);
}

bool accepted(const QString& path)
{
    static const QStringList extensions { QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                          QStringLiteral("tif"), QStringLiteral("tiff") };
    return extensions.contains(QFileInfo(path).suffix().toLower());
}

QStringList imageFiles(const QStringList& args)
{
    QStringList files;
    for (const QString& arg : args) {
        const QFileInfo info(arg);
        if (!info.exists())
            continue;
        if (info.isDir()) {
            const QDir dir(arg);
            const QStringList entries = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                                      QDir::Unsorted);
            for (const QString& entry : entries)
                if (accepted(entry))
                    files << dir.filePath(entry);
        } else if (accepted(arg)) {
            files << arg;
        }
    }
    std::stable_sort(files.begin(), files.end(), [](const QString& a, const QString& b) {
        return Glyphon::namesInOrder(QFileInfo(a).fileName(), QFileInfo(b).fileName());
    });
    return files;
}

// The image as stored; null when it is no regular file or does not decode.
QImage decoded(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return {};
    QImageReader reader(path);
    reader.setAutoTransform(false);
    return reader.read();
}

// Tesseract misses text much larger than a scan's (headings, close-up
// photos): when nothing is found, the picture is read again at half its
// size, and again, down to 200 pixels on its short side. Boxes come back in
// the stored picture's pixels. Every size is read as a 300 dpi scan: the
// resolution a file claims (72 or 96 for screen pictures) says little.
bool hasText(const PageText& page)
{
    for (const RecognizedBlock& block : page.blocks)
        for (const RecognizedLine& line : block.lines)
            if (!line.text.isEmpty())
                return true;
    return false;
}

// Grey as the eye sees the stored values (Qt's own conversion works in
// linear light, which thins antialiased strokes enough to lose whole lines).
QImage grey(const QImage& image)
{
    if (image.format() == QImage::Format_Grayscale8)
        return image;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    QImage out(rgb.size(), QImage::Format_Grayscale8);
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* from = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        uchar* to = out.scanLine(y);
        for (int x = 0; x < rgb.width(); ++x)
            to[x] = uchar(qGray(from[x]));
    }
    return out;
}

PageText readAtSomeSize(Recognizer& recognizer, const QImage& image)
{
    QImage smaller = grey(image);
    PageText page = recognizer.recognize(smaller, 300);
    int factor = 1;
    while (!hasText(page) && std::min(smaller.width(), smaller.height()) / 2 >= 200) {
        smaller = smaller.scaled(smaller.size() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        factor *= 2;
        page = recognizer.recognize(smaller, 300);
        for (RecognizedBlock& block : page.blocks)
            for (RecognizedLine& line : block.lines)
                line.box = QRect(line.box.topLeft() * factor, line.box.size() * factor);
    }
    return page;
}

void print(const QByteArray& line)
{
    ToolOutput::writeAll(1, line + '\n');
}

} // namespace

int main(int argc, char** argv)
{
    runOnOneOpenMpThread(argv);
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << ToolOutput::argument(argv[i]);
    if (args.isEmpty()) {
        ToolOutput::printErrorLine(QStringLiteral("usage: Glyphon <image-dir | image...>"));
        return 2;
    }
    const QStringList files = imageFiles(args);
    if (files.isEmpty()) {
        ToolOutput::printErrorLine(QStringLiteral("Glyphon: 画像が1つも無い"));
        return 1;
    }

    std::unique_ptr<Recognizer> recognizer;
    QString recognizerFailure;
    for (const QString& file : files) {
        const QString name = QFileInfo(file).fileName();
        const QImage image = decoded(file);
        if (image.isNull()) {
            print(Glyphon::imageLine(name, 0, 0, {}));
            continue;
        }
        const int width = image.width(), height = image.height();
        PageText page;
        try {
            if (!recognizer && recognizerFailure.isEmpty())
                recognizer = std::make_unique<Recognizer>();
            if (!recognizer)
                throw std::runtime_error(recognizerFailure.toStdString());
            page = readAtSomeSize(*recognizer, image);
        } catch (const std::exception& error) {
            if (!recognizer)
                recognizerFailure = QString::fromUtf8(error.what());
            ToolOutput::printErrorLine(QStringLiteral("Glyphon: ") + name + QStringLiteral(": ")
                                       + QString::fromUtf8(error.what()));
            print(Glyphon::imageLine(name, width, height, {}));
            continue;
        }
        std::vector<Glyphon::Observation> observations;
        for (const RecognizedBlock& block : page.blocks) {
            for (const RecognizedLine& line : block.lines) {
                if (line.text.isEmpty())
                    continue;
                const QRectF box(QPointF(double(line.box.left()) / width, 1.0 - double(line.box.bottom() + 1) / height),
                                 QPointF(double(line.box.right() + 1) / width, 1.0 - double(line.box.top()) / height));
                observations.push_back({ line.text, std::clamp(double(line.confidence) / 100, 0.0, 1.0), box });
            }
        }
        print(Glyphon::imageLine(name, width, height, observations));
    }
    return 0;
}
