// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the shared image list: thirteen distinct pictures, rendered sharp at ratios 1 and 2.
#include "platform/AppIcon.h"
#include "platform/TImageList.h"

#include <QtTest>

class TestTImageList : public QObject
{
    Q_OBJECT

private slots:
    void pictures_data();
    void pictures();
    void allDistinct();
    void outOfRange();
    void appIconPicturesAndSvgAgree();
};

void TestTImageList::pictures_data()
{
    QTest::addColumn<int>("index");
    for (int index = 0; index < TImageList::Count; ++index)
        QTest::addRow("image %d", index) << index;
}

void TestTImageList::pictures()
{
    QFETCH(int, index);
    QVERIFY(!TImageList::icon(index).isNull());

    for (const qreal ratio : {1.0, 2.0}) {
        const QPixmap pixmap = TImageList::pixmap(index, ratio);
        QVERIFY(!pixmap.isNull());
        QCOMPARE(pixmap.size(), QSize(16, 16) * ratio);
        QCOMPARE(pixmap.deviceIndependentSize(), QSizeF(16, 16));

        // Through the icon, as views and menus ask for it.
        const QPixmap fromIcon = TImageList::icon(index).pixmap(QSize(16, 16), ratio);
        QCOMPARE(fromIcon.size(), QSize(16, 16) * ratio);
        QCOMPARE(fromIcon.toImage(), pixmap.toImage());
    }

    // A real picture, not a blank or a dot.
    const QImage image = TImageList::pixmap(index).toImage();
    int opaque = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            opaque += qAlpha(image.pixel(x, y)) > 128;
    QVERIFY2(opaque > 30, qPrintable(QString::number(opaque)));
}

void TestTImageList::allDistinct()
{
    for (const qreal ratio : {1.0, 2.0}) {
        QList<QImage> images;
        for (int index = 0; index < TImageList::Count; ++index)
            images.append(TImageList::pixmap(index, ratio).toImage());
        for (int a = 0; a < images.size(); ++a)
            for (int b = a + 1; b < images.size(); ++b)
                QVERIFY2(images[a] != images[b],
                         qPrintable(QStringLiteral("%1 and %2 at %3").arg(a).arg(b).arg(ratio)));
    }
}

void TestTImageList::outOfRange()
{
    QVERIFY(TImageList::icon(-1).isNull());
    QVERIFY(TImageList::icon(TImageList::Count).isNull());
    QVERIFY(TImageList::pixmap(TImageList::Count).isNull());
}

// The installed SVG and the PNGs come from one description: the SVG must be a well-formed
// document with the same grid, and each size a picture with a clear margin and a drawn figure.
void TestTImageList::appIconPicturesAndSvgAgree()
{
    QXmlStreamReader svg(platform::AppIconSvg());
    int shapes = 0;
    QString viewBox;
    while (svg.readNext() != QXmlStreamReader::Invalid && !svg.atEnd())
        if (svg.isStartElement()) {
            if (svg.name() == QLatin1String("svg"))
                viewBox = svg.attributes().value(QLatin1String("viewBox")).toString();
            else
                ++shapes;
        }
    QVERIFY2(!svg.hasError(), qPrintable(svg.errorString()));
    QCOMPARE(viewBox, QStringLiteral("0 0 48 48"));
    QCOMPARE(shapes, 9); // bubble, its three dots, body, head, badge ring, badge, check mark

    for (int size : {16, 32, 48, 128}) {
        const QImage image = platform::AppIconImage(size);
        QCOMPARE(image.size(), QSize(size, size));
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(image.pixel(size * 3 / 8, size * 3 / 8)), 255); // the head
    }
    // The window icon paints the same picture at each size it offers and at the pixel ratio
    // asked for.
    const QIcon icon = platform::AppIcon();
    QVERIFY(!icon.isNull());
    QVERIFY(icon.availableSizes().contains(QSize(48, 48)));
    QCOMPARE(icon.pixmap(48).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
             platform::AppIconImage(48));
    const QPixmap sharp = icon.pixmap(QSize(32, 32), 2.0);
    QCOMPARE(sharp.size(), QSize(64, 64));
    QCOMPARE(sharp.devicePixelRatio(), 2.0);
}

QTEST_MAIN(TestTImageList)
#include "tst_TImageList.moc"
