// TImageList: the 13 shared 16 x 16 images of the contact list, status selector and menus.
#pragma once

#include <QIcon>
#include <QPixmap>

class TImageList
{
public:
    static constexpr int Count = 13;
    static QIcon icon(int index);
    static QPixmap pixmap(int index, qreal devicePixelRatio = 1.0);
};
