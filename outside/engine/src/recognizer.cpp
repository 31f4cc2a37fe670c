#include "recognizer.h"

#include "model_pool.h"
#include "page_turn.h"
#include "recognizer_parts.h"
#include "unread_ink.h"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>
#include <leptonica/allheaders.h>

#include <QFileInfo>
#include <QTransform>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <system_error>

using namespace RecognizerParts;

namespace {

const char* const tessdataDir = ORISCA_TESSDATA_DIR;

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

} // namespace

std::vector<RawLine> RecognizerParts::collectLines(tesseract::TessBaseAPI& api)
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
        line->symbols.push_back(Symbol{symbol, boxAt(it.get(), tesseract::RIL_SYMBOL),
                                       it->Confidence(tesseract::RIL_SYMBOL), wordStart, it->Confidence(tesseract::RIL_WORD)});
    } while (it->Next(tesseract::RIL_SYMBOL));
    std::erase_if(lines, [](const RawLine& l) { return l.symbols.empty(); });
    return lines;
}

std::vector<Symbol> RecognizerParts::symbolsRead(tesseract::TessBaseAPI& api)
{
    std::vector<Symbol> symbols;
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (!it)
        return symbols;
    it->Begin();
    bool wordStart = false;
    do {
        if (it->Empty(tesseract::RIL_SYMBOL))
            continue;
        wordStart = wordStart || it->IsAtBeginningOf(tesseract::RIL_WORD);
        std::unique_ptr<char[]> utf8(it->GetUTF8Text(tesseract::RIL_SYMBOL));
        const QString text = utf8 ? QString::fromUtf8(utf8.get()).trimmed() : QString();
        int l = 0, t = 0, r = 0, b = 0;
        if (text.isEmpty() || !it->BoundingBox(tesseract::RIL_SYMBOL, &l, &t, &r, &b))
            continue;
        symbols.push_back(Symbol{text, QRect(QPoint(l, t), QPoint(r - 1, b - 1)), it->Confidence(tesseract::RIL_SYMBOL), wordStart,
                                 it->Confidence(tesseract::RIL_WORD)});
        wordStart = false;
    } while (it->Next(tesseract::RIL_SYMBOL));
    return symbols;
}

namespace {

// The columns of a vertical block, from the vertical model's own layout
// analysis of the block's area.
std::vector<QRect> columnsOf(tesseract::TessBaseAPI& vertical, const QImage& grey, const QRect& area, int dpi)
{
    std::vector<QRect> columns;
    vertical.SetImage(grey.constBits(), grey.width(), grey.height(), 1, int(grey.bytesPerLine()));
    vertical.SetSourceResolution(dpi);
    vertical.SetPageSegMode(tesseract::PSM_SINGLE_BLOCK_VERT_TEXT);
    vertical.SetRectangle(area.left(), area.top(), area.width(), area.height());
    std::unique_ptr<tesseract::PageIterator> it(vertical.AnalyseLayout());
    if (it) {
        it->Begin();
        do {
            const QRect line = boxAt(it.get(), tesseract::RIL_TEXTLINE);
            if (line.width() >= 4 && line.height() >= 4)
                columns.push_back(line);
        } while (it->Next(tesseract::RIL_TEXTLINE));
    }
    vertical.Clear();
    return columns;
}

} // namespace

