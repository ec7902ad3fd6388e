// SPDX-License-Identifier: GPL-2.0-or-later
// TAddressEdit: the cursor placed before the prefilled domain.
#include "platform/TAddressEdit.h"

void TAddressEdit::ShowPrefill(const QString& prefill)
{
    m_prefill = prefill;
    setText(prefill);
    CursorToPrefillStart();
}

void TAddressEdit::CursorToPrefillStart()
{
    if (!m_prefill.isEmpty() && text() == m_prefill)
        setCursorPosition(0); // also drops a selection
}

void TAddressEdit::focusInEvent(QFocusEvent* event)
{
    // QLineEdit selects the whole text when the focus comes by Tab: typing would then replace
    // the domain instead of going in front of it.
    QLineEdit::focusInEvent(event);
    CursorToPrefillStart();
}
