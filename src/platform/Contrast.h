// SPDX-License-Identifier: GPL-2.0-or-later
// Contrast: WCAG 2.x relative luminance and contrast ratio, and the colours our fixed text and
// picture colours take on a background, so that they stay readable on light and dark themes.
#pragma once

#include <QColor>

namespace platform {

// The contrast text needs (WCAG 2.x AA, normal text) and the one shapes need (non-text contrast).
inline constexpr qreal TextContrast = 4.5;
inline constexpr qreal ShapeContrast = 3.0;

// Relative luminance of an sRGB colour, from 0 (black) to 1 (white); alpha is ignored.
qreal RelativeLuminance(const QColor& colour);
// (lighter + 0.05) / (darker + 0.05): from 1 (same) to 21 (black on white).
qreal ContrastRatio(const QColor& a, const QColor& b);
// A background is dark when white on it contrasts more than black.
bool IsDarkBackground(const QColor& background);

// `colour` with its hue and saturation kept and its lightness moved towards white (lighten) or
// black just far enough to reach `ratio` against background; white or black when even they do
// not. Unchanged when it already reaches the ratio.
QColor WithContrast(const QColor& colour, const QColor& background, qreal ratio, bool lighten);

// A text colour of the program as shown on `background`. On a light background the colour is
// kept exactly while it reaches the ShapeContrast the program's colours have on white (its red
// and green are about 4:1 there), and darkened to TextContrast past that (a mid grey). On a dark
// background it is lightened to TextContrast.
QColor ReadableTextColour(const QColor& colour, const QColor& background);

// A colour of a picture as shown on `background`: lightened to ShapeContrast on a dark
// background, as drawn on a light one. An invalid background counts as light.
QColor VisibleShapeColour(const QColor& colour, const QColor& background);

} // namespace platform
