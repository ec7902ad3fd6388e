// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the scaling of the form data's bounds: the ratios for a running font and what they
// make of a rectangle.
#include "platform/FormScale.h"

#include <QtTest>

#include <vector>

using formscale::Need;
using formscale::Ratios;

// Each _data slot fills a table whose rows QtTest runs through the matching slot one at a time,
// fetching the columns with QFETCH in the order they were added.
class tst_FormScale : public QObject
{
    Q_OBJECT
private slots:
    void ratios_data();
    void ratios();
    void rects_data();
    void rects();
    void shownText_data();
    void shownText();
};

void tst_FormScale::ratios_data()
{
    QTest::addColumn<double>("averageWidth");
    QTest::addColumn<double>("lineHeight");
    QTest::addColumn<std::vector<Need>>("widths");
    QTest::addColumn<std::vector<Need>>("heights");
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");

    const std::vector<Need> none;
    // A font of average width 6 and line height 13 gives ratios of 1, so the other rows scale from
    // that pair: 7.5 / 6 = 1.25, 12 / 6 = 2 and 26 / 13 = 2.
    QTest::newRow("design font") << 6.0 << 13.0 << none << none << 1.0 << 1.0;
    QTest::newRow("twice the design font") << 12.0 << 26.0 << none << none << 2.0 << 2.0;
    QTest::newRow("wider, same height") << 7.5 << 13.0 << none << none << 1.25 << 1.0;
    // Ratios never fall below 1: 5 / 6 and 11 / 13 would shrink the form, but both stay at 1.
    QTest::newRow("smaller font keeps the design") << 5.0 << 11.0 << none << none << 1.0 << 1.0;
    // Each Need is read here as a design extent and the size it needs: 90 / 76 ≈ 1.18 and 150 /
    // 121 ≈ 1.24 stay under the font's 1.25, and 20 / 19 ≈ 1.05 stays under 14.3 / 13 = 1.1, so
    // the font ratios stand.
    QTest::newRow("needs that fit change nothing")
        << 7.5 << 14.3 << std::vector<Need>{{76, 90.0}, {121, 150.0}}
        << std::vector<Need>{{19, 20.0}} << 1.25 << 1.1;
    // 114 / 76 = 1.5 and 145.2 / 121 = 1.2 both pass the font's 1.25, and the larger of the two
    // wins.
    QTest::newRow("the tightest caption raises x")
        << 7.5 << 13.0 << std::vector<Need>{{76, 114.0}, {121, 145.2}} << none << 1.5 << 1.0;
    QTest::newRow("a taller part raises y")
        << 6.0 << 13.0 << none << std::vector<Need>{{19, 22.8}} << 1.0 << 1.2;
    // An extent of 0 gives no ratio to take, so that Need leaves both ratios alone instead of
    // dividing by zero.
    QTest::newRow("an empty design extent is passed over")
        << 6.0 << 13.0 << std::vector<Need>{{0, 50.0}} << std::vector<Need>{{0, 9.0}} << 1.0 << 1.0;
}

void tst_FormScale::ratios()
{
    QFETCH(double, averageWidth);
    QFETCH(double, lineHeight);
    QFETCH(std::vector<Need>, widths);
    QFETCH(std::vector<Need>, heights);
    QFETCH(double, x);
    QFETCH(double, y);
    // QCOMPARE on doubles compares fuzzily, so 14.3 / 13 matches 1.1 without being bit for bit
    // equal.
    const Ratios ratios = formscale::RatiosFor(averageWidth, lineHeight, widths, heights);
    QCOMPARE(ratios.x, x);
    QCOMPARE(ratios.y, y);
}

void tst_FormScale::rects_data()
{
    QTest::addColumn<QRect>("design");
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");
    QTest::addColumn<QRect>("scaled");

    // The main window's bounds come out unchanged at the design font.
    QTest::newRow("list view, 1") << QRect(0, 0, 257, 317) << 1.0 << 1.0 << QRect(0, 0, 257, 317);
    QTest::newRow("status selector, 1")
        << QRect(48, 4, 121, 22) << 1.0 << 1.0 << QRect(48, 4, 121, 22);
    // Each edge is scaled and then rounded: 48 × 1.5 = 72, and the right edge 169 × 1.5 = 253.5
    // rounds to 254, so the width is 182; the bottom 26 × 1.5 = 39 gives a height of 33.
    QTest::newRow("status selector, 1.5")
        << QRect(48, 4, 121, 22) << 1.5 << 1.5 << QRect(72, 6, 182, 33);
    // Edges are rounded, not sizes: the input line (129 + 21) and the status bar below it (from
    // 150) still meet, where rounding each height would leave a gap or an overlap.
    QTest::newRow("input line, 1.3")
        << QRect(0, 129, 289, 21) << 1.3 << 1.3 << QRect(0, 168, 376, 27);
    // The top, 150 × 1.3 = 195, is also the input line's bottom; the bottom 169 × 1.3 = 219.7
    // rounds to 220, so the height is 25.
    QTest::newRow("status bar, 1.3")
        << QRect(0, 150, 289, 19) << 1.3 << 1.3 << QRect(0, 195, 376, 25);
    // x uses 1.25, so 8 → 10 and the right edge 80 → 100; y uses 1.1, so 32 → 35.2 → 35 and the
    // bottom 48 → 52.8 → 53, a height of 18.
    QTest::newRow("x and y apart") << QRect(8, 32, 72, 16) << 1.25 << 1.1 << QRect(10, 35, 90, 18);
}

void tst_FormScale::rects()
{
    QFETCH(QRect, design);
    QFETCH(double, x);
    QFETCH(double, y);
    QFETCH(QRect, scaled);
    QCOMPARE(formscale::ScaleRect(design, {x, y}), scaled);
}

void tst_FormScale::shownText_data()
{
    // ShownText drops a single '&' before a character, turns "&&" into "&" and keeps an '&' that
    // ends the caption.
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("shown");
    QTest::newRow("mnemonic") << "&Etat"
                              << "Etat";
    QTest::newRow("inside") << "Mot de &Passe"
                            << "Mot de Passe";
    QTest::newRow("doubled") << "A && B"
                             << "A & B";
    QTest::newRow("last character") << "fin&"
                                    << "fin&";
    QTest::newRow("none") << "Ouvert"
                          << "Ouvert";
}

void tst_FormScale::shownText()
{
    QFETCH(QString, caption);
    QFETCH(QString, shown);
    QCOMPARE(formscale::ShownText(caption), shown);
}

// QTEST_APPLESS_MAIN runs the slots without creating an application object, since none of these
// cases needs one.
QTEST_APPLESS_MAIN(tst_FormScale)
#include "tst_FormScale.moc"
