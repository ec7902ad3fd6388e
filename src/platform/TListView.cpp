// SPDX-License-Identifier: GPL-2.0-or-later
// TListView: the contact list view and its rows (a list model with an e-mail index and a deferred
// sort).
#include "TListView.h"

#include "TImageList.h"
#include "Texts.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QToolTip>

#include <algorithm>
#include <array>

namespace {

// The icons are asked for at every paint; build each one once.
const QIcon& cachedIcon(int index)
{
    static std::array<QIcon, TImageList::Count> icons;
    QIcon& icon = icons[std::size_t(index)];
    if (icon.isNull())
        icon = TImageList::icon(index);
    return icon;
}

} // namespace

// TListView

TListView::TListView(QWidget* parent) : QTreeView(parent)
{
    SetItems(new TListItems(this));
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

void TListView::SetItems(TListItems* items)
{
    if (m_items) {
        m_items->OnViewData = nullptr;
        if (m_items->parent() == this)
            m_items->deleteLater();
    }
    m_items = items;
    m_items->OnViewData = [this](const TListItem& item, int role) -> QVariant {
        if (role == Qt::DecorationRole) {
            if (item.ImageIndex >= 0 && item.ImageIndex < TImageList::Count)
                return cachedIcon(item.ImageIndex);
        } else if (role == Qt::ForegroundRole && OnCustomDrawItem) {
            QColor color;
            OnCustomDrawItem(item, color);
            if (color.isValid())
                return color;
        }
        return {};
    };
    setModel(m_items);
}

void TListView::Clear()
{
    m_items->Clear();
}

const TListItem* TListView::Selected()
{
    m_items->SortNow();
    const QModelIndexList rows = selectionModel()->selectedRows();
    return rows.isEmpty() ? nullptr : m_items->Item(rows.first().row());
}

void TListView::SetSelected(const TListItem* item)
{
    m_items->SortNow();
    const int row = m_items->RowOf(item);
    if (row < 0) {
        selectionModel()->clearSelection();
        return;
    }
    const QModelIndex at = m_items->index(row);
    selectionModel()->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect |
                                              QItemSelectionModel::Rows);
}

const TListItem* TListView::GetItemAt(const QPoint& viewportPos)
{
    m_items->SortNow();
    executeDelayedItemsLayout();
    const QModelIndex at = indexAt(viewportPos);
    return at.isValid() ? m_items->Item(at.row()) : nullptr;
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
    QToolTip::showText(QCursor::pos(), QStringOf(text), viewport());
    if (reshow > 0)
        m_hintTimer.start(reshow);
}

bool TListView::viewportEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::ToolTip:
        // The view has no hint text of its own: only the handler, once there is one, gives one.
        ShowHint();
        return true;
    case QEvent::Leave:
        viewport()->unsetCursor();
        break;
    default:
        break;
    }
    return QTreeView::viewportEvent(event);
}

void TListView::mouseMoveEvent(QMouseEvent* event)
{
    updateCursor(event->position().toPoint());
    QTreeView::mouseMoveEvent(event);
}

void TListView::updateCursor(const QPoint& viewportPos)
{
    if (indexAt(viewportPos).isValid())
        viewport()->setCursor(Qt::PointingHandCursor);
    else
        viewport()->unsetCursor();
}