namespace RecognizerParts {

std::vector<MissedLine> findMissedLines(const QImage& grey, const PageText& page, int em)
{
    const UnreadInk grid = unreadInk(grey, page, em);
    const int g = UnreadInk::cell, gw = grid.cols, gh = grid.rows;
    const std::vector<uchar>& ink = grid.ink;

    std::vector<MissedLine> found;
    std::vector<uchar> used(ink.size(), 0);
    // Along the column first, then along the row: ink is joined across
    // gaps shorter than half an em in one direction only, so neighbouring
    // lines stay apart. Along a row the gap is an em: words there are set
    // apart by blanks (高橋 直樹 様, an addressee the layout left out, fell
    // apart into its words at half an em), and the columns of a vertical
    // page are taken first.
    for (bool vertical : {true, false}) {
        const int reachAlong = std::max(1, (vertical ? em / 2 : em) / g), reachAcross = 1;
        const int rx = vertical ? reachAcross : reachAlong, ry = vertical ? reachAlong : reachAcross;
        std::vector<int> label(ink.size(), -1);
        int next = 0;
        for (int start = 0; start < gw * gh; ++start) {
            if (!ink[size_t(start)] || used[size_t(start)] || label[size_t(start)] >= 0)
                continue;
            std::vector<int> stack{start};
            label[size_t(start)] = next;
            QRect box;
            int cells = 0;
            while (!stack.empty()) {
                const int c = stack.back();
                stack.pop_back();
                const int cx = c % gw, cy = c / gw;
                box = box.united(QRect(cx * g, cy * g, g, g));
                ++cells;
                for (int dy = -ry; dy <= ry; ++dy) {
                    for (int dx = -rx; dx <= rx; ++dx) {
                        const int nx = cx + dx, ny = cy + dy;
                        if (nx < 0 || ny < 0 || nx >= gw || ny >= gh)
                            continue;
                        const size_t n = size_t(ny) * size_t(gw) + size_t(nx);
                        if (ink[n] && !used[n] && label[n] < 0) {
                            label[n] = next;
                            stack.push_back(int(n));
                        }
                    }
                }
            }
            const int along = vertical ? box.height() : box.width(), across = vertical ? box.width() : box.height();
            // A line of type: at least three characters long, as thick as
            // its characters and no thicker than two of them (four for a
            // horizontal heading); a rule or a speck is not.
            if (along >= em * 3 && across >= em / 2 && across <= (vertical ? em * 2 : em * 4) && cells * g * g >= em * em / 2) {
                found.push_back(MissedLine{box.intersected(grey.rect()), vertical});
                for (size_t k = 0; k < label.size(); ++k)
                    if (label[k] == next)
                        used[k] = 1;
            }
            ++next;
        }
    }
    return found;
}

} // namespace RecognizerParts

