#include "recognizer.h"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <QFileInfo>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

const char* const tessdataDir = ORISCA_TESSDATA_DIR;

std::unique_ptr<tesseract::TessBaseAPI> loadModel(const char* language)
{
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    // Tesseract's own messages would interleave with the engine's lines.
    std::vector<std::string> names{"debug_file"};
    std::vector<std::string> values{"/dev/null"};
    if (api->Init(tessdataDir, language, tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false) != 0)
        throw std::runtime_error(std::string("文字認識のデータを読み込めませんでした: ") + language);
    api->SetVariable("user_defined_dpi", "300");
    return api;
}

bool isCjk(uint c)
{
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F)
        || (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF) || (c >= 0x3000 && c <= 0x303F);
}

// Latin words keep the blank between them; anything next to CJK does not.
bool keepsBlankBetween(uint before, uint after)
{
    auto latin = [](uint c) { return c > 0x20 && c < 0x2E80 && !isCjk(c); };
    auto alnum = [](uint c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c < 0x2E80); };
    return latin(before) && latin(after) && (alnum(before) || alnum(after));
}

uint lastCodePoint(const QString& s)
{
    if (s.isEmpty())
        return 0;
    const QList<uint> ucs = s.right(2).toUcs4();
    return ucs.isEmpty() ? 0 : ucs.last();
}

struct LayoutBlock {
    QRect box;
    std::vector<QRect> lines;
    bool vertical = false;
};

QRect boxAt(const tesseract::PageIterator* it, tesseract::PageIteratorLevel level)
{
    int l = 0, t = 0, r = 0, b = 0;
    if (!it->BoundingBox(level, &l, &t, &r, &b))
        return {};
    return QRect(QPoint(l, t), QPoint(r - 1, b - 1));
}

bool decideVertical(const LayoutBlock& block, tesseract::WritingDirection direction)
{
    if (direction == tesseract::WRITING_DIRECTION_TOP_TO_BOTTOM)
        return true;
    int tall = 0, wide = 0;
    for (const QRect& line : block.lines) {
        if (line.height() > line.width() * 3 / 2)
            ++tall;
        else if (line.width() > line.height() * 3 / 2)
            ++wide;
    }
    if (tall != wide)
        return tall > wide;
    return block.box.height() > block.box.width() * 2;
}

// Layout analysis on a page that is mostly vertical sometimes cuts a
// horizontal line (a date and a sender under a heading) into pieces, some of
// them small enough to look vertical. Pieces on one row that are too short to
// be columns are joined into one horizontal block again.
void mergeRowFragments(std::vector<LayoutBlock>& layout)
{
    std::vector<int> thickness;
    for (const LayoutBlock& b : layout)
        for (const QRect& l : b.lines)
            thickness.push_back(std::min(l.width(), l.height()));
    if (thickness.empty())
        return;
    std::nth_element(thickness.begin(), thickness.begin() + thickness.size() / 2, thickness.end());
    const int em = std::max(8, thickness[thickness.size() / 2]);
    auto isFragment = [em](const LayoutBlock& b) {
        return !b.vertical || b.box.height() < em * 3;
    };
    bool merged = true;
    while (merged) {
        merged = false;
        for (size_t i = 0; i < layout.size() && !merged; ++i) {
            for (size_t j = i + 1; j < layout.size() && !merged; ++j) {
                LayoutBlock& a = layout[i];
                LayoutBlock& b = layout[j];
                if (!isFragment(a) || !isFragment(b))
                    continue;
                // One text row each, overlapping vertically by half, close.
                if (a.box.height() > em * 3 || b.box.height() > em * 3)
                    continue;
                const int overlap = std::min(a.box.bottom(), b.box.bottom()) - std::max(a.box.top(), b.box.top());
                if (overlap < std::min(a.box.height(), b.box.height()) / 2)
                    continue;
                const int gap = std::max(a.box.left(), b.box.left()) - std::min(a.box.right(), b.box.right());
                if (gap > em * 3)
                    continue;
                a.box = a.box.united(b.box);
                a.lines.insert(a.lines.end(), b.lines.begin(), b.lines.end());
                a.vertical = false;
                layout.erase(layout.begin() + qsizetype(j));
                merged = true;
            }
        }
    }
}

