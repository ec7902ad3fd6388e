// SPDX-License-Identifier: GPL-2.0-or-later
// TListView: the contact list view: one column of rows from a list model (the window gives it
// the contact rows), with a hint handler, a hand cursor over the rows and a line of its own in
// the middle while it has no rows.
#pragma once

#include <QTimer>
#include <QTreeView>

#include <functional>
#include <string>

// The view: one column without header, no tree decoration, 16 x 16 icons, whole-row selection,
// a hand cursor over items, and a hint handler asked again at its re-show interval while shown.
// A row's text colour is shown readable on the view's background, and a row that names a
// TImageList picture (ImageIndexRole) shows it drawn for that background.
class TListView : public QTreeView
{
    Q_OBJECT
public:
    static constexpr int ImageIndexRole = Qt::UserRole + 1;

    explicit TListView(QWidget* parent = nullptr);

    // Fills HintStr and sets CanShow; ReshowTimeout (ms, 0 = none) asks for a new call then.
    using HintFunction =
        std::function<void(std::string& HintStr, bool& CanShow, int& ReshowTimeout)>;

    // The selected row, or -1.
    int SelectedRow() const;
    // Selects a row and makes it current; -1 clears the selection.
    void SetSelectedRow(int row);
    // The row at a point of the viewport, or -1.
    int RowAt(const QPoint& viewportPos);

    // From now on, tooltip requests over the rows go to handler.
    void SetHintHandler(HintFunction handler);
    // Asks the hint handler now, as a tooltip request at the pointer would.
    void ShowHint();
    // Where the pointer was last seen over the viewport (a hint request or a move), in viewport
    // coordinates; outside the viewport once it has left. Read from the view's own events, since
    // Wayland tells no program where the pointer is on the screen.
    QPoint PointerPos() const { return m_pointer; }

    // Shown in the middle, in the placeholder colour, while the list has no rows; empty for
    // nothing.
    void SetEmptyText(const QString& text);
    const QString& EmptyText() const { return m_emptyText; }

protected:
    bool viewportEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void updateCursor(const QPoint& viewportPos);

    HintFunction m_hintHandler;
    QTimer m_hintTimer;
    QString m_emptyText;
    QPoint m_pointer{-1, -1};
};
