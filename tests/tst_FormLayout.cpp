// SPDX-License-Identifier: GPL-2.0-or-later
// Tests that both windows, scaled to the running font, give every caption room for its whole
// text: labels, buttons, the status selector's entries (closed and dropped down) and the chat
// window's status panels, at the application's font and at a larger one. ctest runs this
// program again with QT_SCALE_FACTOR 1.25, 1.5 and 2.
#include "UNotification.h"
#include "USw.h"
#include "platform/FormScale.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QtTest>

#include <cmath>
#include <cstdlib>
#include <memory>

namespace {

int advance(const QFont& font, const QString& caption)
{
    return int(std::ceil(QFontMetricsF(font).horizontalAdvance(formscale::ShownText(caption))));
}

QString tooNarrow(const QWidget* widget, const QString& text, int room, int needed)
{
    return QStringLiteral("%1 \"%2\": %3 px of room for %4 px of text")
        .arg(widget->objectName(), text)
        .arg(room)
        .arg(needed);
}

// Room for text in a label: its contents rectangle.
QStringList labelFaults(const QLabel* label, const QStringList& texts)
{
    QStringList faults;
    for (const QString& text : texts)
        if (advance(label->font(), text) > label->contentsRect().width())
            faults +=
                tooNarrow(label, text, label->contentsRect().width(), advance(label->font(), text));
    if (label->height() < label->fontMetrics().height())
        faults += label->objectName() + QStringLiteral(" lower than a line");
    return faults;
}

// Room for text in a button: the style's contents rectangle, inside its bevel.
QStringList buttonFaults(const QPushButton* button)
{
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    if (button->isDefault())
        option.features |= QStyleOptionButton::DefaultButton;
    const QRect contents =
        button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    const int needed = advance(button->font(), button->text());
    if (needed > contents.width())
        return {tooNarrow(button, button->text(), contents.width(), needed)};
    return {};
}

// Each control shows the window's font (the bold button its bold face): the size asked for is
// the window's, and the size the font system gives is within a pixel of the window's. Not equal:
// under Wayland a 14 pt bold face comes out at 19 px where the regular one keeps 18.24 px.
QStringList fontFaults(const QWidget* window)
{
    QStringList faults;
    const qreal size = window->font().pointSizeF();
    const int pixels = QFontInfo(window->font()).pixelSize();
    for (const QWidget* child : window->findChildren<QWidget*>())
        if (qobject_cast<const QLabel*>(child) || qobject_cast<const QLineEdit*>(child) ||
            qobject_cast<const QPushButton*>(child) || qobject_cast<const QComboBox*>(child))
            if (child->font().pointSizeF() != size ||
                std::abs(QFontInfo(child->font()).pixelSize() - pixels) > 1)
                faults += child->objectName() + QStringLiteral(" in another font size");
    return faults;
}

// Every window of a row is scaled to the application's font as it is then.
struct FontGuard
{
    QFont saved = QApplication::font();
    ~FontGuard() { QApplication::setFont(saved); }
};

} // namespace

class tst_FormLayout : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void mainWindow_data();
    void mainWindow();
    void chatWindow_data();
    void chatWindow();

private:
    void fontRows();
    // Makes the row's font the application's, as a desktop setting would before start.
    void useFont();
};

void tst_FormLayout::initTestCase()
{
    // Without a font the offscreen platform measures every text as nothing.
    QVERIFY2(!QFontDatabase::families().isEmpty(), "no fonts installed (scripts/deps.sh)");
    QVERIFY(QFontMetrics(QApplication::font()).horizontalAdvance(QStringLiteral("Etat")) > 0);
    // The windows really are scaled as ctest asked.
    const QByteArray factor = qgetenv("QT_SCALE_FACTOR");
    if (!factor.isEmpty())
        QCOMPARE(QGuiApplication::primaryScreen()->devicePixelRatio(), factor.toDouble());
    qInfo("font %s %g pt, device pixel ratio %g",
          qPrintable(QFontInfo(QApplication::font()).family()), QApplication::font().pointSizeF(),
          QGuiApplication::primaryScreen()->devicePixelRatio());
}

void tst_FormLayout::fontRows()
{
    // An empty family keeps the application's; a point size of 0 keeps its size.
    QTest::addColumn<QString>("family");
    QTest::addColumn<qreal>("pointSize");
    QTest::newRow("application font") << QString() << qreal(0);
    QTest::newRow("larger font, 14 pt") << QString() << qreal(14);
    QTest::newRow("large font, 20 pt") << QString() << qreal(20);
    QTest::newRow("serif font, 11 pt") << QStringLiteral("DejaVu Serif") << qreal(11);
}

void tst_FormLayout::useFont()
{
    QFETCH(QString, family);
    QFETCH(qreal, pointSize);
    QFont font = QApplication::font();
    if (!family.isEmpty())
        font.setFamily(family);
    if (pointSize > 0)
        font.setPointSizeF(pointSize);
    QApplication::setFont(font);
}

void tst_FormLayout::mainWindow_data()
{
    fontRows();
}