namespace {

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
        line.weakestWord = std::min(line.weakestWord, s.wordConfidence);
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

Recognizer::Recognizer(std::shared_ptr<ModelPool> pool)
    : pool_(std::move(pool))
{
}

Recognizer::Recognizer()
    : Recognizer(std::make_shared<ModelPool>(2))
{
}

Recognizer::~Recognizer() = default;

bool Recognizer::modelsAvailable(QString* reason)
{
    for (const char* name : {"jpn", "jpn_vert", "eng", "osd"}) {
        const QString path = QString::fromUtf8(tessdataDir) + QLatin1Char('/') + QLatin1String(name) + QLatin1String(".traineddata");
        if (!QFileInfo(path).isReadable()) {
            if (reason)
                *reason = QStringLiteral("文字認識のデータがありません: ") + path;
            return false;
        }
    }
    return true;
}

namespace {

// The page's blocks as the horizontal model's layout analysis finds them.
std::vector<LayoutBlock> analyseLayout(tesseract::TessBaseAPI& horizontal)
{
    std::vector<LayoutBlock> layout;
    horizontal.SetPageSegMode(tesseract::PSM_AUTO);
    // Layout analysis ends by cutting each line into words and tests each
    // row for type set at a fixed pitch, which it need not do here; but
    // Tesseract keeps that test's switch (textord_disable_pitch_test) for
    // all models of the process at once, and turning it off for one layout
    // would change the blocks other threads read meanwhile.
    std::unique_ptr<tesseract::PageIterator> it(horizontal.AnalyseLayout());
    if (!it)
        return layout;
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
    return layout;
}

// A page is read in steps (layout and horizontal blocks, upright columns,
// sideways columns); each step frees most of what it allocated. Handing that
// back to the system between steps keeps the workers' peaks from adding up,
// as their steps rarely line up.
void releaseFreedMemory()
{
    ::malloc_trim(0);
}

void setPage(tesseract::TessBaseAPI& api, const QImage& grey, int dpi)
{
    api.SetImage(grey.constBits(), grey.width(), grey.height(), 1, int(grey.bytesPerLine()));
    api.SetSourceResolution(dpi);
}

// A line with a symbol the recogniser doubts (it rates correctly read type
// at 97 to 100) is read once more, from a despeckled copy of the page, and
// the surer reading of each differing stretch kept. Only the stretches where
// the second reading could win are read again, each with a few symbols of
// the line around it: the rest of the line would cost as much again and
// change nothing. `horizontal` holds the horizontal model; its image is
// replaced.
void readDoubtfulLineAgain(const QImage& grey, RawLine& line, tesseract::TessBaseAPI& horizontal, int dpi)
{
    const float doubtful = 95;
    if (std::none_of(line.symbols.begin(), line.symbols.end(), [&](const Symbol& s) { return s.confidence < doubtful; }))
        return;
    const int em = std::max(8, line.box.height());
    const std::vector<DoubtfulStretch> stretches = doubtfulStretches(line.symbols, 97, 3, em / 4);
    // From the line's end, so that the symbols of the stretches before keep
    // their places.
    for (auto stretch = stretches.rbegin(); stretch != stretches.rend(); ++stretch) {
        const QRect area = QRect(QPoint(stretch->left, line.box.top() - em / 4), QPoint(stretch->right, line.box.bottom() + em / 4)).intersected(grey.rect());
        if (area.isEmpty())
            continue;
        const QImage image = withPaperMargin(despeckled(grey.copy(area)), em / 2);
        setPage(horizontal, image, dpi);
        horizontal.SetPageSegMode(tesseract::PSM_SINGLE_LINE);
        if (horizontal.Recognize(nullptr) != 0)
            continue;
        std::vector<Symbol> second;
        const QPoint origin = area.topLeft() - QPoint(em / 2, em / 2);
        for (RawLine& l : collectLines(horizontal)) {
            for (Symbol& s : l.symbols) {
                s.box.translate(origin);
                second.push_back(std::move(s));
            }
        }
        const auto from = line.symbols.begin() + qsizetype(stretch->from), to = line.symbols.begin() + qsizetype(stretch->to);
        const bool wordStart = from->wordStart;
        std::vector<Symbol> merged = mergeSecondReading(std::vector<Symbol>(from, to), second);
        // A stretch read alone starts a word; inside the line it starts one
        // where the first reading did.
        if (!merged.empty())
            merged.front().wordStart = wordStart;
        line.symbols.insert(line.symbols.erase(from, to), merged.begin(), merged.end());
    }
}

// The page image Tesseract copied in SetImage(), if it holds exactly the
// pixels of `grey`.
bool sameGreyPage(tesseract::TessBaseAPI& api, const QImage& grey)
{
    Pix* pix = api.GetInputImage();
    if (!pix || pixGetDepth(pix) != 8 || pixGetColormap(pix) || pixGetWidth(pix) != grey.width() || pixGetHeight(pix) != grey.height())
        return false;
    const l_uint32* data = pixGetData(pix);
    const int wpl = pixGetWpl(pix);
    for (int y = 0; y < grey.height(); ++y) {
        const l_uint32* line = data + y * wpl;
        const uchar* row = grey.constScanLine(y);
        for (int x = 0; x < grey.width(); ++x)
            if (GET_DATA_BYTE(line, x) != row[x])
                return false;
    }
    return true;
}

// A copy of the page image Tesseract holds (see sameGreyPage()).
QImage greyPageOf(tesseract::TessBaseAPI& api)
{
    Pix* pix = api.GetInputImage();
    if (!pix || pixGetDepth(pix) != 8)
        throw std::runtime_error("ページの画像が認識の途中で失われました");
    QImage grey(pixGetWidth(pix), pixGetHeight(pix), QImage::Format_Grayscale8);
    const l_uint32* data = pixGetData(pix);
    const int wpl = pixGetWpl(pix);
    for (int y = 0; y < grey.height(); ++y) {
        const l_uint32* line = data + y * wpl;
        uchar* row = grey.scanLine(y);
        for (int x = 0; x < grey.width(); ++x)
            row[x] = uchar(GET_DATA_BYTE(line, x));
    }
    return grey;
}

// The order in which to read items of the given sizes: the largest first,
// so that threads sharing them finish close together.
std::vector<size_t> largestFirst(const std::vector<long long>& sizes)
{
    std::vector<size_t> order(sizes.size());
    for (size_t k = 0; k < order.size(); ++k)
        order[k] = k;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return sizes[a] > sizes[b]; });
    return order;
}

} // namespace

