#include "glyphless_font.h"

namespace GlyphlessFont {

QByteArray trueType()
{
    return {};
}

} // namespace GlyphlessFont
