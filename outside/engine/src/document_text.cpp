/*
 * Turns recognised pages into their final text and derives the outputs from that. finishPage()
 * runs the text steps and builds a FinalPage; the JSON record, the plain text and the text layer
 * are then each made from such pages without changing them. Blocks and lines keep their reading
 * order throughout, and line ids and block numbers are counted from it. Character boxes are
 * matched to the text by code point, not by UTF-16 unit, and are left out where the counts differ.
 * The record stores these boxes as edges along the line, which cellsFromEdges() turns back into
 * boxes.
 */
#include "document_text.h"

#include "recognizer.h"
#include "text_processing.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>

namespace {

// Gives top left, bottom left, top right, bottom right. The far edges are exclusive, unlike
// QRect::right(): left 10 with width 5 gives 15, not 14.
QJsonArray corners(const QRect& r)
{
    const int x0 = r.left(), y0 = r.top(), x1 = r.left() + r.width(), y1 = r.top() + r.height();
    return QJsonArray{QJsonArray{x0, y0}, QJsonArray{x0, y1}, QJsonArray{x1, y0}, QJsonArray{x1, y1}};
}

// Letters and digits below the CJK blocks, which start at 0x2E80. Greek and Cyrillic count too, as
// they also put blanks between words.
bool isLatin(QChar c)
{
    return c.unicode() < 0x2E80 && c.isLetterOrNumber();
}

// Closing brackets and colons count as ends as well, so a label such as 日時： is not joined to the
// line below it. An empty line ends nothing.
bool endsSentence(const QString& s)
{
    static const QString enders = QStringLiteral("。．.!?！？:：」』)）");
    const QString t = s.trimmed();
    return !t.isEmpty() && enders.contains(t.back());
}

// Whether `next` continues `line` inside a block: the line runs to the
// block's far edge, does not end a sentence, and `next` is not indented.
bool runsOn(const FinalLine& line, const FinalLine& next, const QRect& blockBox)
{
    if (endsSentence(line.text))
        return false;
    if (line.vertical) {
        // The line's thickness stands for one character; at least 1, so that a flat box still
        // leaves some tolerance. For vertical text the far edge is the bottom and an indent is
        // measured from the top.
        const int em = std::max(1, line.box.width());
        return blockBox.bottom() - line.box.bottom() < em * 3 / 2 && next.box.top() - blockBox.top() < em * 2 / 3;
    }
    // With a height of 40 the line must end less than 60 pixels before the block's right edge, and
    // the next one must start less than 26 pixels from its left edge.
    const int em = std::max(1, line.box.height());
    return blockBox.right() - line.box.right() < em * 3 / 2 && next.box.left() - blockBox.left() < em * 2 / 3;
}

} // namespace

std::vector<QRect> cellsFromEdges(const QJsonValue& edges, const QString& text, const QRect& lineBox, bool vertical)
{
    const QJsonArray list = edges.toArray();
    // n characters have n + 1 edges. Characters are counted as code points, so a surrogate pair
    // needs one cell.
    if (list.isEmpty() || list.size() != text.toUcs4().size() + 1)
        return {};
    std::vector<QRect> cells;
    for (qsizetype k = 0; k + 1 < list.size(); ++k) {
        // One edge that is no number voids the whole list, since a partial list would no longer
        // match the text.
        if (!list[k].isDouble() || !list[k + 1].isDouble())
            return {};
        // Each cell is at least one pixel long, even where edges coincide or run backwards: edges
        // 10, 10, 25 give cells from 10 to 11 and from 10 to 25.
        const int a = int(std::lround(list[k].toDouble())), b = std::max(a + 1, int(std::lround(list[k + 1].toDouble())));
        cells.push_back(vertical ? QRect(lineBox.left(), a, lineBox.width(), b - a) : QRect(a, lineBox.top(), b - a, lineBox.height()));
    }
    return cells;
}

