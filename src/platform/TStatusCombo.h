// SPDX-License-Identifier: GPL-2.0-or-later
// TStatusCombo: an owner-drawn combo box: its entries, in the list and in the closed box, are
// drawn by one handler on a canvas prepared for the entry's state.
#pragma once

#include <QColor>
#include <QComboBox>

#include <functional>

class QPainter;

// Fixed entry height; a background colour of its own (Color) like a list box. The handler gets
// a painter whose brush and pen are the entry's background and text colours.
class TStatusCombo : public QComboBox
{
    Q_OBJECT
public:
    static constexpr int ItemHeight = 16;

    explicit TStatusCombo(QWidget* parent = nullptr);

    std::function<void(QPainter* Canvas, int Index, const QRect& Rect)> OnDrawItem;

    QColor Color() const { return m_color; }
    void SetColor(const QColor& color);

    // Prepares the canvas for an entry as the box does before each draw.
    void PrepareCanvas(QPainter* canvas, bool selected) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color;
};
