#include "glyphless_font.h"

#include <QString>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace GlyphlessFont {
namespace {

// Big-endian writer for sfnt tables.
class Table {
public:
    Table& u16(unsigned v)
    {
        bytes_.append(char((v >> 8) & 0xFF));
        bytes_.append(char(v & 0xFF));
        return *this;
    }
    Table& s16(int v) { return u16(unsigned(uint16_t(int16_t(v)))); }
    Table& u32(uint32_t v) { return u16(v >> 16).u16(v & 0xFFFF); }
    Table& zeros(int n)
    {
        bytes_.append(QByteArray(n, '\0'));
        return *this;
    }
    Table& raw(const QByteArray& b)
    {
        bytes_.append(b);
        return *this;
    }
    const QByteArray& bytes() const { return bytes_; }

private:
    QByteArray bytes_;
};

constexpr int glyphCount = 2;
constexpr int advance = unitsPerEm;

QByteArray head()
{
    Table t;
    t.u32(0x00010000)        // version
        .u32(0x00010000)     // fontRevision
        .u32(0)              // checkSumAdjustment, filled in at the end
        .u32(0x5F0F3CF5)     // magicNumber
        .u16(0x000B)         // flags: baseline at 0, left side bearing at 0, integer sizes
        .u16(unitsPerEm)
        .zeros(16)           // created, modified
        .s16(0).s16(descent).s16(advance).s16(ascent) // bounding box of the cell
        .u16(0)              // macStyle
        .u16(6)              // lowestRecPPEM
        .s16(2)              // fontDirectionHint
        .s16(0)              // indexToLocFormat: short offsets
        .s16(0);             // glyphDataFormat
    return t.bytes();
}

QByteArray hhea()
{
    Table t;
    t.u32(0x00010000).s16(ascent).s16(descent).s16(0) // ascender, descender, lineGap
        .u16(advance)                                 // advanceWidthMax
        .s16(0).s16(0).s16(advance)                   // min bearings, xMaxExtent
        .s16(1).s16(0).s16(0)                         // caret slope rise, run, offset
        .zeros(8)                                     // reserved
        .s16(0)                                       // metricDataFormat
        .u16(glyphCount);                             // numberOfHMetrics
    return t.bytes();
}

QByteArray vhea(int verticalAdvance)
{
    Table t;
    t.u32(0x00011000).s16(advance / 2).s16(-advance / 2).s16(0) // vertical typo ascender, descender, gap
        .u16(unsigned(verticalAdvance))                         // advanceHeightMax
        .s16(0).s16(0).s16(verticalAdvance)                     // min bearings, yMaxExtent
        .s16(0).s16(1).s16(0)                                   // caret slope rise, run, offset
        .zeros(8)
        .s16(0)
        .u16(glyphCount);                                       // numOfLongVerMetrics
    return t.bytes();
}

QByteArray maxp()
{
    Table t;
    t.u32(0x00010000).u16(glyphCount)
        .u16(2).u16(1).u16(0).u16(0) // points and contours, simple and composite
        .u16(2)                      // maxZones
        .zeros(18);                  // twilight points … component depth
    return t.bytes();
}

QByteArray metrics(int advanceOfEach)
{
    Table t;
    for (int g = 0; g < glyphCount; ++g)
        t.u16(unsigned(advanceOfEach)).s16(0);
    return t.bytes();
}

// Glyph 1: one contour of two points, from the cell's lower left corner to
// its upper right one and back. It encloses no area, so it never leaves ink
// (whatever the render mode), but it gives the glyph the cell as its bounds:
// readers that skip glyphs without bounds still take the character.
QByteArray glyf()
{
    Table t;
    t.s16(1).s16(0).s16(descent).s16(advance).s16(ascent) // contours, bounds
        .u16(1)                                            // last point of the contour
        .u16(0)                                            // no instructions
        .raw(QByteArray("\x01\x01", 2))                  // two points on the curve, long coordinates
        .s16(0).s16(advance)                               // x, then its change
        .s16(descent).s16(ascent - descent);               // y, then its change
    return t.bytes();
}

QByteArray loca()
{
    Table t;
    t.u16(0).u16(0).u16(unsigned(glyf().size() / 2)); // .notdef is empty
    return t.bytes();
}

// A Unicode cmap that maps nothing (one closing segment): the PDF's own
// CID-to-glyph map chooses the glyph.
QByteArray cmap()
{
    Table t;
    t.u16(0).u16(1)                       // version, one subtable
        .u16(3).u16(1).u32(12)            // Windows, Unicode BMP, offset
        .u16(4).u16(24).u16(0)            // format 4, length, language
        .u16(2).u16(2).u16(0).u16(0)      // segCountX2, searchRange, entrySelector, rangeShift
        .u16(0xFFFF).u16(0)               // endCode, reservedPad
        .u16(0xFFFF).s16(1).u16(0);       // startCode, idDelta, idRangeOffset
    return t.bytes();
}

QByteArray name()
{
    const std::vector<std::pair<int, QString>> names{
        {1, QStringLiteral("OriscaInvisible")},
        {2, QStringLiteral("Regular")},
        {4, QStringLiteral("OriscaInvisible")},
        {6, QStringLiteral("OriscaInvisible")},
    };
    Table records, strings;
    for (const auto& [id, text] : names) {
        QByteArray utf16;
        for (QChar c : text) {
            utf16.append(char(c.unicode() >> 8));
            utf16.append(char(c.unicode() & 0xFF));
        }
        records.u16(3).u16(1).u16(0x0409).u16(unsigned(id)).u16(unsigned(utf16.size())).u16(unsigned(strings.bytes().size()));
        strings.raw(utf16);
    }
    Table t;
    t.u16(0).u16(unsigned(names.size())).u16(unsigned(6 + records.bytes().size())).raw(records.bytes()).raw(strings.bytes());
    return t.bytes();
}

QByteArray post()
{
    Table t;
    t.u32(0x00030000) // no glyph names
        .u32(0)       // italicAngle
        .s16(-100).s16(50)
        .u32(1)       // isFixedPitch
        .zeros(16);
    return t.bytes();
}

QByteArray os2()
{
    Table t;
    t.u16(4)                          // version
        .s16(advance)                 // xAvgCharWidth
        .u16(400).u16(5)              // weight, width class
        .u16(0)                       // fsType: installable, may be embedded
        .s16(650).s16(600).s16(0).s16(75)    // subscript size and offset
        .s16(650).s16(600).s16(0).s16(350)   // superscript size and offset
        .s16(50).s16(300)             // strikeout size, position
        .s16(0)                       // sFamilyClass
        .zeros(10)                    // panose
        .zeros(16)                    // unicode ranges
        .raw("NONE")                  // vendor
        .u16(0x0040)                  // fsSelection: regular
        .u16(0x20).u16(0xFFFF)        // first and last character
        .s16(ascent).s16(descent).s16(0)     // typographic ascender, descender, gap
        .u16(ascent).u16(-descent)    // win ascent, descent
        .zeros(8)                     // code page ranges
        .s16(500).s16(700)            // x height, cap height
        .u16(0).u16(0x20).u16(1);     // default char, break char, max context
    return t.bytes();
}

uint32_t checksum(const QByteArray& data)
{
    uint32_t sum = 0;
    for (qsizetype i = 0; i < data.size(); i += 4) {
        uint32_t word = 0;
        for (int k = 0; k < 4; ++k)
            word = (word << 8) | uint8_t(i + k < data.size() ? data[i + k] : 0);
        sum += word;
    }
    return sum;
}

QByteArray build(int verticalAdvance)
{
    std::vector<std::pair<std::string, QByteArray>> tables{
        {"OS/2", os2()}, {"cmap", cmap()}, {"glyf", glyf()}, {"head", head()},
        {"hhea", hhea()}, {"hmtx", metrics(advance)}, {"loca", loca()}, {"maxp", maxp()},
        {"name", name()}, {"post", post()}, {"vhea", vhea(verticalAdvance)}, {"vmtx", metrics(verticalAdvance)},
    };
    std::sort(tables.begin(), tables.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    const unsigned n = unsigned(tables.size());
    unsigned power = 1, log = 0;
    while (power * 2 <= n) {
        power *= 2;
        ++log;
    }
    Table directory;
    directory.u32(0x00010000).u16(n).u16(power * 16).u16(log).u16(n * 16 - power * 16);
    QByteArray body;
    uint32_t offset = 12 + 16 * n;
    qsizetype headAt = -1;
    for (const auto& [tag, data] : tables) {
        directory.raw(QByteArray::fromStdString(tag)).u32(checksum(data)).u32(offset).u32(uint32_t(data.size()));
        if (tag == "head")
            headAt = offset;
        QByteArray padded = data;
        while (padded.size() % 4)
            padded.append('\0');
        body.append(padded);
        offset += uint32_t(padded.size());
    }
    QByteArray font = directory.bytes() + body;
    const uint32_t adjustment = 0xB1B0AFBA - checksum(font);
    for (int k = 0; k < 4; ++k)
        font[headAt + 8 + k] = char((adjustment >> (24 - 8 * k)) & 0xFF);
    return font;
}

} // namespace

const QByteArray& trueTypeProgram()
{
    static const QByteArray font = build(unitsPerEm);
    return font;
}

QByteArray trueTypeProgram(int verticalAdvance)
{
    return build(verticalAdvance);
}

} // namespace GlyphlessFont