QJsonObject pageRecord(const FinalPage& page, int pageNumber)
{
    QJsonArray blocks;
    int id = 0;
    // Both are needed to describe a frame. For a turned page the box is mapped to the image, where
    // a slanted line gets the upright rectangle around it, widened to whole pixels and clipped to
    // the image.
    const bool turned = !page.frameToImage.isIdentity() && !page.frameSize.isEmpty();
    const QTransform& m = page.frameToImage;
    // Frame width and height, then the six affine coefficients. The values have no names in the
    // record, so their order is part of the format.
    const QJsonArray frame{page.frameSize.width(), page.frameSize.height(), m.m11(), m.m12(), m.m21(), m.m22(), m.dx(), m.dy()};
    for (const auto& block : page.blocks) {
        QJsonArray lines;
        for (const FinalLine& line : block) {
            QJsonObject o;
            if (turned) {
                // The box on the page image; the line's own box in the
                // upright frame and the frame's place stay beside it, so
                // that re-embedding can lay the line along its ink again.
                o.insert(QStringLiteral("boundingBox"), corners(page.frameToImage.mapRect(QRectF(line.box)).toAlignedRect().intersected(QRect(QPoint(0, 0), page.imageSize))));
                o.insert(QStringLiteral("frame_box"), corners(line.box));
                o.insert(QStringLiteral("frame"), frame);
            } else {
                o.insert(QStringLiteral("boundingBox"), corners(line.box));
            }
            // Not reset between blocks, so an id is unique within its page.
            o.insert(QStringLiteral("id"), id++);
            o.insert(QStringLiteral("isVertical"), line.vertical ? QStringLiteral("true") : QStringLiteral("false"));
            o.insert(QStringLiteral("text"), line.text);
            o.insert(QStringLiteral("isTextline"), QStringLiteral("true"));
            // The record holds 0 to 1: a confidence of 87.5 becomes 0.875, and values out of range
            // are clamped first.
            o.insert(QStringLiteral("confidence"), double(std::clamp(line.confidence, 0.0f, 100.0f)) / 100.0);
            o.insert(QStringLiteral("class_index"), 1);
            o.insert(QStringLiteral("raw_text"), line.rawText);
            if (qsizetype(line.cells.size()) == line.text.toUcs4().size() && !line.cells.empty()) {
                // Where each character starts along the line (x, or y in a
                // vertical line) and where the last one ends: re-embedding
                // places the characters again from these.
                QJsonArray edges;
                for (const QRect& c : line.cells)
                    edges.append(line.vertical ? c.top() : c.left());
                // QRect::right() and bottom() name the last pixel inside, so 1 is added to get the
                // exclusive edge that cellsFromEdges() expects. A cell at 10 with width 5 ends at
                // 14 + 1 = 15 and is read back with width 5.
                edges.append(line.vertical ? line.cells.back().bottom() + 1 : line.cells.back().right() + 1);
                o.insert(QStringLiteral("char_edges"), edges);
            }
            lines.append(o);
        }
        blocks.append(lines);
    }
    // A page without text still gets one empty block in "contents".
    if (blocks.isEmpty())
        blocks.append(QJsonArray());
    QJsonObject info;
    info.insert(QStringLiteral("img_width"), page.imageSize.width());
    info.insert(QStringLiteral("img_height"), page.imageSize.height());
    info.insert(QStringLiteral("img_path"), QString());
    info.insert(QStringLiteral("img_name"), QStringLiteral("page%1.png").arg(pageNumber));
    QJsonObject o;
    o.insert(QStringLiteral("contents"), blocks);
    o.insert(QStringLiteral("imginfo"), info);
    return o;
}

