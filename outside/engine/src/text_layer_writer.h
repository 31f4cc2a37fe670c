#pragma once
// The invisible text layer of a searchable PDF, written with qpdf.
//
// Each recognised line becomes one text object in render mode 3 (invisible),
// set in a Type0 font whose embedded TrueType program draws nothing (CIDs are
// UTF-16 code units, every CID shows the one empty full-width glyph; a
// ToUnicode map gives every character back for search and copy). Readers
// that take text from drawn glyphs find it as well as those that read the
// content stream.
//   - horizontal lines with Identity-H: each character starts where its own
//     box starts and reaches to the next one (per-glyph horizontal scaling),
//     so a search hit covers the ink it names;
//   - vertical lines with Identity-V, down the column: each glyph's cell is
//     its character's, and it advances to the next cell by the font's own
//     vertical metrics (one font per advance; character spacing stays 0,
//     since readers apply it in opposite directions in vertical writing), so
//     extraction, search and selection follow the column in every reader.
// Lines without character boxes share their box out evenly.
// Lines are written in the order given, which must be reading order: text
// extraction (pdftotext) then gives them back in that order.
//
// The layer of a page is one content stream of its own, appended after the
// page's content (which is wrapped in q … Q first) and enclosed in
// `/OriscaText BMC … EMC`, so removeLayer() can take exactly it out again.
//
// Coordinates: line boxes are in pixels of the page image (origin top left,
// y downward) and are mapped onto the page's media box. Call
// normalizePageGeometry() first on pages of foreign PDFs, so that the media
// box is the displayed area (origin 0,0, no /Rotate, no crop box).

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <QRectF>
#include <QSize>
#include <QString>
#include <QTransform>

#include <map>
#include <vector>

struct LayerLine {
    QRectF box;         // page-image pixels
    QString text;       // exactly the text the layer carries
    bool vertical = false;
    int block = 0;      // lines of one block share one font size
    // Optional: one box per character (code point) of `text`, in page-image
    // pixels, in text order. Any other count means "share the box out".
    std::vector<QRectF> cells = {};
};

class TextLayerWriter {
public:
    // Makes the fonts in `pdf` (shared by every page written through this
    // object).
    explicit TextLayerWriter(QPDF& pdf);

    // Adds the layer to `page`. imageSize: the page image. The boxes are in
    // the page image's pixels, or, for a page read turned or straightened,
    // in a frame of frameSize pixels that frameToImage maps onto the page
    // image; the text then follows the turned lines.
    void addLayer(QPDFPageObjectHelper page, QSize imageSize, const std::vector<LayerLine>& lines,
                  const QTransform& frameToImage = QTransform(), QSize frameSize = QSize());

    // Completes the fonts' ToUnicode map. Call once, after the last addLayer()
    // and before the PDF is written.
    void finish();

    // Removes a layer written by addLayer() (any earlier run) from `page`.
    // Returns whether one was found.
    static bool removeLayer(QPDFPageObjectHelper page);

    // Media box at (0,0) covering the displayed area, no /Rotate, no crop,
    // bleed, trim or art box; the old content is transformed so the page
    // looks exactly as before.
    static void normalizePageGeometry(QPDFPageObjectHelper page);

    static constexpr const char* markTag = "/OriscaText";

private:
    // The CIDs of `text`; *from receives, for each, the index of its code
    // point in text.toUcs4() (characters that cannot be carried are left out).
    std::vector<uint> encode(const QString& text, std::vector<int>* from);

    // The font descriptor that embeds `program`.
    QPDFObjectHandle makeDescriptor(const QByteArray& program);
    // A Type0 font over a CID font of its own; dw2 and w2 its vertical
    // metrics.
    QPDFObjectHandle makeFont(const char* encoding, QPDFObjectHandle descriptor, const std::string& dw2, const std::string& w2);
    // The vertical font whose glyphs advance `advance` thousandths of the
    // size (made on first use).
    QPDFObjectHandle verticalFont(int advance);

    QPDF& pdf_;
    QPDFObjectHandle cidToGid_;
    QPDFObjectHandle toUnicode_;
    QPDFObjectHandle horizontalFont_;
    std::map<int, QPDFObjectHandle> verticalFonts_;      // by advance
    std::map<int, QPDFObjectHandle> verticalDescriptors_; // by step of 4 % in advance
    std::map<uint, uint> astral_; // code point beyond the BMP → CID
};
