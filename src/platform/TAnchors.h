// SPDX-License-Identifier: GPL-2.0-or-later
// TAnchors: keeps child widgets at fixed distances from the chosen edges of their parent as the
// parent is resized (the fixed layouts of the windows have no Qt layouts).
#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <vector>

enum TAnchor { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8, akAll = 15 };

class TAnchors : public QObject
{
public:
    explicit TAnchors(QObject* parent = nullptr) : QObject(parent) {}
    // Anchors widget to the given edges (a mask of TAnchor), from its current geometry and its
    // parent's current size.
    void anchor(QWidget* widget, int anchors);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Entry
    {
        QPointer<QWidget> widget;
        int anchors;
        QRect rect;       // geometry when anchored
        QSize parentSize; // parent's size when anchored
    };
    std::vector<Entry> m_entries;
};