// Blocks into Japanese reading order: bands of vertically overlapping blocks
// from top to bottom; inside a band, vertical blocks right to left and
// horizontal blocks left to right (a band is read the way most of it runs).
void sortBlocks(std::vector<RecognizedBlock>& blocks)
{
    std::sort(blocks.begin(), blocks.end(), [](const RecognizedBlock& a, const RecognizedBlock& b) {
        return a.box.top() < b.box.top();
    });
    std::vector<RecognizedBlock> ordered;
    size_t i = 0;
    while (i < blocks.size()) {
        int bandBottom = blocks[i].box.bottom();
        size_t j = i + 1;
        // A block joins the band when it starts above the band's bottom
        // (minus a little, so lines that merely touch stay separate).
        while (j < blocks.size()) {
            const QRect& b = blocks[j].box;
            const int overlap = bandBottom - b.top();
            if (overlap <= std::min(b.height(), bandBottom - blocks[i].box.top()) / 4)
                break;
            bandBottom = std::max(bandBottom, b.bottom());
            ++j;
        }
        int verticalArea = 0, horizontalArea = 0;
        for (size_t k = i; k < j; ++k)
            (blocks[k].vertical ? verticalArea : horizontalArea) += blocks[k].box.width() * blocks[k].box.height() / 64;
        const bool rightToLeft = verticalArea > horizontalArea;
        std::stable_sort(blocks.begin() + i, blocks.begin() + j, [rightToLeft](const RecognizedBlock& a, const RecognizedBlock& b) {
            return rightToLeft ? a.box.center().x() > b.box.center().x() : a.box.center().x() < b.box.center().x();
        });
        for (size_t k = i; k < j; ++k)
            ordered.push_back(std::move(blocks[k]));
        i = j;
    }
    blocks = std::move(ordered);
}

void sortLines(RecognizedBlock& block)
{
    std::stable_sort(block.lines.begin(), block.lines.end(), [&](const RecognizedLine& a, const RecognizedLine& b) {
        if (block.vertical)
            return a.box.center().x() > b.box.center().x();
        return a.box.center().y() < b.box.center().y();
    });
}

struct Symbol {
    QString text;
    QRect box;
    float confidence = 0;
    bool wordStart = false;
};

struct RawLine {
    QRect box;
    float confidence = 0;
    std::vector<Symbol> symbols;
};

// Gives the symbols of a vertical line even cells down its box: characters
// in a column are set one per cell.
void shareOutColumn(RawLine& line)
{
    const int n = int(line.symbols.size()), y0 = line.box.top(), y1 = line.box.bottom() + 1;
    for (int m = 0; m < n; ++m) {
        const int a = y0 + (y1 - y0) * m / n, b = y0 + (y1 - y0) * (m + 1) / n;
        line.symbols[size_t(m)].box = QRect(line.box.left(), a, line.box.width(), std::max(1, b - a));
    }
}

// Reads every line the recogniser found in its current rectangle.
std::vector<RawLine> collectLines(tesseract::TessBaseAPI& api, bool vertical)
{
    std::vector<RawLine> lines;
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (!it)
        return lines;
    it->Begin();
    RawLine* line = nullptr;
    do {
        if (it->Empty(tesseract::RIL_SYMBOL))
            continue;
        if (!line || it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) {
            lines.emplace_back();
            line = &lines.back();
            line->box = boxAt(it.get(), tesseract::RIL_TEXTLINE);
            line->confidence = it->Confidence(tesseract::RIL_TEXTLINE);
        }
        const bool wordStart = it->IsAtBeginningOf(tesseract::RIL_WORD);
        std::unique_ptr<char[]> utf8(it->GetUTF8Text(tesseract::RIL_SYMBOL));
        if (!utf8)
            continue;
        const QString symbol = QString::fromUtf8(utf8.get()).trimmed();
        if (symbol.isEmpty())
            continue;
        // Symbol boxes of vertical lines come back in a turned frame; their
        // word boxes are right, so vertical symbols share out their word's
        // box down the column (Japanese characters are about square).
        line->symbols.push_back(Symbol{symbol, vertical ? boxAt(it.get(), tesseract::RIL_WORD) : boxAt(it.get(), tesseract::RIL_SYMBOL),
                                       it->Confidence(tesseract::RIL_SYMBOL), wordStart});
    } while (it->Next(tesseract::RIL_SYMBOL));
    if (vertical) {
        for (RawLine& l : lines) {
            size_t k = 0;
            while (k < l.symbols.size()) {
                size_t end = k + 1;
                while (end < l.symbols.size() && !l.symbols[end].wordStart)
                    ++end;
                const QRect word = l.symbols[k].box;
                const int n = int(end - k);
                for (int m = 0; m < n; ++m) {
                    const int y0 = word.top() + word.height() * m / n, y1 = word.top() + word.height() * (m + 1) / n;
                    l.symbols[k + size_t(m)].box = QRect(l.box.left(), y0, l.box.width(), std::max(1, y1 - y0));
                }
                k = end;
            }
        }
    }
    std::erase_if(lines, [](const RawLine& l) { return l.symbols.empty(); });
    return lines;
}

