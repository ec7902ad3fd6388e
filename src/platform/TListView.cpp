// SPDX-License-Identifier: GPL-2.0-or-later
// TListView: the contact list view (rows, hints, cursor).
#include "TListView.h"

#include "Contrast.h"
#include "TImageList.h"
#include "Texts.h"

#include <QCursor>
#include <QEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolTip>

namespace {

// Fits each row's colours to the background it is drawn on, which the model cannot know.
class RowDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        // The row's own background, used both to pick a readable text colour and to render its
        // picture.
        const QColor background = option->palette.color(QPalette::Base);
        // Only rows whose model supplies a foreground are adjusted. Others keep the style's text
        // colour.
        if (const QVariant colour = index.data(Qt::ForegroundRole); colour.isValid())
            option->palette.setColor(
                QPalette::Text,
                platform::ReadableTextColour(qvariant_cast<QBrush>(colour).color(), background));
        // The model gives an image index, not an icon, so the picture can be rendered for this
        // background.
        if (const QVariant image = index.data(TListView::ImageIndexRole); image.isValid())
            option->icon = TImageList::icon(image.toInt(), background);
    }
};

} // namespace

// TListView

TListView::TListView(QWidget* parent) : QTreeView(parent)
{
    setHeaderHidden(true);
    header()->setStretchLastSection(true);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setIconSize(QSize(TImageList::Size, TImageList::Size));
    // Tracking makes mouseMoveEvent arrive without a button pressed, which keeps the cursor shape
    // and the hint position current.
    setMouseTracking(true);
    setItemDelegate(new RowDelegate(this));
    // Single-shot: each reshow is re-armed by ShowHint only while the handler asks for one.
    m_hintTimer.setSingleShot(true);
    connect(&m_hintTimer, &QTimer::timeout, this, &TListView::ShowHint);
}

int TListView::SelectedRow() const
{
    if (!selectionModel())
        return -1;
    const QModelIndexList rows = selectionModel()->selectedRows();
    // With single selection, the first selected row is the only one. No model, or nothing
    // selected, gives -1.
    return rows.isEmpty() ? -1 : rows.first().row();
}

void TListView::SetSelectedRow(int row)
{
    if (!model() || !selectionModel())
        return;
    // A negative or out-of-range row yields an invalid index, which clears the selection.
    const QModelIndex at = row < 0 ? QModelIndex() : model()->index(row, 0);
    if (!at.isValid()) {
        selectionModel()->clearSelection();
        return;
    }
    // Also moves the current index, so keyboard navigation continues from this row.
    selectionModel()->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect |
                                              QItemSelectionModel::Rows);
}

int TListView::RowAt(const QPoint& viewportPos)
{
    // Forces any pending layout, so indexAt is right even straight after the model changed.
    executeDelayedItemsLayout();
    const QModelIndex at = indexAt(viewportPos);
    return at.isValid() ? at.row() : -1;
}

void TListView::SetHintHandler(HintFunction handler)
{
    m_hintHandler = std::move(handler);
}

void TListView::ShowHint()
{
    // Stopped first, so a handler that no longer shows a hint leaves no reshow pending.
    m_hintTimer.stop();
    if (!m_hintHandler)
        return;
    std::string text;
    bool canShow = false;
    int reshow = 0;
    // The handler fills the text, whether to show it, and a delay in milliseconds after which it
    // is asked again at the same pointer position, letting a visible hint refresh itself.
    m_hintHandler(text, canShow, reshow);
    if (!canShow) {
        QToolTip::hideText();
        return;
    }
    QToolTip::showText(viewport()->mapToGlobal(m_pointer), QStringOf(text), viewport());
    if (reshow > 0)
        m_hintTimer.start(reshow);
}

void TListView::SetEmptyText(const QString& text)
{
    if (text == m_emptyText)
        return;
    m_emptyText = text;
    viewport()->update();
}

void TListView::paintEvent(QPaintEvent* event)
{
    QTreeView::paintEvent(event);
    // The placeholder shows only with no model or no rows, drawn over whatever the base class
    // painted.
    if (m_emptyText.isEmpty() || (model() && model()->rowCount() > 0))
        return;
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::PlaceholderText));
    // A 4-pixel margin keeps wrapped text off the viewport's edges.
    painter.drawText(viewport()->rect().adjusted(4, 4, -4, -4), Qt::AlignCenter | Qt::TextWordWrap,
                     m_emptyText);
}

bool TListView::viewportEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::ToolTip:
        // The view has no hint text of its own: only the handler, once there is one, gives one.
        m_pointer = static_cast<QHelpEvent*>(event)->pos();
        ShowHint();
        // Consumes the tooltip event, so the base class never shows a hint of its own.
        return true;
    case QEvent::Leave:
        // Marks the pointer as outside the viewport and restores the default cursor.
        m_pointer = QPoint(-1, -1);
        viewport()->unsetCursor();
        break;
    default:
        break;
    }
    return QTreeView::viewportEvent(event);
}

void TListView::mouseMoveEvent(QMouseEvent* event)
{
    m_pointer = event->position().toPoint();
    updateCursor(m_pointer);
    QTreeView::mouseMoveEvent(event);
}

void TListView::updateCursor(const QPoint& viewportPos)
{
    // Shows the hand cursor over any row and the default cursor over empty space.
    if (indexAt(viewportPos).isValid())
        viewport()->setCursor(Qt::PointingHandCursor);
    else
        viewport()->unsetCursor();
}
