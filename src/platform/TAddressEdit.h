// SPDX-License-Identifier: GPL-2.0-or-later
// TAddressEdit: an edit box prefilled with "@" and the mail domain, in which the user types the
// name in front of the domain.
#pragma once

#include <QLineEdit>

// While the box holds exactly its prefilled text, getting the focus (by click, Tab, or from
// code) puts the text cursor at the start, with nothing selected. Once the text differs, or
// while the box keeps the focus, the cursor is left where the user puts it.
class TAddressEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit TAddressEdit(QWidget* parent = nullptr) : QLineEdit(parent) {}

    const QString& Prefill() const { return m_prefill; }
    // Sets the prefilled text and shows it, the cursor at its start.
    void ShowPrefill(const QString& prefill);
    // Cursor to the start if the box holds exactly the prefilled text.
    void CursorToPrefillStart();

protected:
    void focusInEvent(QFocusEvent* event) override;

private:
    QString m_prefill;
};