// A speck of dirt before or after a line is read as a dash, a dot or an
// underscore: a tiny symbol set apart from the rest of the line. It goes.
void dropEndSpecks(RawLine& line, bool vertical)
{
    const int em = std::max(4, vertical ? line.box.width() : line.box.height());
    auto isSpeck = [&](const Symbol& s, const Symbol& neighbour) {
        const uint c = s.text.toUcs4().value(0);
        if (s.text.size() != 1 || isCjk(c) || QChar(c).isLetterOrNumber())
            return false;
        const bool tiny = s.box.width() * s.box.height() * 8 < em * em;
        const int gap = vertical ? std::max(neighbour.box.top() - s.box.bottom(), s.box.top() - neighbour.box.bottom())
                                 : std::max(neighbour.box.left() - s.box.right(), s.box.left() - neighbour.box.right());
        return tiny && gap > em / 2;
    };
    while (line.symbols.size() >= 2 && isSpeck(line.symbols.front(), line.symbols[1])) {
        line.symbols.erase(line.symbols.begin());
        line.symbols.front().wordStart = true;
    }
    while (line.symbols.size() >= 2 && isSpeck(line.symbols.back(), line.symbols[line.symbols.size() - 2]))
        line.symbols.pop_back();
}

// Latin words in a vertical column are usually set sideways (turned a
// quarter clockwise); the vertical model reads them as a jumble that holds
// Latin letters. Each such stretch of the column is read again turned back,
// with the horizontal model, and replaced when that reading is plain Latin.
void rereadSidewaysLatin(RawLine& line, const QImage& grey, tesseract::TessBaseAPI& horizontal, int dpi)
{
    auto isLetter = [](const Symbol& s) {
        const QChar c = s.text.at(0);
        return s.text.size() == 1 && c.unicode() < 0x80 && c.isLetter();
    };
    const int em = std::max(8, line.box.width());
    size_t k = 0;
    while (k < line.symbols.size()) {
        if (!isLetter(line.symbols[k])) {
            ++k;
            continue;
        }
        // A stretch: letters with at most two other symbols between them,
        // plus one odd symbol (Latin, katakana, small っ, a bracket)
        // on either side.
        size_t first = k, last = k;
        for (size_t m = k + 1; m < line.symbols.size() && m <= last + 3; ++m)
            if (isLetter(line.symbols[m]))
                last = m;
        auto odd = [&](size_t m) {
            const uint c = line.symbols[m].text.toUcs4().value(0);
            return c < 0x3000 || (c >= 0x30A0 && c <= 0x30FF && c != 0x30FC) || c == 0x3063 || c == 0x300C || c == 0x300D;
        };
        for (int grow = 0; grow < 1 && first > 0 && odd(first - 1); ++grow)
            --first;
        for (int grow = 0; grow < 1 && last + 1 < line.symbols.size() && odd(last + 1); ++grow)
            ++last;
        const int top = line.symbols[first].box.top() - em / 4;
        const int bottom = line.symbols[last].box.bottom() + em / 4;
        const QRect area = QRect(line.box.left() - em / 4, top, line.box.width() + em / 2, bottom - top + 1).intersected(grey.rect());
        k = last + 1;
        if (area.width() < 8 || area.height() < 8)
            continue;
        const QImage turned = grey.copy(area).transformed(QTransform().rotate(-90));
        horizontal.SetImage(turned.constBits(), turned.width(), turned.height(), 1, int(turned.bytesPerLine()));
        horizontal.SetSourceResolution(dpi);
        horizontal.SetPageSegMode(tesseract::PSM_SINGLE_LINE);
        if (horizontal.Recognize(nullptr) != 0)
            continue;
        std::unique_ptr<char[]> utf8(horizontal.GetUTF8Text());
        const QString text = utf8 ? QString::fromUtf8(utf8.get()).simplified() : QString();
        const int confidence = horizontal.MeanTextConf();
        bool latin = !text.isEmpty();
        bool letters = false;
        for (QChar c : text) {
            if (c.unicode() >= 0x7F || c.unicode() < 0x20)
                latin = false;
            if (c.isLetter())
                letters = true;
        }
        if (!latin || !letters || confidence < 60)
            continue;
        std::vector<Symbol> replacement;
        const int n = int(text.size());
        const int y0 = line.symbols[first].box.top(), span = std::max(1, line.symbols[last].box.bottom() - y0 + 1);
        for (int m = 0; m < n; ++m) {
            if (text.at(m) == QLatin1Char(' '))
                continue;
            const int a = y0 + span * m / n, b = y0 + span * (m + 1) / n;
            replacement.push_back(Symbol{text.mid(m, 1), QRect(line.box.left(), a, line.box.width(), std::max(1, b - a)), float(confidence),
                                         m == 0 || text.at(m - 1) == QLatin1Char(' ')});
        }
        line.symbols.erase(line.symbols.begin() + qsizetype(first), line.symbols.begin() + qsizetype(last) + 1);
        line.symbols.insert(line.symbols.begin() + qsizetype(first), replacement.begin(), replacement.end());
        k = first + replacement.size();
    }
}

