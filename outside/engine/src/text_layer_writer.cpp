#include "text_layer_writer.h"

#include <qpdf/QPDFAnnotationObjectHelper.hh>
#include <qpdf/QPDFMatrix.hh>

#include "glyphless_font.h"

#include <QList>
#include <cmath>
#include <algorithm>
#include <cstdio>
#include <set>
#include <string>

namespace {

std::string num(double v)
{
    // Locale-free, short, enough precision for points.
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", v);
    std::string s(buf);
    while (!s.empty() && s.back() == '0')
        s.pop_back();
    if (!s.empty() && s.back() == '.')
        s.pop_back();
    if (s == "-0")
        s = "0";
    return s;
}

QPDFObjectHandle name(const char* n)
{
    return QPDFObjectHandle::newName(n);
}

// Surrogate code units never stand alone in text, so they are free to name
// the characters beyond the BMP.
constexpr uint firstAstralCid = 0xD800;
constexpr uint lastAstralCid = 0xDFFF;

} // namespace

TextLayerWriter::TextLayerWriter(QPDF& pdf)
    : pdf_(pdf)
{
    // Every CID shows glyph 1 of the font: an empty, full-width glyph.
    std::string cidToGid(65536 * 2, '\0');
    for (size_t i = 1; i < cidToGid.size(); i += 2)
        cidToGid[i] = 1;
    cidToGid_ = QPDFObjectHandle::newStream(&pdf_, cidToGid);
    toUnicode_ = QPDFObjectHandle::newStream(&pdf_, std::string());
    // Vertical metrics of the horizontal font (unused in its writing mode):
    // every glyph moves down 1 em from its cell's lower left corner.
    horizontalFont_ = makeFont("/Identity-H", makeDescriptor(GlyphlessFont::trueTypeProgram()), "[0 -1000]", "[0 65535 -1000 0 0]");
}

QPDFObjectHandle TextLayerWriter::makeDescriptor(const QByteArray& program)
{
    QPDFObjectHandle descriptor = QPDFObjectHandle::newDictionary();
    descriptor.replaceKey("/Type", name("/FontDescriptor"));
    descriptor.replaceKey("/FontName", name("/OriscaInvisible"));
    descriptor.replaceKey("/Flags", QPDFObjectHandle::newInteger(5));
    descriptor.replaceKey("/FontBBox", QPDFObjectHandle::parse("[0 -120 1000 880]"));
    descriptor.replaceKey("/ItalicAngle", QPDFObjectHandle::newInteger(0));
    descriptor.replaceKey("/Ascent", QPDFObjectHandle::newInteger(880));
    descriptor.replaceKey("/Descent", QPDFObjectHandle::newInteger(-120));
    descriptor.replaceKey("/CapHeight", QPDFObjectHandle::newInteger(880));
    descriptor.replaceKey("/StemV", QPDFObjectHandle::newInteger(80));
    QPDFObjectHandle fontFile = QPDFObjectHandle::newStream(&pdf_, program.toStdString());
    fontFile.getDict().replaceKey("/Length1", QPDFObjectHandle::newInteger(program.size()));
    descriptor.replaceKey("/FontFile2", fontFile);
    return pdf_.makeIndirectObject(descriptor);
}

QPDFObjectHandle TextLayerWriter::makeFont(const char* encoding, QPDFObjectHandle descriptor, const std::string& dw2, const std::string& w2)
{
    QPDFObjectHandle cidFont = QPDFObjectHandle::newDictionary();
    cidFont.replaceKey("/Type", name("/Font"));
    cidFont.replaceKey("/Subtype", name("/CIDFontType2"));
    cidFont.replaceKey("/BaseFont", name("/OriscaInvisible"));
    cidFont.replaceKey("/CIDSystemInfo", QPDFObjectHandle::parse("<< /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>"));
    cidFont.replaceKey("/FontDescriptor", descriptor);
    cidFont.replaceKey("/DW", QPDFObjectHandle::newInteger(1000));
    cidFont.replaceKey("/DW2", QPDFObjectHandle::parse(dw2));
    cidFont.replaceKey("/W2", QPDFObjectHandle::parse(w2));
    cidFont.replaceKey("/CIDToGIDMap", cidToGid_);

    QPDFObjectHandle f = QPDFObjectHandle::newDictionary();
    f.replaceKey("/Type", name("/Font"));
    f.replaceKey("/Subtype", name("/Type0"));
    f.replaceKey("/BaseFont", name("/OriscaInvisible"));
    f.replaceKey("/Encoding", name(encoding));
    f.replaceKey("/DescendantFonts", QPDFObjectHandle::newArray({pdf_.makeIndirectObject(cidFont)}));
    f.replaceKey("/ToUnicode", toUnicode_);
    return pdf_.makeIndirectObject(f);
}

