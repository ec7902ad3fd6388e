// SPDX-License-Identifier: GPL-2.0-or-later
// IconScale: what the size QIconEngine::scaledPixmap receives means on the running Qt, so that our
// icon engines draw at the device pixel size the caller really wants.
#pragma once

#include <QSize>

namespace platform {

// Qt up to 6.7 passes scaledPixmap the size in device pixels; Qt 6.8 passes the device-independent
// size, to be multiplied by the scale.
enum class IconSizeMeaning { DevicePixels, DeviceIndependent };

// The meaning this build's Qt headers imply.
constexpr IconSizeMeaning BuildIconSizeMeaning =
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    IconSizeMeaning::DeviceIndependent;
#else
    IconSizeMeaning::DevicePixels;
#endif

// The meaning that the size a probe engine was asked for shows: QIcon::pixmap(logical, scale) on
// an engine that saw `seen`. A size that fits neither reading (or none at all) gives `fallback`.
IconSizeMeaning MeaningFromProbe(QSize seen, QSize logical, qreal scale, IconSizeMeaning fallback);

// The running Qt's meaning, found once by asking a QIcon on a probe engine for a pixmap; the
// build's meaning when the probe learns nothing.
IconSizeMeaning RunningIconSizeMeaning();

// The device pixels to draw for a scaledPixmap request of `size` at `scale`.
QSize ScaledPixmapPixels(QSize size, qreal scale, IconSizeMeaning meaning);
inline QSize ScaledPixmapPixels(QSize size, qreal scale)
{
    return ScaledPixmapPixels(size, scale, RunningIconSizeMeaning());
}

} // namespace platform
