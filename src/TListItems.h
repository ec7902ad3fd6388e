// SPDX-License-Identifier: GPL-2.0-or-later
// TListItems: the contact list's rows, made from the session's ContactList: each row's caption,
// its three hidden texts (address, presence, list note), its list bits and image, worked out
// when asked for. A Qt list model kept in the order of a compare function, sorted lazily.
#pragma once

#include "session/ContactList.h"

#include <QAbstractListModel>
#include <QColor>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// How a contact's row looks and where it goes.
namespace rows {

// The image (a TImageIndex) and the Latin-1 text shown for a presence.
int presenceImage(Presence presence);
const std::string& presenceText(Presence presence);

// Order of two contact rows by (caption, image): -1 first goes first, +1 second goes first, 0
// for the same key. Present contacts, then offline ones, then the rest; captions in byte order
// with only a-z folded to upper case, a prefix first.
int compareContacts(std::string_view caption1, int image1, std::string_view caption2, int image2);
// The first bytes of that order's key: the group, then the first 15 bytes of the caption with a-z
// folded, then zeros. Two rows whose prefixes differ are in the byte order of their prefixes.
std::array<unsigned char, 16> contactSortPrefix(std::string_view caption, int image);

} // namespace rows

// One row as the window reads it. Texts are Latin-1 bytes.
struct TListItem
{
    std::string Caption;     // the text shown
    std::string SubItems[3]; // e-mail address (the key), presence text, list text
    std::int32_t Data = 0;   // list bits
    int ImageIndex = -1;     // into TImageList

    friend bool operator==(const TListItem&, const TListItem&) = default;
};

class TListItems : public QAbstractListModel
{
    Q_OBJECT
public:
    // -1: a goes first; +1: b goes first; 0: same key (their order is kept as it was).
    using CompareFunction = int (*)(std::string_view captionA, int imageA,
                                    std::string_view captionB, int imageB);
    // Optional: the first bytes of a row's sort key. Where two rows' prefixes differ, their byte
    // order must be the order OnCompare gives; where they are equal, OnCompare decides. A large
    // list is then sorted mostly on small keys kept side by side.
    using SortPrefix = std::array<unsigned char, 16>;
    using SortPrefixFunction = SortPrefix (*)(std::string_view caption, int image);
    // What a row is drawn in; an invalid colour for the default.
    using CustomDrawFunction = void (*)(const TListItem& item, QColor& fontColor);

    // contacts must outlive the rows.
    explicit TListItems(ContactList& contacts, QObject* parent = nullptr);
    ~TListItems() override;

    CompareFunction OnCompare = nullptr;
    SortPrefixFunction OnSortPrefix = nullptr;
    CustomDrawFunction OnCustomDrawItem = nullptr;

    // The row of a contact.
    static TListItem ItemOf(const Contact& contact);
    static int ImageOf(const Contact& contact);

    // Contacts in the list, shown or not yet.
    int Count() const { return m_contacts.Count(); }
    // The row in display order (everything shown and sorted first), or nothing.
    std::optional<TListItem> Item(int row);
    // The row of the contact with exactly this address, or nothing.
    std::optional<TListItem> FindByEmail(std::string_view email) const;
    // The row, in the current order, of the contact with this address; -1 if it is not shown.
    int RowOf(std::string_view email) const;

    // Marks the order stale and queues one sort, which runs first thing when control is back in
    // the event loop (or on SortNow).
    void Sort();
    // Shows every contact held back so far, then sorts if the order is stale.
    void SortNow();
    bool SortPending() const { return m_sortStale; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

protected:
    bool event(QEvent* event) override;

private:
    void contactsAdded(int first, int count);
    void contactChanged(int position);
    void contactRemoved(int position);
    void cleared();

    ContactList& m_contacts;
    std::vector<std::uint32_t> m_order; // position of the contact of each row
    std::vector<std::uint32_t> m_rowOf; // row of the contact at each position
    bool m_sortStale = false;
    bool m_sortQueued = false;
};