PageText Recognizer::recognize(QImage page, int dpi)
{
    return readPage(std::move(page), dpi, nullptr);
}

PageText Recognizer::readPage(QImage page, int dpi, QImage* giveBack)
{
    PageText result;
    result.imageSize = page.size();
    result.frameSize = page.size();
    if (page.isNull())
        return result;
    QImage grey = std::move(page).convertToFormat(QImage::Format_Grayscale8);
    const QRect pageRect = grey.rect();

    // First the horizontal model: the layout, then the horizontal blocks.
    std::vector<LayoutBlock> layout;
    std::vector<std::vector<RawLine>> rawLines;
    std::vector<QRect> areas;
    {
        ModelPool::Lease lease = pool_->take(TextModel::Horizontal);
        tesseract::TessBaseAPI& horizontal = lease.api();
        setPage(horizontal, grey, dpi);
        // Tesseract keeps a copy of the page from here on; while the
        // horizontal model works, ours is let go (when nothing else holds
        // it) and taken back from that copy afterwards. Helpers reading
        // blocks take their page from that copy too.
        const bool handedOver = sameGreyPage(horizontal, grey);
        if (handedOver)
            grey = QImage();
        layout = analyseLayout(horizontal);
        mergeRowFragments(layout);
        rawLines.resize(layout.size());
        std::vector<size_t> blocks;
        std::vector<long long> blockSizes;
        for (size_t i = 0; i < layout.size(); ++i) {
            const LayoutBlock& lb = layout[i];
            const int pad = 6;
            areas.push_back(lb.box.adjusted(-pad, -pad, pad, pad).intersected(pageRect));
            if (lb.vertical || lb.box.width() < 4 || lb.box.height() < 4)
                continue;
            blocks.push_back(i);
            blockSizes.push_back((long long)areas[i].width() * areas[i].height());
        }
        const std::vector<size_t> order = largestFirst(blockSizes);
        Pix* const page = horizontal.GetInputImage();
        pool_->share(
            TextModel::Horizontal, lease, blocks.size(),
            [&](tesseract::TessBaseAPI& api, size_t k) {
                const size_t i = blocks[order[k]];
                api.SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
                api.SetRectangle(areas[i].left(), areas[i].top(), areas[i].width(), areas[i].height());
                if (api.Recognize(nullptr) != 0)
                    return;
                rawLines[i] = collectLines(api);
                std::erase_if(rawLines[i], [&](const RawLine& l) { return !layout[i].box.contains(l.box.center()); });
            },
            [&](tesseract::TessBaseAPI& api) {
                // Tesseract only reads the page it copies here.
                api.SetImage(page);
                api.SetSourceResolution(dpi);
            });
        if (handedOver)
            grey = greyPageOf(horizontal);
        horizontal.Clear();

        std::vector<RawLine*> lines;
        for (std::vector<RawLine>& block : rawLines)
            for (RawLine& raw : block)
                lines.push_back(&raw);
        pool_->share(TextModel::Horizontal, lease, lines.size(), [&](tesseract::TessBaseAPI& api, size_t k) {
            readDoubtfulLineAgain(grey, *lines[k], api, dpi);
        });
        horizontal.Clear();
    }
    releaseFreedMemory();

    // Then the vertical blocks: their columns and the upright reading with
    // the vertical model, the sideways reading with the horizontal one.
    std::vector<std::pair<size_t, QRect>> columns;
    std::vector<UprightColumn> upright;
    {
        std::vector<size_t> blocks;
        std::vector<long long> blockSizes;
        for (size_t i = 0; i < layout.size(); ++i) {
            const LayoutBlock& lb = layout[i];
            if (!lb.vertical || lb.box.width() < 4 || lb.box.height() < 4)
                continue;
            blocks.push_back(i);
            blockSizes.push_back((long long)areas[i].width() * areas[i].height());
        }
        std::optional<ModelPool::Lease> lease;
        if (!blocks.empty()) {
            lease = pool_->take(TextModel::Vertical);
            const std::vector<size_t> order = largestFirst(blockSizes);
            std::vector<std::vector<QRect>> found(layout.size());
            pool_->share(TextModel::Vertical, *lease, blocks.size(), [&](tesseract::TessBaseAPI& api, size_t k) {
                const size_t i = blocks[order[k]];
                found[i] = columnsOf(api, grey, areas[i], dpi);
            });
            for (size_t i : blocks) {
                for (const QRect& column : found[i]) {
                    // A padded rectangle can reach into the next block.
                    if (layout[i].box.contains(column.center()))
                        columns.emplace_back(i, column);
                }
            }
            upright.resize(columns.size());
            pool_->share(TextModel::Vertical, *lease, columns.size(), [&](tesseract::TessBaseAPI& api, size_t k) {
                upright[k] = readColumnUpright(grey, columns[k].second, api, dpi);
            });
        }
    }
    if (!columns.empty()) {
        releaseFreedMemory();
        ModelPool::Lease lease = pool_->take(TextModel::Horizontal);
        std::vector<RawLine> finished(columns.size());
        pool_->share(TextModel::Horizontal, lease, columns.size(), [&](tesseract::TessBaseAPI& api, size_t k) {
            finished[k] = finishColumn(grey, upright[k], api, dpi);
        });
        for (size_t k = 0; k < columns.size(); ++k)
            rawLines[columns[k].first].push_back(std::move(finished[k]));
    }

    for (size_t i = 0; i < layout.size(); ++i) {
        const LayoutBlock& lb = layout[i];
        RecognizedBlock block;
        block.box = lb.box;
        block.vertical = lb.vertical;
        for (RawLine& raw : rawLines[i]) {
            // Specks of scanner noise come back as a lone character or two
            // that the recogniser itself does not believe.
            if (raw.symbols.empty() || (raw.confidence < 30 && raw.symbols.size() <= 2))
                continue;
            if (!lb.vertical) {
                dropKanaReadTwice(raw);
                dropEndSpecks(raw, false);
                for (const RawLine& part : splitAtWideGaps(std::move(raw)))
                    block.lines.push_back(finishLine(part, false));
                continue;
            }
            dropKanaReadTwice(raw);
            dropStrayIterationMarks(raw);
            block.lines.push_back(finishLine(raw, lb.vertical));
        }
        if (block.lines.empty())
            continue;
        sortLines(block);
        result.blocks.push_back(std::move(block));
    }
    recoverMissedLines(grey, result, dpi);
    sortBlocks(result.blocks);
    if (giveBack)
        *giveBack = std::move(grey);
    return result;
}

