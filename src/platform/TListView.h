// SPDX-License-Identifier: GPL-2.0-or-later
// TListView: the contact list view: rows of contact items (display name, three hidden texts, list
// bits, icon) in one column, kept in the order of a compare handler, with an e-mail index.
#pragma once

#include "session/ContactStore.h"

#include <QColor>
#include <QTimer>
#include <QTreeView>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The view: one column without header, no tree decoration, 16 x 16 icons, whole-row selection,
// a hand cursor over items, and a hint handler asked again at its re-show interval while shown.
class TListView : public QTreeView
{
    Q_OBJECT
public:
    explicit TListView(QWidget* parent = nullptr);

    // Fills HintStr and sets CanShow; ReshowTimeout (ms, 0 = none) asks for a new call then.
    using HintFunction =
        std::function<void(std::string& HintStr, bool& CanShow, int& ReshowTimeout)>;

    // What a row is drawn in; an invalid colour for the default.
    using CustomDrawFunction = void (*)(const TListItem& item, QColor& fontColor);
    CustomDrawFunction OnCustomDrawItem = nullptr;

    TListItems* Items() const { return m_items; }
    // Shows another store from now on (one that outlives the view, or is its child).
    void SetItems(TListItems* items);
    // Removes every item.
    void Clear();
    // The selected item, or null.
    const TListItem* Selected();
    void SetSelected(const TListItem* item);
    // The item at a point of the viewport, or null.
    const TListItem* GetItemAt(const QPoint& viewportPos);

    // From now on, tooltip requests over the rows go to handler.
    void SetHintHandler(HintFunction handler);
    // Asks the hint handler now, as a tooltip request at the pointer would.
    void ShowHint();

protected:
    bool viewportEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void updateCursor(const QPoint& viewportPos);

    TListItems* m_items = nullptr;
    HintFunction m_hintHandler;
    QTimer m_hintTimer;
};