RecognizedLine finishLine(const RawLine& raw, bool vertical)
{
    RecognizedLine line;
    line.box = raw.box;
    line.vertical = vertical;
    line.confidence = raw.confidence;
    for (const Symbol& s : raw.symbols) {
        const QRect& box = s.box;
        if (s.wordStart && !line.text.isEmpty() && keepsBlankBetween(lastCodePoint(line.text), s.text.toUcs4().value(0))) {
            const QRect& prev = line.charBoxes.back();
            line.text += QLatin1Char(' ');
            line.charBoxes.push_back(vertical ? QRect(prev.left(), prev.bottom() + 1, prev.width(), std::max(1, box.top() - prev.bottom() - 1))
                                              : QRect(prev.right() + 1, prev.top(), std::max(1, box.left() - prev.right() - 1), prev.height()));
        }
        line.text += s.text;
        for (int k = 0; k < s.text.size(); ++k)
            line.charBoxes.push_back(box);
    }
    return line;
}

} // namespace

int PageText::lineCount() const
{
    int n = 0;
    for (const RecognizedBlock& b : blocks)
        n += int(b.lines.size());
    return n;
}

struct Recognizer::Models {
    std::unique_ptr<tesseract::TessBaseAPI> horizontal;
    std::unique_ptr<tesseract::TessBaseAPI> vertical;
};

Recognizer::Recognizer()
    : models_(std::make_unique<Models>())
{
    QString reason;
    if (!modelsAvailable(&reason))
        throw std::runtime_error(reason.toStdString());
    models_->horizontal = loadModel("jpn");
}

Recognizer::~Recognizer()
{
    if (models_->horizontal)
        models_->horizontal->End();
    if (models_->vertical)
        models_->vertical->End();
}

bool Recognizer::modelsAvailable(QString* reason)
{
    for (const char* name : {"jpn", "jpn_vert", "eng"}) {
        const QString path = QString::fromUtf8(tessdataDir) + QLatin1Char('/') + QLatin1String(name) + QLatin1String(".traineddata");
        if (!QFileInfo(path).isReadable()) {
            if (reason)
                *reason = QStringLiteral("文字認識のデータがありません: ") + path;
            return false;
        }
    }
    return true;
}

