// SPDX-License-Identifier: GPL-2.0-or-later
// TImageList: the 13 small pictures shared by the contact list, the status selector and the menus.
#pragma once

#include "platform/ImageIndex.h"

#include <QColor>
#include <QIcon>
#include <QPixmap>

// The shared image list: 16 x 16 logical pixels, drawn in code at the size and pixel ratio asked
// for, so that the pictures stay sharp on any screen. Each picture is drawn for the backdrop it
// goes on: on a dark one its colours are lightened until every shape stands out; a light or
// invalid backdrop gives the pictures as designed. An index outside 0..Count-1 gives a null icon
// or pixmap.
class TImageList : public TImageIndex
{
public:
    static constexpr int Size = 16; // logical pixels, both ways

    static QIcon icon(int index, const QColor& backdrop = QColor());
    // The picture at Size x Size logical pixels, rendered at devicePixelRatio device pixels each.
    static QPixmap pixmap(int index, qreal devicePixelRatio = 1.0,
                          const QColor& backdrop = QColor());
};
