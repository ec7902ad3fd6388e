// SPDX-License-Identifier: GPL-2.0-or-later
// Contrast: luminance, contrast ratio and the lightness search.
#include "Contrast.h"

#include <algorithm>
#include <cmath>

namespace platform {
namespace {

// An 8-bit sRGB channel to linear light.
qreal linear(int channel)
{
    const qreal c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// The colour at HSL lightness `l`, rounded to 8 bits a channel as it will be drawn.
QColor atLightness(qreal hue, qreal saturation, qreal l, int alpha)
{
    const QColor c = QColor::fromHslF(hue, saturation, l).toRgb();
    return QColor(c.red(), c.green(), c.blue(), alpha);
}

} // namespace

qreal RelativeLuminance(const QColor& colour)
{
    const QColor c = colour.toRgb();
    return 0.2126 * linear(c.red()) + 0.7152 * linear(c.green()) + 0.0722 * linear(c.blue());
}

qreal ContrastRatio(const QColor& a, const QColor& b)
{
    const qreal la = RelativeLuminance(a);
    const qreal lb = RelativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

bool IsDarkBackground(const QColor& background)
{
    return ContrastRatio(background, Qt::white) > ContrastRatio(background, Qt::black);
}

QColor WithContrast(const QColor& colour, const QColor& background, qreal ratio, bool lighten)
{
    const QColor rgb = colour.toRgb();
    const QColor start(rgb.red(), rgb.green(), rgb.blue(), rgb.alpha());
    if (ContrastRatio(start, background) >= ratio)
        return start;
    const QColor hsl = start.toHsl();
    const qreal hue = std::max<qreal>(hsl.hslHueF(), 0); // achromatic: -1
    const qreal saturation = hsl.hslSaturationF();
    // Lightness only grows the luminance (or only lowers it, darkening), so the least change
    // that reaches the ratio is found by halving the interval.
    qreal near = hsl.lightnessF();
    qreal far = lighten ? 1.0 : 0.0;
    if (ContrastRatio(atLightness(hue, saturation, far, start.alpha()), background) < ratio)
        return atLightness(hue, saturation, far, start.alpha());
    for (int i = 0; i < 24; ++i) {
        const qreal middle = (near + far) / 2;
        if (ContrastRatio(atLightness(hue, saturation, middle, start.alpha()), background) >= ratio)
            far = middle;
        else
            near = middle;
    }
    return atLightness(hue, saturation, far, start.alpha());
}

QColor ReadableTextColour(const QColor& colour, const QColor& background)
{
    if (IsDarkBackground(background))
        return WithContrast(colour, background, TextContrast, true);
    if (ContrastRatio(colour, background) >= ShapeContrast)
        return colour;
    return WithContrast(colour, background, TextContrast, false);
}

QColor VisibleShapeColour(const QColor& colour, const QColor& background)
{
    if (!background.isValid() || !IsDarkBackground(background))
        return colour;
    return WithContrast(colour, background, ShapeContrast, true);
}

} // namespace platform
