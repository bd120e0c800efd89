#pragma once

#include <QRawFont>
#include <QString>

namespace richtext {

// Text that no installed font can shape (Thaana, say, whose fonts lack the OpenType tables Qt
// asks of a font for that script) is laid out in a stand-in of Qt's that draws each character
// as a box the size of the em. The glyph runs' QRawFont of it is valid, but it is no font: it has
// no pixel size and no family, and familyName() reads an empty list. Read nothing of a font
// taken from a layout or a glyph run before this answers true for it.
bool isSystemFont(const QRawFont& font);

// The family of a font taken from a layout or a glyph run; empty for the stand-in.
QString familyOf(const QRawFont& font);

} // namespace richtext