PageText Recognizer::recognize(const QImage& page, int dpi)
{
    PageText result;
    result.imageSize = page.size();
    if (page.isNull())
        return result;
    const QImage grey = page.convertToFormat(QImage::Format_Grayscale8);

    tesseract::TessBaseAPI& horizontal = *models_->horizontal;
    horizontal.SetPageSegMode(tesseract::PSM_AUTO);
    horizontal.SetImage(grey.constBits(), grey.width(), grey.height(), 1, int(grey.bytesPerLine()));
    horizontal.SetSourceResolution(dpi);

    std::vector<LayoutBlock> layout;
    {
        std::unique_ptr<tesseract::PageIterator> it(horizontal.AnalyseLayout());
        if (it) {
            it->Begin();
            bool skipBlock = false;
            tesseract::WritingDirection direction = tesseract::WRITING_DIRECTION_LEFT_TO_RIGHT;
            do {
                if (layout.empty() || it->IsAtBeginningOf(tesseract::RIL_BLOCK)) {
                    if (!layout.empty() && !skipBlock)
                        layout.back().vertical = decideVertical(layout.back(), direction);
                    skipBlock = !PTIsTextType(it->BlockType());
                    if (skipBlock)
                        continue;
                    tesseract::Orientation orientation;
                    tesseract::TextlineOrder order;
                    float deskew = 0;
                    it->Orientation(&orientation, &direction, &order, &deskew);
                    layout.push_back(LayoutBlock{boxAt(it.get(), tesseract::RIL_BLOCK), {}, false});
                }
                if (skipBlock)
                    continue;
                const QRect line = boxAt(it.get(), tesseract::RIL_TEXTLINE);
                if (line.isValid())
                    layout.back().lines.push_back(line);
            } while (it->Next(tesseract::RIL_TEXTLINE));
            if (!layout.empty() && !skipBlock)
                layout.back().vertical = decideVertical(layout.back(), direction);
        }
    }

    mergeRowFragments(layout);

    bool verticalImageSet = false;
    bool horizontalHoldsPage = true;
    for (const LayoutBlock& lb : layout) {
        if (lb.box.width() < 4 || lb.box.height() < 4)
            continue;
        tesseract::TessBaseAPI* api = &horizontal;
        if (lb.vertical) {
            if (!models_->vertical)
                models_->vertical = loadModel("jpn_vert");
            api = models_->vertical.get();
            if (!verticalImageSet) {
                api->SetImage(grey.constBits(), grey.width(), grey.height(), 1, int(grey.bytesPerLine()));
                api->SetSourceResolution(dpi);
                verticalImageSet = true;
            }
            api->SetPageSegMode(tesseract::PSM_SINGLE_BLOCK_VERT_TEXT);
        } else {
            if (!horizontalHoldsPage) {
                api->SetImage(grey.constBits(), grey.width(), grey.height(), 1, int(grey.bytesPerLine()));
                api->SetSourceResolution(dpi);
                horizontalHoldsPage = true;
            }
            api->SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
        }
        const int pad = 6;
        const QRect area = lb.box.adjusted(-pad, -pad, pad, pad).intersected(QRect(QPoint(0, 0), grey.size()));
        api->SetRectangle(area.left(), area.top(), area.width(), area.height());
        if (api->Recognize(nullptr) != 0)
            continue;
        RecognizedBlock block;
        block.box = lb.box;
        block.vertical = lb.vertical;
        std::vector<RawLine> rawLines = collectLines(*api, lb.vertical);
        // A padded rectangle can reach into the next block: keep only lines
        // that belong to this one.
        std::erase_if(rawLines, [&](const RawLine& l) { return !lb.box.contains(l.box.center()); });
        for (RawLine& raw : rawLines) {
            // Specks of scanner noise come back as a lone character or two
            // that the recogniser itself does not believe.
            if (raw.confidence < 30 && raw.symbols.size() <= 2)
                continue;
            if (!lb.vertical) {
                dropEndSpecks(raw, false);
            } else {
                rereadSidewaysLatin(raw, grey, horizontal, dpi);
                shareOutColumn(raw);
                horizontalHoldsPage = false;
            }
            block.lines.push_back(finishLine(raw, lb.vertical));
        }
        if (block.lines.empty())
            continue;
        sortLines(block);
        result.blocks.push_back(std::move(block));
    }
    horizontal.Clear();
    if (models_->vertical)
        models_->vertical->Clear();
    sortBlocks(result.blocks);
    return result;
}