void tst_FormLayout::mainWindow()
{
    FontGuard guard;
    useFont();
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.font().pointSizeF(), QApplication::font().pointSizeF());

    QStringList faults = fontFaults(&form);
    // The list and the bottom panels span the window's width as in the design.
    for (const QWidget* spanning :
         {static_cast<QWidget*>(form.ListView1), static_cast<QWidget*>(form.Panel1),
          static_cast<QWidget*>(form.LoginPanel)})
        if (spanning->geometry().right() + 1 != form.width())
            faults += QStringLiteral("%1 ends at %2 in a window %3 px wide")
                          .arg(spanning->objectName())
                          .arg(spanning->geometry().right() + 1)
                          .arg(form.width());
    faults += labelFaults(form.Label1, {form.Label1->text()});
    faults += labelFaults(form.Label2, {form.Label2->text()});
    faults += labelFaults(form.Label3, {form.Label3->text()});
    faults +=
        labelFaults(form.ExtraLabel, {QStringLiteral("User to add:"), TForm1::AddContactCaption(),
                                      TForm1::ChangeNameCaption()});
    faults += buttonFaults(form.Button1);
    faults += buttonFaults(form.Button2);

    // The closed box shows any entry: each fits its selection field after the image.
    TStatusCombo* combo = form.StatusCombo;
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.frame = combo->hasFrame();
    const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                       QStyle::SC_ComboBoxEditField, combo);
    const int line = combo->fontMetrics().height();
    for (int i = 0; i < combo->count(); ++i) {
        const int needed = advance(combo->font(), combo->itemText(i));
        if (needed > field.width() - TForm1::StatusTextIndent)
            faults += tooNarrow(combo, combo->itemText(i), field.width() - TForm1::StatusTextIndent,
                                needed);
    }
    // Dropped down: each entry one line high at least (its text starts 1 px down) and as wide.
    combo->setEnabled(true);
    combo->showPopup();
    QAbstractItemView* list = combo->view();
    QTRY_VERIFY(list->isVisible());
    for (int i = 0; i < combo->count(); ++i) {
        const QRect entry = list->visualRect(list->model()->index(i, 0));
        const QRect visible = entry.intersected(list->viewport()->rect());
        const int needed = advance(combo->font(), combo->itemText(i));
        if (needed > visible.width() - TForm1::StatusTextIndent)
            faults += QStringLiteral("drop-down ") +
                      tooNarrow(combo, combo->itemText(i),
                                visible.width() - TForm1::StatusTextIndent, needed);
        if (entry.height() < line + 1)
            faults += QStringLiteral("drop-down entry %1 px high for a %2 px line")
                          .arg(entry.height())
                          .arg(line);
    }
    combo->hidePopup();

    // The bottom panels keep their controls whole, side by side, and a line high at least.
    for (QWidget* panel :
         {static_cast<QWidget*>(form.Panel1), static_cast<QWidget*>(form.LoginPanel),
          static_cast<QWidget*>(form.ExtraPanel)}) {
        if (panel->height() < panel->fontMetrics().height())
            faults += panel->objectName() + QStringLiteral(" lower than a line");
        const QList<QWidget*> children = panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        for (qsizetype i = 0; i < children.size(); ++i) {
            if (!panel->rect().contains(children[i]->geometry()))
                faults += children[i]->objectName() + QStringLiteral(" out of its panel");
            for (qsizetype j = i + 1; j < children.size(); ++j)
                if (children[i]->geometry().intersects(children[j]->geometry()))
                    faults += children[i]->objectName() + QStringLiteral(" over ") +
                              children[j]->objectName();
        }
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
}

void tst_FormLayout::chatWindow_data()
{
    fontRows();
}

void tst_FormLayout::chatWindow()
{
    FontGuard guard;
    useFont();
    Conversation conversation("me@tandril.test", "you@tandril.test");
    auto chat = std::make_unique<TSwForm>(nullptr, conversation);
    QVERIFY(QTest::qWaitForWindowExposed(chat.get()));
    auto* bar = chat->findChild<QStatusBar*>(QStringLiteral("StatusBar1"));
    auto* first = chat->findChild<QLabel*>(QStringLiteral("StatusPanel1"));
    auto* second = chat->findChild<QLabel*>(QStringLiteral("StatusPanel2"));
    QVERIFY(bar && first && second);
    QTRY_VERIFY(first->width() > 0 && second->width() > 0);

    QStringList faults = fontFaults(chat.get());
    if (bar->geometry().bottom() + 1 != chat->height() || bar->width() != chat->width())
        faults += QStringLiteral("status bar not at the window's bottom edge");
    const int line = bar->fontMetrics().height();
    if (bar->height() < line)
        faults +=
            QStringLiteral("status bar %1 px high for a %2 px line").arg(bar->height()).arg(line);
    faults +=
        labelFaults(first, QStringList{QStringLiteral("Closed")} + TSwForm::FirstPanelTexts());
    faults += labelFaults(second, TSwForm::SecondPanelTexts());
    // The panels lie whole inside the bar.
    for (const QLabel* panel : {first, second})
        if (!bar->rect().contains(panel->geometry()))
            faults += panel->objectName() + QStringLiteral(" out of the status bar");
    // The input line and the bar below it neither overlap nor leave a gap.
    auto* input = chat->findChild<QLineEdit*>(QStringLiteral("Edit1"));
    QVERIFY(input);
    if (input->geometry().bottom() + 1 != bar->geometry().top())
        faults += QStringLiteral("input line ends at %1, status bar starts at %2")
                      .arg(input->geometry().bottom() + 1)
                      .arg(bar->geometry().top());
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
}

QTEST_MAIN(tst_FormLayout)
#include "tst_FormLayout.moc"
