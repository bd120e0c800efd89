#include "richtext/gui/GlyphRunFont.h"

namespace richtext {

bool isSystemFont(const QRawFont& font)
{
    // Every font the system has is given a size; the stand-in keeps the unset one, -1.
    return font.isValid() && font.pixelSize() > 0;
}

QString familyOf(const QRawFont& font)
{
    return isSystemFont(font) ? font.familyName() : QString();
}

} // namespace richtext
