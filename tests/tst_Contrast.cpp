// SPDX-License-Identifier: GPL-2.0-or-later
// tst_Contrast: the chat and contact list colours on light, dark and mid-grey backgrounds, and
// the pictures' colours on a dark one.
#include "platform/Contrast.h"
#include "platform/TImageList.h"

#include <QPainter>
#include <QtTest>

using namespace platform;

class tst_Contrast : public QObject
{
    Q_OBJECT

private slots:
    void ratios_data();
    void ratios();
    void textColours_data();
    void textColours();
    void picturesOnDark_data();
    void picturesOnDark();
};

namespace {

const QColor White(0xff, 0xff, 0xff);
const QColor BreezeLight(0xfc, 0xfc, 0xfc);
const QColor BreezeDarkView(0x1b, 0x1e, 0x20);
const QColor BreezeDarkWindow(0x23, 0x26, 0x29);
const QColor MidGrey(0x80, 0x80, 0x80);

// Hue in degrees, -1 for a grey.
int hueOf(const QColor& colour)
{
    return colour.toHsl().hslHue();
}

} // namespace

// The WCAG 2.x figures the rest stands on.
void tst_Contrast::ratios_data()
{
    QTest::addColumn<QColor>("a");
    QTest::addColumn<QColor>("b");
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<bool>("bDark");
    QTest::newRow("black on white") << QColor(Qt::black) << White << 21.0 << false;
    QTest::newRow("same") << MidGrey << MidGrey << 1.0 << false;
    QTest::newRow("red on white") << QColor(255, 0, 0) << White << 3.998 << false;
    QTest::newRow("blue on Breeze Dark") << QColor(0, 0, 255) << BreezeDarkView << 1.954 << true;
    QTest::newRow("green on Breeze Dark") << QColor(0, 128, 0) << BreezeDarkView << 3.257 << true;
    QTest::newRow("red on Breeze Dark") << QColor(255, 0, 0) << BreezeDarkView << 4.195 << true;
    QTest::newRow("white on mid grey") << White << MidGrey << 3.949 << false;
}

void tst_Contrast::ratios()
{
    QFETCH(QColor, a);
    QFETCH(QColor, b);
    QFETCH(qreal, ratio);
    QFETCH(bool, bDark);
    QVERIFY2(qAbs(ContrastRatio(a, b) - ratio) < 0.005,
             qPrintable(QString::number(ContrastRatio(a, b))));
    QCOMPARE(ContrastRatio(b, a), ContrastRatio(a, b));
    QCOMPARE(IsDarkBackground(b), bDark);
}

// Own lines, partner's lines, errors and blocked contacts on each background: the program's exact
// colours on a light one; elsewhere the same hue, at least 4.5:1, and no further from the
// colour than that needs.
void tst_Contrast::textColours_data()
{
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<QColor>("background");
    QTest::addColumn<bool>("kept");
    const struct
    {
        const char* name;
        QColor colour;
    } colours[] = {{"own", QColor(255, 0, 0)},
                   {"partner", QColor(0, 0, 255)},
                   {"error", QColor(0, 128, 0)},
                   {"blocked", QColor(255, 0, 0)}};
    const struct
    {
        const char* name;
        QColor background;
        bool light;
    } backgrounds[] = {{"white", White, true},
                       {"Breeze light", BreezeLight, true},
                       {"Breeze Dark view", BreezeDarkView, false},
                       {"Breeze Dark window", BreezeDarkWindow, false},
                       {"black", QColor(Qt::black), false},
                       {"mid grey", MidGrey, false}};
    for (const auto& c : colours)
        for (const auto& b : backgrounds)
            QTest::addRow("%s on %s", c.name, b.name) << c.colour << b.background << b.light;
}

void tst_Contrast::textColours()
{
    QFETCH(QColor, colour);
    QFETCH(QColor, background);
    QFETCH(bool, kept);

    const QColor shown = ReadableTextColour(colour, background);
    const QString what = QStringLiteral("%1 at %2:1")
                             .arg(shown.name())
                             .arg(ContrastRatio(shown, background), 0, 'f', 2);
    if (kept) {
        QCOMPARE(shown, colour);
        QVERIFY2(ContrastRatio(shown, background) >= ShapeContrast, qPrintable(what));
        return;
    }
    QVERIFY2(ContrastRatio(shown, background) >= TextContrast, qPrintable(what));
    if (shown == colour) // readable as it is
        return;
    QCOMPARE(hueOf(shown), hueOf(colour));
    // Just enough: a step of lightness back towards the colour falls short.
    const QColor hsl = shown.toHsl();
    const qreal step = IsDarkBackground(background) ? -0.01 : 0.01;
    const QColor less = QColor::fromHslF(hsl.hslHueF(), hsl.hslSaturationF(),
                                         std::clamp(hsl.lightnessF() + step, 0.0, 1.0));
    QVERIFY2(ContrastRatio(less, background) < TextContrast, qPrintable(what));
}

void tst_Contrast::picturesOnDark_data()
{
    QTest::addColumn<int>("index");
    for (int index = 0; index < TImageList::Count; ++index)
        QTest::addRow("image %d", index) << index;
}

// On a dark background every fully covered pixel of a picture stands out at 3:1 (the pictures as
// drawn for light themes have their outlines and the "?" badge at 1.4:1 to 2.5:1 there); on a
// light or no background the picture is the one drawn for light themes.
void tst_Contrast::picturesOnDark()
{
    QFETCH(int, index);
    QCOMPARE(TImageList::pixmap(index, 2.0, White).toImage(),
             TImageList::pixmap(index, 2.0).toImage());

    for (const QColor& dark : {BreezeDarkView, BreezeDarkWindow}) {
        QImage picture = TImageList::pixmap(index, 2.0, dark).toImage();
        picture.setDevicePixelRatio(1.0); // pixel for pixel
        QImage shown(picture.size(), QImage::Format_RGB32);
        shown.fill(dark);
        QPainter(&shown).drawImage(0, 0, picture);
        int covered = 0, faint = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                if (qAlpha(picture.pixel(x, y)) == 255) {
                    ++covered;
                    // Where two shapes meet, their mix may fall a hair under either.
                    faint += ContrastRatio(shown.pixelColor(x, y), dark) < 0.95 * ShapeContrast;
                }
        QVERIFY(covered > 100);
        QVERIFY2(faint == 0, qPrintable(QStringLiteral("%1 of %2").arg(faint).arg(covered)));
    }
}

QTEST_MAIN(tst_Contrast)
#include "tst_Contrast.moc"
