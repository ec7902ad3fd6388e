// SPDX-License-Identifier: GPL-2.0-or-later
// TStatusCombo: owner drawing of the entries and of the closed box's selection field.
#include "TStatusCombo.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QStyledItemDelegate>

#include <algorithm>
#include <cmath>

namespace {

// Draws the popup's entries through the combo box's handler, at the combo box's entry height.
class DrawItemDelegate : public QStyledItemDelegate
{
public:
    // The delegate gets the combo box as its QObject parent, so it is deleted with the box. It
    // keeps the box to reach its draw handler, its canvas setup and its entry height on every
    // paint and size request.
    explicit DrawItemDelegate(TStatusCombo* combo) : QStyledItemDelegate(combo), m_combo(combo) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        // With no handler set, entries are drawn by the standard item delegate.
        if (!m_combo->OnDrawItem)
            return QStyledItemDelegate::paint(painter, option, index);
        // The save and restore keep the brush, pen and font set by PrepareCanvas from carrying
        // over into the view's later drawing.
        painter->save();
        // The selected state comes from the item's style option, so the popup's current entry gets
        // the highlight colours.
        m_combo->PrepareCanvas(painter, option.state & QStyle::State_Selected);
        m_combo->OnDrawItem(painter, index.row(), option.rect);
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The style's width is kept; only the height is forced, so every entry has the same height
        // whatever its text.
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(m_combo->ItemHeight());
        return size;
    }

private:
    TStatusCombo* m_combo;
};

} // namespace

TStatusCombo::TStatusCombo(QWidget* parent) : QComboBox(parent)
{
    // Until SetColor is called, entries are filled with the palette's Base colour, as a plain list
    // box would be.
    m_color = palette().color(QPalette::Base);
    setItemDelegate(new DrawItemDelegate(this));
}

void TStatusCombo::SetItemHeight(int height)
{
    m_itemHeight = height;
    // The view asks the delegate again for the entries' sizes.
    if (view())
        view()->doItemsLayout();
}

void TStatusCombo::FitDropDown(int indent)
{
    const QFontMetricsF metrics(font());
    qreal widest = 0;
    for (int i = 0; i < count(); ++i)
        widest = std::max(widest, metrics.horizontalAdvance(itemText(i)));
    QAbstractItemView* list = view();
    // For example, an indent of 20, a widest text of 57.3 px and a 1 px frame give 20 + 58 + 2 + 2
    // = 82. The scroll bar's width is added only when there are more entries than maxVisibleItems,
    // since only then does the list scroll.
    int width = indent + int(std::ceil(widest)) + 2 * list->frameWidth() + 2;
    if (count() > maxVisibleItems())
        width += list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list);
    // This only sets a floor: the list can still be wider than this, for example as wide as the
    // box.
    list->setMinimumWidth(width);
}

void TStatusCombo::SetColor(const QColor& color)
{
    m_color = color;
    update();
}

void TStatusCombo::PrepareCanvas(QPainter* canvas, bool selected) const
{
    // A disabled box takes its colours from the Disabled group.
    const QPalette::ColorGroup group = isEnabled() ? QPalette::Active : QPalette::Disabled;
    if (selected) {
        canvas->setBrush(palette().brush(group, QPalette::Highlight));
        canvas->setPen(palette().color(group, QPalette::HighlightedText));
    } else {
        // Only the brush is set, so the handler must fill the rectangle itself to show this
        // background.
        canvas->setBrush(m_color);
        canvas->setPen(palette().color(group, QPalette::Text));
    }
    canvas->setFont(font());
}

void TStatusCombo::paintEvent(QPaintEvent* event)
{
    if (!OnDrawItem)
        return QComboBox::paintEvent(event);
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // The style draws the frame and arrow with the text and icon cleared, so the edit field shows
    // only what the handler draws.
    option.currentText.clear();
    option.currentIcon = QIcon();
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    const QRect field =
        style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    // The closed box shows its selection highlighted while it has the focus.
    const bool selected = hasFocus() && !(view() && view()->isVisible());
    painter.save();
    PrepareCanvas(&painter, selected);
    // When the box has no entries, currentIndex() is -1 and the handler is called with that index.
    OnDrawItem(&painter, currentIndex(), field);
    painter.restore();
}