QPDFObjectHandle TextLayerWriter::verticalFont(int advance)
{
    auto it = verticalFonts_.find(advance);
    if (it != verticalFonts_.end())
        return it->second;
    // The glyph moves down `advance` thousandths of the size. Readers that
    // take a glyph's extent down the column from the font program (mupdf)
    // find it there: fonts whose advances lie within 2 % of each other share
    // one program with their middle advance.
    const int bucket = int(std::lround(std::log(advance / 1000.0) / std::log(1.04)));
    auto program = verticalDescriptors_.find(bucket);
    if (program == verticalDescriptors_.end())
        program = verticalDescriptors_
                      .emplace(bucket, makeDescriptor(GlyphlessFont::trueTypeProgram(int(std::lround(1000.0 * std::pow(1.04, bucket))))))
                      .first;
    // The text position poppler and mupdf see is where poppler, which
    // measures a glyph up from it, centres a glyph of the size on the cell;
    // the position vector takes mupdf, which applies it, from there to the
    // cell's lower edge.
    const std::string down = std::to_string(-advance), rise = num((advance - 1000) / 2.0);
    QPDFObjectHandle font = makeFont("/Identity-V", program->second, "[" + rise + ' ' + down + "]", "[0 65535 " + down + " 0 " + rise + "]");
    verticalFonts_.emplace(advance, font);
    return font;
}

std::vector<uint> TextLayerWriter::encode(const QString& text, std::vector<int>* from)
{
    std::vector<uint> cids;
    const QList<uint> ucs = text.toUcs4();
    for (qsizetype i = 0; i < ucs.size(); ++i) {
        const uint c = ucs[i];
        uint cid = c;
        if (c > 0xFFFF || (c >= firstAstralCid && c <= lastAstralCid)) {
            if (c < 0x10000)
                continue; // a lone surrogate carries no character
            auto it = astral_.find(c);
            if (it == astral_.end()) {
                if (astral_.size() > lastAstralCid - firstAstralCid)
                    continue; // out of codes: leave the character out
                it = astral_.emplace(c, firstAstralCid + uint(astral_.size())).first;
            }
            cid = it->second;
        }
        cids.push_back(cid);
        from->push_back(int(i));
    }
    return cids;
}