void Recognizer::recoverMissedLines(const QImage& grey, PageText& result, int dpi)
{
    // The size of the page's type: the median thickness of its lines.
    std::vector<int> thickness;
    for (const RecognizedBlock& b : result.blocks)
        for (const RecognizedLine& l : b.lines)
            thickness.push_back(l.vertical ? l.box.width() : l.box.height());
    std::sort(thickness.begin(), thickness.end());
    const int em = thickness.empty() ? dpi * 12 / 72 * 3 / 4 : std::clamp(thickness[thickness.size() / 2] * 3 / 4, 12, dpi);
    const std::vector<MissedLine> missed = findMissedLines(grey, result, em);
    if (missed.empty())
        return;
    // Each line on its own model, shared with the workers that have no
    // pages left: the vertical ones upright first, then all of them with
    // the horizontal model.
    std::vector<size_t> vertical;
    for (size_t k = 0; k < missed.size(); ++k)
        if (missed[k].vertical)
            vertical.push_back(k);
    std::vector<UprightColumn> upright(missed.size());
    if (!vertical.empty()) {
        ModelPool::Lease lease = pool_->take(TextModel::Vertical);
        pool_->share(TextModel::Vertical, lease, vertical.size(), [&](tesseract::TessBaseAPI& api, size_t j) {
            const size_t k = vertical[j];
            upright[k] = readColumnUpright(grey, missed[k].box, api, dpi);
        });
    }
    std::vector<RawLine> read(missed.size());
    {
        ModelPool::Lease lease = pool_->take(TextModel::Horizontal);
        pool_->share(TextModel::Horizontal, lease, missed.size(), [&](tesseract::TessBaseAPI& horizontal, size_t k) {
            RawLine& raw = read[k];
            if (missed[k].vertical) {
                raw = finishColumn(grey, upright[k], horizontal, dpi);
                return;
            }
            setPage(horizontal, grey, dpi);
            horizontal.SetPageSegMode(tesseract::PSM_SINGLE_LINE);
            const QRect area = missed[k].box.adjusted(-em / 4, -em / 4, em / 4, em / 4).intersected(grey.rect());
            horizontal.SetRectangle(area.left(), area.top(), area.width(), area.height());
            if (horizontal.Recognize(nullptr) == 0) {
                std::vector<RawLine> lines = collectLines(horizontal);
                if (lines.size() == 1)
                    raw = std::move(lines.front());
            }
            // Type much larger than the page's (a heading) can come back
            // empty as a line, yet be read
            // with room around it, as a block.
            if (raw.symbols.empty() && missed[k].box.height() > em * 2) {
                const int room = missed[k].box.height() / 2;
                const QRect wider = missed[k].box.adjusted(-room, -room, room, room).intersected(grey.rect());
                horizontal.SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
                horizontal.SetRectangle(wider.left(), wider.top(), wider.width(), wider.height());
                if (horizontal.Recognize(nullptr) == 0) {
                    std::vector<RawLine> lines = collectLines(horizontal);
                    if (lines.size() == 1)
                        raw = std::move(lines.front());
                }
            }
            horizontal.Clear();
            dropEndSpecks(raw, false);
        });
    }
    for (size_t k = 0; k < missed.size(); ++k) {
        RawLine& raw = read[k];
        // Only text the recogniser believes: a missed region may be a picture.
        int letters = 0;
        for (const Symbol& sym : raw.symbols)
            letters += sym.text.at(0).isLetterOrNumber();
        if (letters < 2 || raw.confidence < 60)
            continue;
        RecognizedBlock block;
        block.box = missed[k].box;
        block.vertical = missed[k].vertical;
        if (missed[k].vertical) {
            dropKanaReadTwice(raw);
            dropStrayIterationMarks(raw);
        }
        block.lines.push_back(finishLine(raw, missed[k].vertical));
        result.blocks.push_back(std::move(block));
    }
}

