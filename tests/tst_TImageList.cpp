// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the shared image list and the application icon: distinct pictures, drawn sharp at the
// device pixel ratio asked for, whatever the running Qt passes its icon engines.
#include "platform/AppIcon.h"
#include "platform/IconScale.h"
#include "platform/TImageList.h"

#include <QLibraryInfo>
#include <QtTest>

using platform::IconSizeMeaning;
Q_DECLARE_METATYPE(IconSizeMeaning)

class TestTImageList : public QObject
{
    Q_OBJECT

private slots:
    void pictures_data();
    void pictures();
    void sharpAtRatio_data();
    void sharpAtRatio();
    void scaledPixmapSize_data();
    void scaledPixmapSize();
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

    // A real picture, not a blank or a dot.
    const QImage image = TImageList::pixmap(index).toImage();
    int opaque = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            opaque += qAlpha(image.pixel(x, y)) > 128;
    QVERIFY2(opaque > 30, qPrintable(QString::number(opaque)));
}

void TestTImageList::sharpAtRatio_data()
{
    QTest::addColumn<qreal>("ratio");
    for (const qreal ratio : {1.0, 1.25, 1.5, 2.0})
        QTest::addRow("x%g", ratio) << ratio;
}

// Through QIcon::pixmap, as views, menus and the window system ask for them, each picture comes at
// the device pixel size of the ratio, and it is the picture drawn at that size, not a smaller one
// blown up.
void TestTImageList::sharpAtRatio()
{
    QFETCH(qreal, ratio);
    const int pixels = qRound(TImageList::Size * ratio);
    for (int index = 0; index < TImageList::Count; ++index) {
        const QPixmap drawn = TImageList::pixmap(index, ratio);
        QCOMPARE(drawn.size(), QSize(pixels, pixels));
        QCOMPARE(drawn.devicePixelRatio(), ratio);

        const QPixmap fromIcon = TImageList::icon(index).pixmap(QSize(16, 16), ratio);
        QCOMPARE(fromIcon.size(), QSize(pixels, pixels));
        QCOMPARE(fromIcon.devicePixelRatio(), ratio);
        QCOMPARE(fromIcon.deviceIndependentSize(), QSizeF(16, 16));
        QCOMPARE(fromIcon.toImage(), drawn.toImage());
    }

    const QIcon appIcon = platform::AppIcon();
    for (const int size : {16, 32, 48}) {
        const int side = qRound(size * ratio);
        const QPixmap fromIcon = appIcon.pixmap(QSize(size, size), ratio);
        QCOMPARE(fromIcon.size(), QSize(side, side));
        QCOMPARE(fromIcon.devicePixelRatio(), ratio);
        QImage drawn = platform::AppIconImage(side);
        drawn.setDevicePixelRatio(ratio);
        QCOMPARE(fromIcon.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied), drawn);
    }
}

// What the size given to scaledPixmap means: told by a probe engine's request, and turned into
// device pixels. The running Qt's meaning is the one its version has.
void TestTImageList::scaledPixmapSize_data()
{
    QTest::addColumn<QSize>("seen");
    QTest::addColumn<qreal>("scale");
    QTest::addColumn<IconSizeMeaning>("fallback");
    QTest::addColumn<IconSizeMeaning>("meaning");
    const auto pixels = IconSizeMeaning::DevicePixels;
    const auto independent = IconSizeMeaning::DeviceIndependent;
    // The probe asks for 10 x 12.
    QTest::newRow("device pixels (Qt 6.4)") << QSize(20, 24) << 2.0 << independent << pixels;
    QTest::newRow("device-independent (Qt 6.8)") << QSize(10, 12) << 2.0 << pixels << independent;
    QTest::newRow("fractional, device pixels") << QSize(15, 18) << 1.5 << independent << pixels;
    QTest::newRow("fractional, independent") << QSize(10, 12) << 1.5 << pixels << independent;
    QTest::newRow("never asked") << QSize() << 2.0 << pixels << pixels;
    QTest::newRow("never asked, newer build") << QSize() << 2.0 << independent << independent;
    QTest::newRow("neither reading") << QSize(16, 16) << 2.0 << independent << independent;
    QTest::newRow("scale 1 tells nothing") << QSize(10, 12) << 1.0 << pixels << pixels;
}

void TestTImageList::scaledPixmapSize()
{
    QFETCH(QSize, seen);
    QFETCH(qreal, scale);
    QFETCH(IconSizeMeaning, fallback);
    QFETCH(IconSizeMeaning, meaning);
    QCOMPARE(platform::MeaningFromProbe(seen, QSize(10, 12), scale, fallback), meaning);

    // What each reading asks an engine to draw for 16 x 16 at that scale.
    const QSize asked =
        meaning == IconSizeMeaning::DevicePixels ? QSize(16, 16) * scale : QSize(16, 16);
    QCOMPARE(platform::ScaledPixmapPixels(asked, scale, meaning), QSize(16, 16) * scale);

    const bool newQt = QLibraryInfo::version() >= QVersionNumber(6, 8);
    QCOMPARE(platform::RunningIconSizeMeaning(),
             newQt ? IconSizeMeaning::DeviceIndependent : IconSizeMeaning::DevicePixels);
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
    // The window icon offers the usual sizes and paints the same picture at each.
    const QIcon icon = platform::AppIcon();
    QVERIFY(!icon.isNull());
    QVERIFY(icon.availableSizes().contains(QSize(48, 48)));
    QCOMPARE(icon.pixmap(48).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
             platform::AppIconImage(48));
}

QTEST_MAIN(TestTImageList)
#include "tst_TImageList.moc"
