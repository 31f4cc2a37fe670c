#include "text_layer_writer.h"

#include <qpdf/QPDFAnnotationObjectHelper.hh>
#include <qpdf/QPDFMatrix.hh>

#include <QList>
#include <cmath>
#include <algorithm>
#include <cstdio>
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
    QPDFObjectHandle descriptor = QPDFObjectHandle::newDictionary();
    descriptor.replaceKey("/Type", name("/FontDescriptor"));
    descriptor.replaceKey("/FontName", name("/GlyphLessFont"));
    descriptor.replaceKey("/Flags", QPDFObjectHandle::newInteger(5));
    descriptor.replaceKey("/FontBBox", QPDFObjectHandle::parse("[0 -120 1000 880]"));
    descriptor.replaceKey("/ItalicAngle", QPDFObjectHandle::newInteger(0));
    descriptor.replaceKey("/Ascent", QPDFObjectHandle::newInteger(880));
    descriptor.replaceKey("/Descent", QPDFObjectHandle::newInteger(-120));
    descriptor.replaceKey("/CapHeight", QPDFObjectHandle::newInteger(880));
    descriptor.replaceKey("/StemV", QPDFObjectHandle::newInteger(80));
    // No font program is embedded: the text is never drawn (render mode 3),
    // and readers need only the metrics and the ToUnicode map.

    // Every CID shows glyph 1 of the font: an empty, full-width glyph.
    std::string cidToGid(65536 * 2, '\0');
    for (size_t i = 1; i < cidToGid.size(); i += 2)
        cidToGid[i] = 1;
    QPDFObjectHandle cidFont = QPDFObjectHandle::newDictionary();
    cidFont.replaceKey("/Type", name("/Font"));
    cidFont.replaceKey("/Subtype", name("/CIDFontType2"));
    cidFont.replaceKey("/BaseFont", name("/GlyphLessFont"));
    cidFont.replaceKey("/CIDSystemInfo", QPDFObjectHandle::parse("<< /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>"));
    cidFont.replaceKey("/FontDescriptor", pdf_.makeIndirectObject(descriptor));
    cidFont.replaceKey("/DW", QPDFObjectHandle::newInteger(1000));
    cidFont.replaceKey("/DW2", QPDFObjectHandle::parse("[880 -1000]"));
    cidFont.replaceKey("/CIDToGIDMap", QPDFObjectHandle::newStream(&pdf_, cidToGid));
    QPDFObjectHandle cidFontRef = pdf_.makeIndirectObject(cidFont);

    toUnicode_ = QPDFObjectHandle::newStream(&pdf_, std::string());

    auto type0 = [&](const char* encoding) {
        QPDFObjectHandle f = QPDFObjectHandle::newDictionary();
        f.replaceKey("/Type", name("/Font"));
        f.replaceKey("/Subtype", name("/Type0"));
        f.replaceKey("/BaseFont", name("/GlyphLessFont"));
        f.replaceKey("/Encoding", name(encoding));
        f.replaceKey("/DescendantFonts", QPDFObjectHandle::newArray({cidFontRef}));
        f.replaceKey("/ToUnicode", toUnicode_);
        return pdf_.makeIndirectObject(f);
    };
    horizontalFont_ = type0("/Identity-H");
    verticalFont_ = type0("/Identity-V");
}

QByteArray TextLayerWriter::encode(const QString& text, int* count)
{
    QByteArray hex;
    int n = 0;
    for (uint c : text.toUcs4()) {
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
        char buf[8];
        std::snprintf(buf, sizeof buf, "%04X", cid);
        hex += buf;
        ++n;
    }
    *count = n;
    return hex;
}

void TextLayerWriter::addLayer(QPDFPageObjectHelper page, QSize imageSize, const std::vector<LayerLine>& lines)
{
    QPDFObjectHandle mediaBox = page.getMediaBox();
    const QPDFObjectHandle::Rectangle mb = mediaBox.getArrayAsRectangle();
    const double pageW = mb.urx - mb.llx, pageH = mb.ury - mb.lly;
    if (imageSize.isEmpty() || pageW <= 0 || pageH <= 0)
        return;
    const double sx = pageW / imageSize.width(), sy = pageH / imageSize.height();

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

    std::string s = std::string(markTag) + " BMC\nq\n3 Tr\n";
    for (const LayerLine& line : lines) {
        int n = 0;
        const QByteArray hex = encode(line.text, &n);
        if (n == 0 || line.box.width() <= 0 || line.box.height() <= 0)
            continue;
        const double x0 = mb.llx + line.box.left() * sx, x1 = mb.llx + line.box.right() * sx;
        const double yTop = mb.ury - line.box.top() * sy, yBottom = mb.ury - line.box.bottom() * sy;
        const double w = x1 - x0, h = yTop - yBottom;
        if (!line.vertical) {
            // Glyph cell: 1 em wide, from -0.12 em to 0.88 em around the
            // baseline; the line's n cells are stretched to the box width.
            const double size = blockSize[line.block] > 0 ? blockSize[line.block] : h;
            const double scale = w / (n * size);
            // The cell (-0.12 … 0.88 em) centred on the line box.
            const double baseline = (yTop + yBottom) / 2 - 0.38 * size;
            s += "BT\n0 Tc\n/OriscaH " + num(size) + " Tf\n" + num(scale) + " 0 0 1 " + num(x0) + ' '
                + num(baseline) + " Tm\n<" + hex.toStdString() + "> Tj\nET\n";
        } else {
            // Vertical writing: each glyph moves down by 1 em. Text
            // extraction (poppler) puts a glyph's cell right of and above its
            // origin, so the origin sits half a size left of the column's
            // centre and one size below its top.
            const double size = blockSize[line.block] > 0 ? blockSize[line.block] : w;
            // The size stays the block's (text extraction reads it from the
            // matrix); character spacing stretches the column instead:
            // each glyph moves down by 1 em minus Tc.
            const double spacing = size - h / n;
            s += "BT\n/OriscaV " + num(size) + " Tf\n" + num(spacing) + " Tc\n1 0 0 1 " + num(x0 + w / 2 - size / 2) + ' '
                + num(yTop - size) + " Tm\n<" + hex.toStdString() + "> Tj\nET\n";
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
    fonts.replaceKey("/OriscaH", horizontalFont_);
    fonts.replaceKey("/OriscaV", verticalFont_);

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
