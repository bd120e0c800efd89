#pragma once

#include <QPalette>

class QStyle;

namespace quillora::WindowStyle {

// The Fusion style, made to keep the outline of check boxes, radio buttons, buttons and fields
// visible in a dark palette as in a light one. The caller owns it.
QStyle* fusion();

// A fixed light or dark palette for the Fusion style, whatever the desktop's theme (Qt has no
// colour-scheme switch of its own, and a bare X server has no theme).
QPalette fixedPalette(bool dark);

} // namespace quillora::WindowStyle
