// SPDX-License-Identifier: GPL-2.0-or-later
// UNotification contacts: the contact list view (order, colours, hints, menu) and the status
// selector.
#include "UNotification.h"

#include "ProtocolConstants.h"
#include "Texts.h"
#include "UUtils.h"
#include "platform/TImageList.h"
#include "session/SessionRules.h"

#include <QMenu>
#include <QPainter>

#include <iterator>

namespace {

// Image of each selector entry.
constexpr int StatusImages[8] = {
    TImageList::Online, TImageList::Busy,    TImageList::Busy,       TImageList::Away,
    TImageList::Away,   TImageList::OnPhone, TImageList::OutToLunch, TImageList::OtherPresence};

// Milliseconds after which a shown hint is asked for again.
constexpr int HintReshowInterval = 1000;

} // namespace

// Plugs the list's sort, prefix and draw callbacks into the item store, and routes the menu,
// double click and status selector to this window's handlers.
void TForm1::wireContactEvents()
{
    // Contact list
    m_listItems->OnCompare = &TForm1::ListView1Compare;
    m_listItems->OnSortPrefix = &rows::contactSortPrefix;
    m_listItems->OnCustomDrawItem = &TForm1::ListView1CustomDrawItem;
    // For a scroll area Qt reports the point in viewport coordinates, so it is mapped from the
    // viewport, not from the list itself.
    connect(ListView1, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        UserPopup->popup(ListView1->viewport()->mapToGlobal(pos));
    });
    // Runs just before the menu opens, so its entries match the row selected at that moment.
    connect(UserPopup, &QMenu::aboutToShow, this, &TForm1::UserPopupPopup);
    connect(ListView1, &QAbstractItemView::doubleClicked, this, &TForm1::ListView1DblClick);
    // "Dialoguer" opens the same chat a double click would.
    connect(miChat, &QAction::triggered, this, &TForm1::ListView1DblClick);

    // Status selector: only the user's picks count as a change.
    StatusCombo->SetColor(palette().color(QPalette::Button));
    StatusCombo->OnDrawItem = [this](QPainter* Canvas, int Index, const QRect& Rect) {
        StatusComboDrawItem(Canvas, Index, Rect);
    };
    connect(StatusCombo, &QComboBox::activated, this, &TForm1::StatusComboChange);
}

void TForm1::InstallHintHandler()
{
    ListView1->SetHintHandler([this](std::string& HintStr, bool& CanShow, int& ReshowTimeout) {
        ApplicationShowHint(HintStr, CanShow, ReshowTimeout);
    });
}

void TForm1::AddContactItem(const std::string& email, const std::string& name, std::int32_t bits)
{
    m_session->AddContactItem(email, name, bits);
}

// Contact list view

std::optional<TListItem> TForm1::SelectedItem()
{
    // The selection follows its row through a sort: sorted first, the row is read as shown.
    m_listItems->SortNow();
    // Gives an empty result when no row is selected, which every caller checks.
    return m_listItems->Item(ListView1->SelectedRow());
}

int TForm1::ListView1Compare(std::string_view caption1, int image1, std::string_view caption2,
                             int image2)
{
    return rows::compareContacts(caption1, image1, caption2, image2);
}

void TForm1::ListView1CustomDrawItem(const TListItem& Item, QColor& FontColor)
{
    // Contacts with the BL bit set are drawn in red; all others keep the colour passed in.
    if (Item.Data & protocol::BL)
        FontColor = QColor(255, 0, 0);
}

void TForm1::ApplicationShowHint(std::string& HintStr, bool& CanShow, int& ReshowTimeout)
{
    // Cleared first, so every early return below shows no hint.
    CanShow = false;
    const QPoint at = ListView1->PointerPos();
    // A pointer over the header or a scroll bar falls outside the viewport and gets no hint.
    if (!ListView1->viewport()->rect().contains(at))
        return;
    // Sorted before reading, like SelectedItem, so the row under the pointer is read as it is
    // shown.
    m_listItems->SortNow();
    const auto item = m_listItems->Item(ListView1->RowAt(at));
    if (!item)
        return;
    // Three lines, one for each sub-item; the first is the contact address that the menu actions
    // pass on.
    HintStr = item->SubItems[0] + "\n" + item->SubItems[1] + "\n" + item->SubItems[2];
    CanShow = true;
    ReshowTimeout = HintReshowInterval;
}

void TForm1::UserPopupPopup()
{
    // Everything starts disabled, so with no selection the menu does nothing.
    miBlock->setEnabled(false);
    miUnblock->setEnabled(false);
    miDelete->setEnabled(false);
    miChat->setEnabled(false);
    const auto item = SelectedItem();
    if (!item)
        return;
    miDelete->setEnabled(true);
    miChat->setEnabled(true);
    // Only one of Block and Unblock is shown, picked by the contact's BL bit.
    const bool blocked = item->Data & protocol::BL;
    miUnblock->setEnabled(blocked);
    miUnblock->setVisible(blocked);
    miBlock->setEnabled(!blocked);
    miBlock->setVisible(!blocked);
}

// Status selector

void TForm1::StatusComboChange(int)
{
    // The selector's position is handed on as the status; the signal's argument is not used.
    m_session->SetStatus(StatusCombo->currentIndex());
}

void TForm1::StatusComboDrawItem(QPainter* Canvas, int Index, const QRect& Rect)
{
    // The picture goes on last, drawn for the entry's background.
    QPixmap bitmap;
    // Only the eight entries of StatusImages get a picture; the pixmap matches the screen's pixel
    // ratio and the current brush colour.
    if (Index >= 0 && Index < int(std::size(StatusImages))) {
        const qreal ratio = Canvas->device() ? Canvas->device()->devicePixelRatioF() : 1.0;
        bitmap = ImageList1.pixmap(StatusImages[Index], ratio, Canvas->brush().color());
    }
    Canvas->fillRect(Rect, Canvas->brush());
    // Text is checked against the selector's own count, apart from the picture table.
    if (Index >= 0 && Index < StatusCombo->count()) {
        // Indented by StatusTextIndent to leave room for the picture drawn at the top-left corner.
        const QRect textRect(Rect.left() + StatusTextIndent, Rect.top() + 1,
                             Rect.width() - StatusTextIndent, Rect.height() - 1);
        Canvas->drawText(textRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                         StatusCombo->itemText(Index));
    }
    if (!bitmap.isNull())
        Canvas->drawPixmap(Rect.topLeft(), bitmap);
}
