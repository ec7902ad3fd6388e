// SPDX-License-Identifier: GPL-2.0-or-later
// FormScale: the ratios of the running font to the design font, and their application to the
// coordinates of a window's children.
#include "platform/FormScale.h"

#include <QApplication>
#include <QComboBox>
#include <QFontMetricsF>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>

#include <algorithm>
#include <cmath>

namespace formscale {

namespace {

double raised(double ratio, std::span<const Need> needs)
{
    for (const Need& need : needs)
        if (need.design > 0)
            ratio = std::max(ratio, need.needed / need.design);
    return ratio;
}

int scaled(int design, double ratio)
{
    return int(std::lround(design * ratio));
}

double widestText(const QFont& font, const QStringList& texts)
{
    const QFontMetricsF metrics(font);
    double widest = 0.0;
    for (const QString& text : texts)
        widest = std::max(widest, metrics.horizontalAdvance(ShownText(text)));
    return std::ceil(widest);
}

// A container of the form data whose children are placed by coordinates too.
bool isPlainPanel(const QWidget* widget)
{
    return widget->metaObject() == &QFrame::staticMetaObject ||
           widget->metaObject() == &QWidget::staticMetaObject;
}

// The children a form places by coordinates: everything under the form and its plain panels,
// not the inner parts of composite widgets (scroll bars, views, status bar panels).
void collectPlaced(QWidget* parent, std::vector<QWidget*>& placed)
{
    for (QWidget* child : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isWindow())
            continue;
        placed.push_back(child);
        if (isPlainPanel(child))
            collectPlaced(child, placed);
    }
}

QStringList textsOf(QWidget* widget, const QStringList& current, const std::vector<Captions>& extra,
                    int* indent)
{
    QStringList texts = current;
    for (const Captions& captions : extra) {
        if (captions.widget != widget)
            continue;
        texts += captions.texts;
        if (indent)
            *indent = captions.indent;
    }
    return texts;
}

// Room a status bar keeps around its panels (px, not scaled): its item spacing and the frame
// drawn around each panel, between panels and at the bar's ends.
constexpr int StatusBarGap = 6;

QList<QLabel*> statusPanels(QStatusBar* bar)
{
    return bar->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
}

bool fixedWidth(const QWidget* widget)
{
    return widget->minimumWidth() == widget->maximumWidth();
}

} // namespace

Ratios RatiosFor(double averageCharWidth, double lineHeight, std::span<const Need> widths,
                 std::span<const Need> heights)
{
    Ratios ratios;
    ratios.x = raised(std::max(1.0, averageCharWidth / DesignAverageCharWidth), widths);
    ratios.y = raised(std::max(1.0, lineHeight / DesignLineHeight), heights);
    return ratios;
}

int ScaleLength(int design, double ratio)
{
    return scaled(design, ratio);
}

QRect ScaleRect(const QRect& design, Ratios ratios)
{
    const int left = scaled(design.left(), ratios.x);
    const int top = scaled(design.top(), ratios.y);
    const int right = scaled(design.left() + design.width(), ratios.x);
    const int bottom = scaled(design.top() + design.height(), ratios.y);
    return QRect(left, top, right - left, bottom - top);
}

QString ShownText(const QString& caption)
{
    QString shown;
    shown.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] == u'&' && i + 1 < caption.size())
            ++i;
        shown += caption[i];
    }
    return shown;
}

Ratios ScaleForm(QWidget* form, const std::vector<Captions>& extra)
{
    form->setFont(QApplication::font());
    std::vector<QWidget*> placed;
    collectPlaced(form, placed);

    // What each caption needs at the running font, against the width the design gives it. One
    // pixel more for the rounding of the scaled edges.
    std::vector<Need> widths;
    std::vector<Need> heights;
    for (QWidget* widget : placed) {
        QStyle* style = widget->style();
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            const double text =
                widestText(label->font(), textsOf(label, {label->text()}, extra, nullptr));
            const int margins = label->width() - label->contentsRect().width();
            widths.push_back({label->width(), text + margins + 1});
        } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
            QStyleOptionButton option;
            option.initFrom(button);
            option.text = button->text();
            if (button->isDefault())
                option.features |= QStyleOptionButton::DefaultButton;
            if (button->autoDefault())
                option.features |= QStyleOptionButton::AutoDefaultButton;
            const QRect contents =
                style->subElementRect(QStyle::SE_PushButtonContents, &option, button);
            // The style's own margin on each side, as its size hint keeps.
            const int margins = button->width() - contents.width() +
                                2 * style->pixelMetric(QStyle::PM_ButtonMargin, &option, button);
            const double text =
                widestText(button->font(), textsOf(button, {button->text()}, extra, nullptr));
            widths.push_back({button->width(), text + margins + 1});
        } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            QStringList items;
            for (int i = 0; i < combo->count(); ++i)
                items += combo->itemText(i);
            int indent = 0;
            const QStringList texts = textsOf(combo, items, extra, &indent);
            QStyleOptionComboBox option;
            option.initFrom(combo);
            option.editable = combo->isEditable();
            option.frame = combo->hasFrame();
            const QRect field = style->subControlRect(QStyle::CC_ComboBox, &option,
                                                      QStyle::SC_ComboBoxEditField, combo);
            const int margins = combo->width() - field.width();
            widths.push_back(
                {combo->width(), indent + widestText(combo->font(), texts) + margins + 2});
        } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            heights.push_back({edit->height(), double(edit->minimumSizeHint().height())});
        } else if (auto* bar = qobject_cast<QStatusBar*>(widget)) {
            const QList<QLabel*> panels = statusPanels(bar);
            int fixedTotal = 0;
            for (QLabel* panel : panels)
                if (fixedWidth(panel))
                    fixedTotal += panel->minimumWidth();
            // A stretching panel has what the fixed ones leave of the bar, less the gaps.
            const int gaps = StatusBarGap * int(panels.size() + 1);
            for (QLabel* panel : panels) {
                const double text =
                    widestText(panel->font(), textsOf(panel, {panel->text()}, extra, nullptr));
                if (fixedWidth(panel))
                    widths.push_back({panel->minimumWidth(), text + 1});
                else
                    widths.push_back({bar->width() - fixedTotal, text + gaps + 1});
            }
            heights.push_back({bar->height(), double(bar->sizeHint().height())});
        }
    }

    const QFontMetricsF metrics(form->font());
    const Ratios ratios = RatiosFor(metrics.horizontalAdvance(QLatin1String(AverageWidthSample)) /
                                        double(sizeof(AverageWidthSample) - 1),
                                    metrics.height(), widths, heights);

    for (QWidget* widget : placed) {
        widget->setGeometry(ScaleRect(widget->geometry(), ratios));
        if (auto* bar = qobject_cast<QStatusBar*>(widget)) {
            for (QLabel* panel : statusPanels(bar)) {
                if (fixedWidth(panel))
                    panel->setFixedWidth(ScaleLength(panel->minimumWidth(), ratios.x));
                else
                    panel->setMinimumWidth(ScaleLength(panel->minimumWidth(), ratios.x));
            }
        }
    }
    // The size first: a larger minimum would otherwise enlarge the design size before it is read.
    const QSize size = ScaleRect(QRect(QPoint(), form->size()), ratios).size();
    form->setMinimumSize(ScaleRect(QRect(QPoint(), form->minimumSize()), ratios).size());
    form->resize(size);
    return ratios;
}

} // namespace formscale
