// TImageList: placeholder images until the artwork lands.
#include "TImageList.h"

QIcon TImageList::icon(int index)
{
    return QIcon(pixmap(index));
}

QPixmap TImageList::pixmap(int index, qreal devicePixelRatio)
{
    QPixmap p(QSize(16, 16) * devicePixelRatio);
    p.setDevicePixelRatio(devicePixelRatio);
    p.fill(QColor::fromHsv((index * 27) % 360, 200, 200));
    return p;
}