int Recognizer::uprightTurn(const QImage& grey, int dpi)
{
    // One orientation model for the whole run: few pages need it, and each
    // worker holding its own would cost memory on every page in flight.
    static std::mutex mutex;
    static std::unique_ptr<tesseract::TessBaseAPI> shared;
    std::lock_guard<std::mutex> lock(mutex);
    if (!shared) {
        auto api = std::make_unique<tesseract::TessBaseAPI>();
        if (api->Init(tessdataDir, "osd", tesseract::OEM_TESSERACT_ONLY) != 0)
            throw std::runtime_error("文字の向きを調べるデータ（osd）を読み込めません");
        shared = std::move(api);
    }
    tesseract::TessBaseAPI& api = *shared;
    api.SetPageSegMode(tesseract::PSM_OSD_ONLY);
    setPage(api, grey, dpi);
    int degrees = 0;
    float confidence = 0;
    const char* script = nullptr;
    float scriptConfidence = 0;
    const bool found = api.DetectOrientationScript(&degrees, &confidence, &script, &scriptConfidence);
    api.Clear();
    // The model's confidence runs from about 0 to 50 and more; below a few
    // points it is guessing.
    if (!found || confidence < 2)
        return 0;
    // Tesseract gives the text's orientation counter-clockwise: the page is
    // made upright by turning it that far back.
    return ((360 - degrees) % 360 + 360) % 360;
}