QString documentText(const std::vector<FinalPage>& pages, long long* wrapJoined)
{
    long long joins = 0;
    QStringList pageTexts;
    for (const FinalPage& page : pages) {
        QStringList paragraphs;
        for (const auto& block : page.blocks) {
            std::vector<const FinalLine*> lines;
            QRect blockBox;
            for (const FinalLine& l : block) {
                // Empty lines are skipped before the block's box is formed, so they neither
                // stretch it nor separate two lines that belong together.
                if (l.text.isEmpty())
                    continue;
                lines.push_back(&l);
                blockBox = blockBox.united(l.box);
            }
            if (lines.empty())
                continue;
            QStringList blockParagraphs;
            QString current = lines.front()->text;
            for (size_t i = 1; i < lines.size(); ++i) {
                // The decision rests on the two neighbouring lines as they lie on the page, not on
                // the paragraph gathered so far.
                if (runsOn(*lines[i - 1], *lines[i], blockBox)) {
                    const QString& next = lines[i]->text;
                    // A line break between Latin words stood for a blank: "annual" and "report"
                    // become "annual report". Japanese lines are joined without one, and so is a
                    // line that ends in a hyphen.
                    if (!current.isEmpty() && !next.isEmpty() && isLatin(current.back()) && isLatin(next.front()))
                        current += QLatin1Char(' ');
                    current += next;
                    ++joins;
                } else {
                    blockParagraphs << current;
                    current = lines[i]->text;
                }
            }
            blockParagraphs << current;
            paragraphs << blockParagraphs.join(QLatin1Char('\n'));
        }
        pageTexts << paragraphs.join(QStringLiteral("\n\n"));
    }
    // The count is optional; callers may pass null.
    if (wrapJoined)
        *wrapJoined = joins;
    QString text;
    for (qsizetype i = 0; i < pageTexts.size(); ++i) {
        // Written for empty pages too, so the n-th piece between form feeds stays the n-th page.
        if (i > 0)
            text += QChar(0x0C);
        text += pageTexts[i];
        if (!pageTexts[i].isEmpty())
            text += QLatin1Char('\n');
    }
    return text;
}

// Wrapped lines stay apart here, unlike in documentText().
QString pageLinesText(const FinalPage& page)
{
    QStringList lines;
    for (const auto& block : page.blocks)
        for (const FinalLine& l : block)
            lines << l.text;
    return lines.join(QLatin1Char('\n'));
}

namespace {

// One box per code point of the line's text (the recogniser gives one per
// UTF-16 unit; both halves of a pair share theirs).
std::vector<QRect> codePointBoxes(const RecognizedLine& line)
{
    std::vector<QRect> out;
    // Without one box per unit no box can be assigned to a character, so the boxes count as
    // unknown.
    if (qsizetype(line.charBoxes.size()) != line.text.size())
        return out;
    for (qsizetype i = 0; i < line.text.size(); ++i) {
        // Just the second half of a complete pair is skipped. 𠮷野 has three units and three boxes
        // and yields two; a lone half keeps its box.
        if (line.text.at(i).isLowSurrogate() && i > 0 && line.text.at(i - 1).isHighSurrogate())
            continue;
        out.push_back(line.charBoxes[size_t(i)]);
    }
    return out;
}

} // namespace

// `nfkcChanged` must not be null, and it is added to, so the caller sets the starting value and
// can sum over several pages.
FinalPage finishPage(const PageText& text, Dictionary* dictionary, long long* nfkcChanged)
{
    FinalPage page;
    page.imageSize = text.imageSize;
    page.frameSize = text.frameSize;
    page.frameToImage = text.frameToImage;
    for (const RecognizedBlock& block : text.blocks) {
        std::vector<FinalLine> lines;
        for (const RecognizedLine& line : block.lines) {
            long long changed = 0;
            // Normalising comes before the dictionary, so its entries meet text in one uniform
            // form.
            QString t = yenSigns(normalizeNfkc(line.text, &changed).trimmed());
            *nfkcChanged += changed;
            if (dictionary)
                t = dictionary->apply(t);
            // Tested after the last text step, because the dictionary may also leave a line empty.
            // The changes counted for such a line remain in the total.
            if (t.isEmpty())
                continue;
            // The text steps can change the number of characters, so the boxes are carried from
            // the recognised text over to the final one.
            lines.push_back(FinalLine{line.box, line.vertical, t, line.text, line.confidence,
                                      carryCells(line.text, codePointBoxes(line), t, line.vertical)});
        }
        if (!lines.empty())
            page.blocks.push_back(std::move(lines));
    }
    return page;
}

std::vector<LayerLine> layerLines(const FinalPage& page)
{
    std::vector<LayerLine> layer;
    // Lines of one block share this number, which starts from 0 on each page.
    int blockIndex = 0;
    for (const auto& block : page.blocks) {
        for (const FinalLine& l : block) {
            std::vector<QRectF> cells;
            for (const QRect& c : l.cells)
                cells.emplace_back(c.left(), c.top(), c.width(), c.height());
            layer.push_back(LayerLine{QRectF(l.box.left(), l.box.top(), l.box.width() + 1, l.box.height() + 1), l.text,
                                      l.vertical, blockIndex, std::move(cells)});
        }
        ++blockIndex;
    }
    return layer;
}
