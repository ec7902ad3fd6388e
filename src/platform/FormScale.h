// SPDX-License-Identifier: GPL-2.0-or-later
// FormScale: the windows' bounds, laid out for one design font, scaled to the font the program
// runs with, so that every caption keeps room for its text.
#pragma once

#include <QRect>
#include <QSize>
#include <QStringList>

#include <span>
#include <vector>

class QWidget;

namespace formscale {

// The design font of the window layouts: MS Sans Serif 8 pt at 96 dpi, the dialog font of the
// system they were drawn on. Its line (ascent + descent) is 13 px; its dialog base unit, the
// average advance of "A".."Z" and "a".."z" rounded, is 6 px. The form data keep these bounds.
inline constexpr double DesignLineHeight = 13.0;
inline constexpr double DesignAverageCharWidth = 6.0;
// The string the average character width is measured on, as for the design font.
inline constexpr char AverageWidthSample[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// Factors from design pixels to running pixels: x for lefts and widths, y for tops and heights.
struct Ratios
{
    double x = 1.0;
    double y = 1.0;
};

// An extent in the design (a width or a height, px) and what its content needs at the running
// font (px, margins included).
struct Need
{
    int design = 0;
    double needed = 0.0;
};

// The ratios for a running font of the given average character width and line height (px):
// the font's own ratios to the design font's, raised where a need would not fit, and never
// below 1 (a smaller font keeps the bounds as designed, so the 16 px images keep their room).
Ratios RatiosFor(double averageCharWidth, double lineHeight, std::span<const Need> widths = {},
                 std::span<const Need> heights = {});

// A length with no position (a panel's width, an entry's height), rounded.
int ScaleLength(int design, double ratio);
// Bounds scaled by their edges, each rounded: controls that touch in the design still touch,
// and none overlaps its neighbour.
QRect ScaleRect(const QRect& design, Ratios ratios);

// The texts a widget may show besides its current one, and where its text starts in it (px
// from its content's left edge, for an owner-drawn entry with an image in front).
struct Captions
{
    QWidget* widget = nullptr;
    QStringList texts;
    int indent = 0;
};

// Gives a window built from its form data the application's font, and scales the bounds of
// every child placed by coordinates (labels, buttons, edit boxes, combo boxes, panels, status
// bar panels) and the window's own size. The x ratio is raised until the tightest caption fits:
// each label, button, combo entry (all of its entries) and status bar panel, with all the texts
// listed in extra. Call it before the children are anchored. Returns the ratios used.
Ratios ScaleForm(QWidget* form, const std::vector<Captions>& extra = {});

// The text a caption shows: "&" marks a mnemonic and is not drawn, "&&" draws one "&".
QString ShownText(const QString& caption);

} // namespace formscale