PageText Recognizer::recognizeUpright(QImage page, int dpi)
{
    QImage grey = std::move(page).convertToFormat(QImage::Format_Grayscale8);
    const QSize imageSize = grey.size();
    // A tilted page is straightened first. Scans lie within a degree or so,
    // which the recogniser reads as they are: those are not resampled.
    QTransform straighten;
    const double tilt = PageTurn::tiltOf(grey);
    if (std::abs(tilt) > 1.0)
        grey = PageTurn::turned(grey, -tilt, &straighten);
    auto readTurned = [&](int quarter) {
        QTransform toFrame = straighten;
        PageText text;
        if (quarter == 0) {
            // The page goes in and comes back, so that no second copy of it
            // is held while it is read.
            text = readPage(std::move(grey), dpi, &grey);
        } else {
            QTransform turn;
            text = recognize(PageTurn::turned(grey, quarter, &turn), dpi);
            toFrame = toFrame * turn;
        }
        text.frameSize = text.imageSize;
        text.imageSize = imageSize;
        text.frameToImage = toFrame.inverted();
        // What a straightened page reads along its new edges is the edge of
        // the picture, not text.
        const QRectF image(QPointF(0, 0), QSizeF(imageSize));
        for (RecognizedBlock& b : text.blocks) {
            std::erase_if(b.lines, [&](const RecognizedLine& l) {
                const QRectF on = text.frameToImage.mapRect(QRectF(l.box));
                const QRectF inside = on.intersected(image);
                return inside.width() * inside.height() < on.width() * on.height() * 0.9;
            });
        }
        std::erase_if(text.blocks, [](const RecognizedBlock& b) { return b.lines.empty(); });
        return text;
    };
    PageText best = readTurned(0);
    // Upright type reads with a confidence the recogniser never gives type
    // turned on its side or upside down: horizontal lines read plainly well,
    // or columns read very well, cost nothing more. Otherwise Tesseract's
    // orientation model looks at the page's longest lines, gathered into
    // one small picture.
    const PageTurn::Plausibility horizontal = PageTurn::judge(best, false);
    const PageTurn::Plausibility all = PageTurn::judge(best);
    const bool lines = horizontal.characters * 2 > all.characters;
    const bool upright = lines ? horizontal.plainlyGood() : all.plainlyGoodColumns();
    if (all.characters > 0 && !upright) {
        const int quarter = uprightTurn(PageTurn::longestLines(grey, best), dpi);
        if (quarter != 0) {
            // Unless the model turns columns that read as vertical type into
            // lines that read poorly: then the page was upright.
            PageText other = readTurned(quarter);
            const PageTurn::Plausibility otherHorizontal = PageTurn::judge(other, false);
            const PageTurn::Plausibility otherAll = PageTurn::judge(other);
            const bool wasColumns = !lines;
            const bool becameLines = otherHorizontal.characters * 2 > otherAll.characters;
            if (otherAll.characters > 0 && !(wasColumns && becameLines && !otherHorizontal.plainlyGood()))
                best = std::move(other);
        }
    }
    best.implausible = PageTurn::judge(best).implausible();
    return best;
}
