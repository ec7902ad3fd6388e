// SPDX-License-Identifier: GPL-2.0-or-later
// TAnchors: edge anchoring for the fixed window layouts.
#include "TAnchors.h"

#include <QEvent>

// Records the widget's geometry and its parent's size as they are now. Each later resize is
// measured against these stored values, so deltas never build up over repeated resizes. The widget
// must already have a parent, because parentWidget() is used without a check.
void TAnchors::anchor(QWidget* widget, int anchors)
{
    QWidget* parent = widget->parentWidget();
    m_entries.push_back({widget, anchors, widget->geometry(), parent->size()});
    parent->installEventFilter(this);
}

// For each entry, the offset is the parent's growth since anchoring. For example, a widget at left
// 300 and width 100 in a 400-wide parent, anchored akRight, moves to left 400 when the parent
// reaches 500. Anchored to both left and right, it keeps left 300 and widens to 200. Anchored left
// only, it stays put.
bool TAnchors::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize) {
        for (const Entry& e : m_entries) {
            // Skips widgets already destroyed, which the QPointer nulls. Also skips entries whose
            // widget now has a different parent from the one being resized.
            if (!e.widget || e.widget->parentWidget() != watched)
                continue;
            const QSize now = e.widget->parentWidget()->size();
            const int dw = now.width() - e.parentSize.width();
            const int dh = now.height() - e.parentSize.height();
            QRect r = e.rect;
            if ((e.anchors & akLeft) && (e.anchors & akRight))
                r.setWidth(r.width() + dw);
            else if (e.anchors & akRight)
                r.moveLeft(r.left() + dw);
            if ((e.anchors & akTop) && (e.anchors & akBottom))
                r.setHeight(r.height() + dh);
            else if (e.anchors & akBottom)
                r.moveTop(r.top() + dh);
            e.widget->setGeometry(r);
        }
    }
    // Leaves the event unconsumed, so the parent still handles its own resize.
    return QObject::eventFilter(watched, event);
}
