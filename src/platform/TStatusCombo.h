// SPDX-License-Identifier: GPL-2.0-or-later
// TStatusCombo: an owner-drawn combo box: its entries, in the list and in the closed box, are
// drawn by one handler on a canvas prepared for the entry's state.
#pragma once

#include <QColor>
#include <QComboBox>

#include <functional>

class QPainter;

// One entry height for all entries; a background colour of its own (Color) like a list box. The
// handler gets a painter whose brush and pen are the entry's background and text colours.
class TStatusCombo : public QComboBox
{
    Q_OBJECT
public:
    // The entry height of the form data, in design pixels.
    static constexpr int DesignItemHeight = 16;

    explicit TStatusCombo(QWidget* parent = nullptr);

    std::function<void(QPainter* Canvas, int Index, const QRect& Rect)> OnDrawItem;

    int ItemHeight() const { return m_itemHeight; }
    void SetItemHeight(int height);
    // Widens the drop-down list where needed so that each entry's text, drawn indent px from
    // the entry's left edge, fits whole.
    void FitDropDown(int indent);

    QColor Color() const { return m_color; }
    void SetColor(const QColor& color);

    // Prepares the canvas for an entry as the box does before each draw.
    void PrepareCanvas(QPainter* canvas, bool selected) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color;
    int m_itemHeight = DesignItemHeight;
};