void TextLayerWriter::addLayer(QPDFPageObjectHelper page, QSize imageSize, const std::vector<LayerLine>& lines,
                               const QTransform& frameToImage, QSize frameSize)
{
    QPDFObjectHandle mediaBox = page.getMediaBox();
    const QPDFObjectHandle::Rectangle media = mediaBox.getArrayAsRectangle();
    const double pageW = media.urx - media.llx, pageH = media.ury - media.lly;
    if (imageSize.isEmpty() || pageW <= 0 || pageH <= 0)
        return;
    const double sx = pageW / imageSize.width(), sy = pageH / imageSize.height();
    // Lines are placed in the frame's own box, as if it were the page; a
    // turned frame is then set onto the page by one matrix, so that each
    // line runs along its ink.
    const bool turned = !frameToImage.isIdentity() && !frameSize.isEmpty();
    QPDFObjectHandle::Rectangle mb = media;
    std::string frameMatrix;
    QTransform frameToPage;
    const bool slanted = turned && std::abs(frameToImage.m12()) > 1e-6 && std::abs(frameToImage.m11()) > 1e-6;
    if (turned) {
        mb = QPDFObjectHandle::Rectangle(0, 0, frameSize.width() * sx, frameSize.height() * sy);
        const QTransform toFrame(1 / sx, 0, 0, -1 / sy, 0, mb.ury / sy);
        const QTransform toPage(sx, 0, 0, -sy, media.llx, media.ury);
        frameToPage = toFrame * frameToImage * toPage;
        const QTransform& m = frameToPage;
        frameMatrix = num(m.m11()) + ' ' + num(m.m12()) + ' ' + num(m.m21()) + ' ' + num(m.m22()) + ' ' + num(m.dx()) + ' '
            + num(m.dy()) + " cm\n";
    }

    // One font size per block: text extraction keeps lines of one size and
    // regular spacing together in reading order, so every line of a block
    // gets the same size, large enough that the gap to the next line stays
    // under one and a half sizes.
    std::map<int, double> blockSize;
    {
        std::map<int, std::vector<double>> thickness, pitch;
        std::map<int, const LayerLine*> previous;
        for (const LayerLine& line : lines) {
            thickness[line.block].push_back(line.vertical ? line.box.width() * sx : line.box.height() * sy);
            auto it = previous.find(line.block);
            if (it != previous.end()) {
                const double d = line.vertical ? std::abs(line.box.center().x() - it->second->box.center().x()) * sx
                                               : std::abs(line.box.center().y() - it->second->box.center().y()) * sy;
                pitch[line.block].push_back(d);
            }
            previous[line.block] = &line;
        }
        auto median = [](std::vector<double> v) {
            std::sort(v.begin(), v.end());
            return v.empty() ? 0.0 : v[v.size() / 2];
        };
        for (auto& [block, values] : thickness) {
            double size = median(values);
            const double p = median(pitch[block]);
            if (p > 0 && p < size * 4)
                size = std::max(size, p / 1.3);
            blockSize[block] = size;
        }
    }

    std::set<int> usedAdvances;
    // A page set at a slant keeps its glyphs upright, each set on its own
    // character's place along the slanted line: text extraction keeps
    // upright glyphs whose baselines step a little in one line, but breaks
    // slanted ones apart.
    std::string s = std::string(markTag) + " BMC\nq\n" + (slanted ? std::string() : frameMatrix) + "3 Tr\n";
    for (const LayerLine& line : lines) {
        std::vector<int> from;
        const std::vector<uint> cids = encode(line.text, &from);
        const int n = int(cids.size());
        if (n == 0 || line.box.width() <= 0 || line.box.height() <= 0)
            continue;
        const bool haveCells = qsizetype(line.cells.size()) == line.text.toUcs4().size();
        // Where each glyph starts and where the last one ends, along the
        // line, in page-image pixels (x for horizontal, y for vertical).
        std::vector<double> starts(size_t(n) + 1);
        const double lineStart = line.vertical ? line.box.top() : line.box.left();
        const double lineEnd = line.vertical ? line.box.bottom() : line.box.right();
        for (int k = 0; k < n; ++k) {
            if (haveCells) {
                const QRectF& cell = line.cells[size_t(from[size_t(k)])];
                starts[size_t(k)] = line.vertical ? cell.top() : cell.left();
            } else {
                starts[size_t(k)] = lineStart + (lineEnd - lineStart) * k / n;
            }
        }
        starts[size_t(n)] = haveCells ? (line.vertical ? line.cells[size_t(from.back())].bottom() : line.cells[size_t(from.back())].right())
                                      : lineEnd;
        // Never backwards: boxes that overlap or run out of order get a
        // sliver each, and the line keeps going forward.
        const double minimum = (lineEnd - lineStart) / (n * 50.0);
        for (int k = 1; k <= n; ++k)
            starts[size_t(k)] = std::max(starts[size_t(k)], starts[size_t(k - 1)] + minimum);

        auto hex = [](uint cid) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "%04X", cid);
            return std::string(buf);
        };
        if (!line.vertical) {
            // Glyph cell: 1 em wide, from -0.12 em to 0.88 em around the
            // baseline, centred on the line box; each glyph is scaled
            // (Tz) to reach from its start to the next glyph's.
            const double yTop = mb.ury - line.box.top() * sy, yBottom = mb.ury - line.box.bottom() * sy;
            const double size = blockSize[line.block] > 0 ? blockSize[line.block] : yTop - yBottom;
            const double baseline = (yTop + yBottom) / 2 - 0.38 * size;
            if (slanted) {
                // Level, through the middle of the slanted line, each glyph
                // reaching as far along the page as its character does.
                const double middle = (frameToPage.map(QPointF(mb.llx + starts[0] * sx, baseline)).y()
                                       + frameToPage.map(QPointF(mb.llx + starts[size_t(n)] * sx, baseline)).y()) / 2;
                s += "BT\n/OriscaH " + num(size) + " Tf\n";
                for (int k = 0; k < n; ++k) {
                    const QPointF at = frameToPage.map(QPointF(mb.llx + starts[size_t(k)] * sx, baseline));
                    const QPointF to = frameToPage.map(QPointF(mb.llx + starts[size_t(k + 1)] * sx, baseline));
                    const double width = std::max(0.01, to.x() - at.x());
                    s += num(std::round(width / size * 1000.0) / 10.0) + " Tz\n1 0 0 1 " + num(at.x()) + ' ' + num(middle) + " Tm\n<"
                        + hex(cids[size_t(k)]) + "> Tj\n";
                }
                s += "ET\n";
                continue;
            }
            s += "BT\n/OriscaH " + num(size) + " Tf\n1 0 0 1 " + num(mb.llx + starts[0] * sx) + ' ' + num(baseline) + " Tm\n";
            std::string scale, run;
            for (int k = 0; k < n; ++k) {
                const double advance = (starts[size_t(k + 1)] - starts[size_t(k)]) * sx;
                const std::string z = num(std::round(advance / size * 1000.0) / 10.0);
                if (z != scale) {
                    if (!run.empty())
                        s += "<" + run + "> Tj\n";
                    run.clear();
                    s += z + " Tz\n";
                    scale = z;
                }
                run += hex(cids[size_t(k)]);
            }
            s += "<" + run + "> Tj\nET\n";
        } else {
            // Vertical writing: each glyph's cell is as wide as the block's
            // size and as tall as its character's pitch, set per stretch of
            // equal pitch. The advance down the column comes from the font's
            // own vertical metrics (one font per advance), never from
            // character spacing, which readers apply in opposite directions
            // in vertical writing. Every glyph of a block has exactly its
            // size: readers keep text of one size in one line, and smaller
            // glyphs in a column would be read out of their place. Only a
            // stretch of very close characters takes its pitch as its size.
            // Horizontal scaling goes back to 100 %: some readers (mupdf)
            // narrow vertical glyphs by what a horizontal line left.
            const double centre = mb.llx + (line.box.left() + line.box.right()) / 2 * sx;
            const double common = blockSize[line.block] > 0 ? blockSize[line.block] : (line.box.width() * sx);
            if (slanted)
                s += "q\n" + frameMatrix;
            s += "BT\n100 Tz\n";
            int k = 0;
            while (k < n) {
                const double pitch = starts[size_t(k + 1)] - starts[size_t(k)];
                int end = k + 1;
                while (end < n && std::abs((starts[size_t(end + 1)] - starts[size_t(end)]) - pitch) <= pitch * 0.03)
                    ++end;
                const double runPitch = (starts[size_t(end)] - starts[size_t(k)]) / (end - k) * sy;
                int advance = 1000;
                double size = runPitch;
                if (runPitch >= common * 0.25) {
                    advance = int(std::lround(1000.0 * std::min(runPitch / common, 4.0)));
                    size = common;
                }
                usedAdvances.insert(advance);
                std::string run;
                for (int q = k; q < end; ++q)
                    run += hex(cids[size_t(q)]);
                // Readers measure a vertical glyph from its text position
                // in opposite directions: pdf.js down (the cell's top edge
                // goes there), poppler up (where the glyph of the size is
                // centred on the cell) and mupdf from the position vector.
                // The text position is set for pdf.js; a shift down the
                // column at the end of an otherwise empty TJ, which pdf.js
                // leaves out of its text, takes the others to theirs.
                const double top = mb.ury - starts[size_t(k)] * sy;
                s += "/OriscaV" + std::to_string(advance) + ' ' + num(size) + " Tf\n1 0 0 1 " + num(centre - size / 2) + ' ' + num(top)
                    + " Tm\n[() " + num((size + runPitch) / 2 / size * 1000.0) + "] TJ\n<" + run + "> Tj\n";
                k = end;
            }
            s += "ET\n";
            if (slanted)
                s += "Q\n";
        }
    }
    s += "Q\nEMC\n";

    QPDFObjectHandle resources = page.getAttribute("/Resources", true);
    if (!resources.isDictionary()) {
        resources = QPDFObjectHandle::newDictionary();
        page.getObjectHandle().replaceKey("/Resources", resources);
    }
    QPDFObjectHandle fonts = resources.getKey("/Font");
    if (!fonts.isDictionary()) {
        fonts = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/Font", fonts);
    } else if (fonts.isIndirect()) {
        // Shared font dictionaries stay untouched: the page gets its own copy.
        fonts = fonts.shallowCopy();
        resources.replaceKey("/Font", fonts);
    }
    // A page that carried an earlier layer keeps none of its vertical fonts.
    for (const std::string& key : fonts.getKeys())
        if (key.rfind("/OriscaV", 0) == 0)
            fonts.removeKey(key);
    fonts.replaceKey("/OriscaH", horizontalFont_);
    for (int advance : usedAdvances)
        fonts.replaceKey("/OriscaV" + std::to_string(advance), verticalFont(advance));

    page.addPageContents(QPDFObjectHandle::newStream(&pdf_, "q\n"), true);
    page.addPageContents(QPDFObjectHandle::newStream(&pdf_, "Q\n"), false);
    page.addPageContents(QPDFObjectHandle::newStream(&pdf_, s), false);
}

