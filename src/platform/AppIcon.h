// SPDX-License-Identifier: GPL-2.0-or-later
// AppIcon: Tandril's application icon, drawn in the style of the image list (a figure with a
// presence badge, here in front of a speech bubble). One description gives both the pictures and
// the SVG file installed for the desktop, so they cannot drift apart.
#pragma once

#include <QByteArray>
#include <QIcon>
#include <QImage>

namespace platform {

// Logical size of the drawing grid, both ways.
inline constexpr int AppIconGrid = 48;

// The icon at size x size pixels on a transparent background.
QImage AppIconImage(int size);
// The same picture as a standalone SVG document (viewBox 0 0 48 48).
QByteArray AppIconSvg();
// The window icon: the picture at the usual icon sizes, painted when asked for.
QIcon AppIcon();

} // namespace platform
