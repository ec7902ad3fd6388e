// SPDX-License-Identifier: GPL-2.0-or-later
// TListView: the contact list view (rows, hints, cursor).
#include "TListView.h"

#include "TImageList.h"
#include "Texts.h"

#include <QCursor>
#include <QEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QToolTip>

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
    setMouseTracking(true);
    m_hintTimer.setSingleShot(true);
    connect(&m_hintTimer, &QTimer::timeout, this, &TListView::ShowHint);
}

int TListView::SelectedRow() const
{
    if (!selectionModel())
        return -1;
    const QModelIndexList rows = selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void TListView::SetSelectedRow(int row)
{
    if (!model() || !selectionModel())
        return;
    const QModelIndex at = row < 0 ? QModelIndex() : model()->index(row, 0);
    if (!at.isValid()) {
        selectionModel()->clearSelection();
        return;
    }
    selectionModel()->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect |
                                              QItemSelectionModel::Rows);
}

int TListView::RowAt(const QPoint& viewportPos)
{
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
    m_hintTimer.stop();
    if (!m_hintHandler)
        return;
    std::string text;
    bool canShow = false;
    int reshow = 0;
    m_hintHandler(text, canShow, reshow);
    if (!canShow) {
        QToolTip::hideText();
        return;
    }
    QToolTip::showText(viewport()->mapToGlobal(m_pointer), QStringOf(text), viewport());
    if (reshow > 0)
        m_hintTimer.start(reshow);
}

bool TListView::viewportEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::ToolTip:
        // The view has no hint text of its own: only the handler, once there is one, gives one.
        m_pointer = static_cast<QHelpEvent*>(event)->pos();
        ShowHint();
        return true;
    case QEvent::Leave:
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
    if (indexAt(viewportPos).isValid())
        viewport()->setCursor(Qt::PointingHandCursor);
    else
        viewport()->unsetCursor();
}