void TextLayerWriter::finish()
{
    std::string cmap =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
        "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    std::vector<std::string> ranges;
    for (uint hi = 0; hi < 256; ++hi) {
        if (hi >= 0xD8 && hi <= 0xDF)
            continue;
        char buf[64];
        std::snprintf(buf, sizeof buf, "<%02X00> <%02XFF> <%02X00>\n", hi, hi, hi);
        ranges.emplace_back(buf);
    }
    for (size_t i = 0; i < ranges.size(); i += 100) {
        const size_t n = std::min<size_t>(100, ranges.size() - i);
        cmap += std::to_string(n) + " beginbfrange\n";
        for (size_t k = i; k < i + n; ++k)
            cmap += ranges[k];
        cmap += "endbfrange\n";
    }
    std::vector<std::string> chars;
    for (const auto& [codePoint, cid] : astral_) {
        const uint v = codePoint - 0x10000;
        char buf[64];
        std::snprintf(buf, sizeof buf, "<%04X> <%04X%04X>\n", cid, 0xD800 + (v >> 10), 0xDC00 + (v & 0x3FF));
        chars.emplace_back(buf);
    }
    for (size_t i = 0; i < chars.size(); i += 100) {
        const size_t n = std::min<size_t>(100, chars.size() - i);
        cmap += std::to_string(n) + " beginbfchar\n";
        for (size_t k = i; k < i + n; ++k)
            cmap += chars[k];
        cmap += "endbfchar\n";
    }
    cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    toUnicode_.replaceStreamData(cmap, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
}

bool TextLayerWriter::removeLayer(QPDFPageObjectHelper page)
{
    QPDFObjectHandle contents = page.getObjectHandle().getKey("/Contents");
    if (!contents.isArray())
        return false;
    const std::string prefix = std::string(markTag) + " BMC";
    std::vector<QPDFObjectHandle> kept;
    bool removed = false;
    for (QPDFObjectHandle& item : contents.getArrayAsVector()) {
        if (item.isStream()) {
            std::shared_ptr<Buffer> data = item.getStreamData(qpdf_dl_generalized);
            const std::string head(reinterpret_cast<const char*>(data->getBuffer()),
                                   std::min<size_t>(data->getSize(), prefix.size()));
            if (head == prefix) {
                removed = true;
                continue;
            }
        }
        kept.push_back(item);
    }
    if (removed)
        page.getObjectHandle().replaceKey("/Contents", QPDFObjectHandle::newArray(kept));
    return removed;
}

void TextLayerWriter::normalizePageGeometry(QPDFPageObjectHelper page)
{
    QPDFObjectHandle pageObject = page.getObjectHandle();
    QPDFObjectHandle rotate = page.getAttribute("/Rotate", false);
    if (rotate.isInteger() && rotate.getIntValue() % 360 != 0)
        page.flattenRotation();

    const QPDFObjectHandle::Rectangle media = page.getMediaBox().getArrayAsRectangle();
    QPDFObjectHandle::Rectangle shown = media;
    QPDFObjectHandle crop = page.getAttribute("/CropBox", false);
    if (crop.isRectangle()) {
        const QPDFObjectHandle::Rectangle c = crop.getArrayAsRectangle();
        shown.llx = std::max(media.llx, c.llx);
        shown.lly = std::max(media.lly, c.lly);
        shown.urx = std::min(media.urx, c.urx);
        shown.ury = std::min(media.ury, c.ury);
        if (shown.urx <= shown.llx || shown.ury <= shown.lly)
            shown = media;
    }
    for (const char* key : {"/CropBox", "/BleedBox", "/TrimBox", "/ArtBox"})
        pageObject.removeKey(key);
    pageObject.removeKey("/Rotate");
    const bool atOrigin = shown.llx == 0 && shown.lly == 0;
    pageObject.replaceKey("/MediaBox", QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(0, 0, shown.urx - shown.llx, shown.ury - shown.lly)));
    if (atOrigin)
        return;
    QPDF* owner = pageObject.getOwningQPDF();
    page.addPageContents(QPDFObjectHandle::newStream(owner, "q 1 0 0 1 " + num(-shown.llx) + ' ' + num(-shown.lly) + " cm\n"), true);
    page.addPageContents(QPDFObjectHandle::newStream(owner, "Q\n"), false);
    QPDFMatrix shift(1, 0, 0, 1, -shown.llx, -shown.lly);
    for (QPDFAnnotationObjectHelper& annotation : page.getAnnotations()) {
        QPDFObjectHandle rect = annotation.getObjectHandle().getKey("/Rect");
        if (rect.isRectangle())
            annotation.getObjectHandle().replaceKey("/Rect", QPDFObjectHandle::newArray(shift.transformRectangle(rect.getArrayAsRectangle())));
    }
}
