// SPDX-License-Identifier: GPL-2.0-or-later
// TListItems: the contact list's rows, worked out from the session's contacts, and their order.
#include "TListItems.h"

#include "ProtocolConstants.h"
#include "Texts.h"
#include "UUtils.h"
#include "platform/TImageList.h"
#include "platform/TListView.h"

#include <QCoreApplication>
#include <QEvent>

#include <algorithm>
#include <cstring>

namespace {

// A private event type, posted by Sort() and handled in event() to run the deferred sort.
const QEvent::Type SortEvent = QEvent::Type(QEvent::registerEventType());

// Pairs an image index with the status text shown for one presence.
struct PresenceLook
{
    int image;
    const char* text; // UTF-8 source text
};

// By Presence.
constexpr PresenceLook PresenceLooks[] = {
    {TImageList::Online, "Etat: En ligne"},
    {TImageList::Busy, "Etat: Occupé"},
    {TImageList::Busy, "Etat: Ne pas déranger"},
    {TImageList::Away, "Etat: De retour dans une minute"},
    {TImageList::Away, "Etat: Absent"},
    {TImageList::OnPhone, "Etat: Au téléphone"},
    {TImageList::OutToLunch, "Etat: Parti manger"},
    {TImageList::OtherPresence, "Etat: Inconnu"},
    {TImageList::Offline, "Etat: Hors ligne"},
    {TImageList::OtherPresence, "Etat: Inconnu"},
};

// Images numbered below Offline go to group 0, Offline to group 1, any other to group 2, and
// groups order the list before names do.
int contactGroup(int image)
{
    return image < TImageList::Offline ? 0 : image == TImageList::Offline ? 1 : 2;
}

// Only ASCII a to z fold to upper case. Accented Latin-1 bytes stay as they are and, compared
// unsigned, sort after all ASCII.
unsigned char foldForOrder(char ch)
{
    const auto c = static_cast<unsigned char>(ch);
    return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

} // namespace

int rows::presenceImage(Presence presence)
{
    return PresenceLooks[std::size_t(presence)].image;
}

const std::string& rows::presenceText(Presence presence)
{
    // Converted once on first use and kept for the life of the program.
    static const auto texts = [] {
        std::vector<std::string> list;
        for (const PresenceLook& look : PresenceLooks)
            list.push_back(Utf8ToLatin1(look.text));
        return list;
    }();
    return texts[std::size_t(presence)];
}

// Group first, then folded bytes, then the shorter caption. For example "bob" against "Bobby" in
// the same group matches for three bytes, so "bob" comes first and the result is -1.
int rows::compareContacts(std::string_view caption1, int image1, std::string_view caption2,
                          int image2)
{
    const int group1 = contactGroup(image1), group2 = contactGroup(image2);
    if (group1 != group2)
        return group1 < group2 ? -1 : 1;

    const std::size_t common = std::min(caption1.size(), caption2.size());
    for (std::size_t i = 0; i < common; ++i) {
        const unsigned char a = foldForOrder(caption1[i]), b = foldForOrder(caption2[i]);
        if (a != b)
            return a < b ? -1 : 1;
    }
    if (caption1.size() != caption2.size())
        return caption1.size() < caption2.size() ? -1 : 1;
    return 0;
}

// Byte 0 is the group and bytes 1 to 15 the first 15 folded caption bytes, so memcmp of two
// prefixes agrees with compareContacts wherever the prefixes differ.
std::array<unsigned char, 16> rows::contactSortPrefix(std::string_view caption, int image)
{
    // A caption that ends inside the prefix is padded with zeros, which sort before any byte it
    // could have had there: as in the full order, where a prefix goes first. A caption holding a
    // zero byte there only makes two prefixes equal, and the full order decides.
    std::array<unsigned char, 16> prefix{};
    prefix[0] = static_cast<unsigned char>(contactGroup(image));
    const std::size_t length = std::min(caption.size(), prefix.size() - 1);
    for (std::size_t i = 0; i < length; ++i)
        prefix[i + 1] = foldForOrder(caption[i]);
    return prefix;
}

namespace {

// By Contact::Note. "[Non Bloqué]" is what unblocking writes, not the words of a new row.
const std::string& noteText(Contact::Note note)
{
    // Indexed by Contact::Note and converted once, on first use.
    static const std::string texts[] = {
        Utf8ToLatin1("[Pas Bloqué]"), Utf8ToLatin1("[Bloqué]"), Utf8ToLatin1("[Non Bloqué]"),
        Utf8ToLatin1("-- Vous n'êtes pas dans cette liste de contacts --")};
    return texts[std::size_t(note)];
}

// The icons are asked for at every paint; build each one once.
const QIcon& cachedIcon(int index)
{
    // One slot per image index. A null icon marks a slot not built yet.
    static std::array<QIcon, TImageList::Count> icons;
    QIcon& icon = icons[std::size_t(index)];
    if (icon.isNull())
        icon = TImageList::icon(index);
    return icon;
}

} // namespace

TListItems::TListItems(ContactList& contacts, QObject* parent)
    : QAbstractListModel(parent), m_contacts(contacts)
{
    connect(&contacts, &ContactList::contactsAdded, this, &TListItems::contactsAdded);
    connect(&contacts, &ContactList::contactChanged, this, &TListItems::contactChanged);
    connect(&contacts, &ContactList::contactRemoved, this, &TListItems::contactRemoved);
    connect(&contacts, &ContactList::cleared, this, &TListItems::cleared);
    connect(&contacts, &ContactList::settleRequested, this, &TListItems::SortNow);
    // Contacts already announced before this model existed become its first rows.
    contactsAdded(0, contacts.Announced());
}

TListItems::~TListItems() = default;

int TListItems::ImageOf(const Contact& contact)
{
    // A contact whose presence is not pictured shows the NotInReverseList image instead of its
    // presence image.
    return contact.presencePictured ? rows::presenceImage(contact.presence)
                                    : TImageList::NotInReverseList;
}

TListItem TListItems::ItemOf(const Contact& contact)
{
    TListItem item;
    item.Caption = contact.name;
    item.SubItems[0] = contact.email;
    item.SubItems[1] = rows::presenceText(contact.presence);
    item.SubItems[2] = noteText(contact.note);
    item.Data = contact.lists;
    item.ImageIndex = ImageOf(contact);
    return item;
}

std::optional<TListItem> TListItems::Item(int row)
{
    // Pending sorting is applied first, so row numbers match what views were last told.
    SortNow();
    if (row < 0 || row >= int(m_order.size()))
        return std::nullopt;
    return ItemOf(m_contacts.At(int(m_order[std::size_t(row)])));
}

std::optional<TListItem> TListItems::FindByEmail(std::string_view email) const
{
    const Contact* contact = m_contacts.Find(email);
    return contact ? std::optional(ItemOf(*contact)) : std::nullopt;
}

int TListItems::RowOf(std::string_view email) const
{
    const int position = m_contacts.PositionOf(email);
    // m_rowOf maps a contact position to its row, and a position it does not cover yields -1.
    if (position < 0 || position >= int(m_rowOf.size()))
        return -1;
    return int(m_rowOf[std::size_t(position)]);
}

// New contacts are appended as rows in position order. m_order maps row to position and m_rowOf
// maps position to row, and the queued sort reorders both.
void TListItems::contactsAdded(int first, int count)
{
    if (count <= 0)
        return;
    const int row = int(m_order.size());
    beginInsertRows({}, row, row + count - 1);
    for (int i = 0; i < count; ++i) {
        m_rowOf.push_back(std::uint32_t(row + i));
        m_order.push_back(std::uint32_t(first + i));
    }
    endInsertRows();
    Sort();
}

void TListItems::contactChanged(int position)
{
    if (position < 0 || position >= int(m_rowOf.size()))
        return;
    // A changed name or presence can move the contact, so a sort is queued after the repaint.
    const QModelIndex at = index(int(m_rowOf[std::size_t(position)]));
    emit dataChanged(at, at);
    Sort();
}

// Example: with m_order [2,0,1], removing position 0 at row 1 leaves m_order [2,1], renumbered to
// [1,0], and m_rowOf becomes [1,0].
void TListItems::contactRemoved(int position)
{
    if (position < 0 || position >= int(m_rowOf.size()))
        return;
    const int row = int(m_rowOf[std::size_t(position)]);
    beginRemoveRows({}, row, row);
    m_order.erase(m_order.begin() + row);
    m_rowOf.erase(m_rowOf.begin() + position);
    // The contacts after the one that went moved down by one position.
    for (std::uint32_t& at : m_order)
        if (at > std::uint32_t(position))
            --at;
    // Only rows at or after the removed one changed index, so only their entries are rewritten.
    for (std::size_t i = std::size_t(row); i < m_order.size(); ++i)
        m_rowOf[m_order[i]] = std::uint32_t(i);
    endRemoveRows();
}

void TListItems::cleared()
{
    beginResetModel();
    m_order.clear();
    m_rowOf.clear();
    // A sort event already posted still arrives, but finds nothing stale and does nothing.
    m_sortStale = false;
    endResetModel();
}

void TListItems::Sort()
{
    // Many changes before the event loop runs share one posted event and so one sort.
    m_sortStale = true;
    if (!m_sortQueued) {
        m_sortQueued = true;
        // Ahead of the events already waiting, so nothing sees the rows out of order.
        QCoreApplication::postEvent(this, new QEvent(SortEvent), Qt::HighEventPriority);
    }
}

void TListItems::SortNow()
{
    // The rows move among each other: every view must know them all first.
    m_contacts.AnnounceAdditions();
    if (!m_sortStale)
        return;
    m_sortStale = false;
    // Without a comparison the rows stay in the order they have, and the stale mark is still
    // cleared.
    if (!OnCompare)
        return;
    // Sorted as (prefix, row) keys side by side; the contacts are read only on equal prefixes.
    struct Key
    {
        SortPrefix prefix;
        std::uint32_t row;
    };
    std::vector<Key> keys(m_order.size());
    for (std::size_t i = 0; i < m_order.size(); ++i) {
        const Contact& contact = m_contacts.At(int(m_order[i]));
        // Without OnSortPrefix every prefix is zero, so each comparison falls through to
        // OnCompare.
        keys[i] = {OnSortPrefix ? OnSortPrefix(contact.name, ImageOf(contact)) : SortPrefix{},
                   std::uint32_t(i)};
    }
    // The prefix decides when it differs. The full comparison runs only on equal prefixes, which
    // holds up only if both orders agree, as rows::contactSortPrefix and rows::compareContacts do.
    const auto before = [this, compare = OnCompare](const Key& a, const Key& b) {
        if (const int order = std::memcmp(a.prefix.data(), b.prefix.data(), a.prefix.size()))
            return order < 0;
        const Contact& x = m_contacts.At(int(m_order[a.row]));
        const Contact& y = m_contacts.At(int(m_order[b.row]));
        return compare(x.name, ImageOf(x), y.name, ImageOf(y)) < 0;
    };
    // Already in order: no layout signals are emitted and persistent indexes stay untouched.
    if (std::is_sorted(keys.begin(), keys.end(), before))
        return;

    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Selection, current row and the like follow their contacts.
    const QModelIndexList persistent = persistentIndexList();
    // The contact position under each persistent index is read before m_order changes.
    std::vector<std::uint32_t> held;
    held.reserve(std::size_t(persistent.size()));
    for (const QModelIndex& at : persistent)
        held.push_back(m_order[std::size_t(at.row())]);

    // Stable: rows with the same key keep the order they had.
    std::stable_sort(keys.begin(), keys.end(), before);
    // sorted[i] is the position now shown at row i, and m_rowOf is rebuilt from it in the same
    // pass.
    std::vector<std::uint32_t> sorted(m_order.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        sorted[i] = m_order[keys[i].row];
        m_rowOf[sorted[i]] = std::uint32_t(i);
    }
    m_order.swap(sorted);

    QModelIndexList moved;
    moved.reserve(persistent.size());
    // Each held position is looked up again to find its new row, keeping the index's column.
    for (std::size_t i = 0; i < held.size(); ++i)
        moved.append(index(int(m_rowOf[held[i]]), persistent[qsizetype(i)].column()));
    changePersistentIndexList(persistent, moved);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

bool TListItems::event(QEvent* event)
{
    if (event->type() == SortEvent) {
        // Cleared before sorting, so a Sort() triggered during SortNow can post a fresh event.
        m_sortQueued = false;
        SortNow();
        return true;
    }
    return QAbstractListModel::event(event);
}

int TListItems::rowCount(const QModelIndex& parent) const
{
    // A flat list: only the invisible root has rows.
    return parent.isValid() ? 0 : int(m_order.size());
}

QVariant TListItems::data(const QModelIndex& index, int role) const
{
    // Rows past m_order, for example while a removal is in progress, yield an empty value.
    if (!index.isValid() || index.row() >= int(m_order.size()))
        return {};
    const Contact& contact = m_contacts.At(int(m_order[std::size_t(index.row())]));
    switch (role) {
    case Qt::DisplayRole:
        return QStringOf(contact.name);
    case Qt::UserRole:
        return QStringOf(contact.email);
    case Qt::DecorationRole:
        return cachedIcon(ImageOf(contact));
    case TListView::ImageIndexRole:
        return ImageOf(contact);
    case Qt::ForegroundRole:
        // The callback may set a colour for the row. If the colour is left invalid, the view uses
        // its default text colour.
        if (OnCustomDrawItem) {
            QColor color;
            OnCustomDrawItem(ItemOf(contact), color);
            if (color.isValid())
                return color;
        }
        return {};
    default:
        return {};
    }
}

Qt::ItemFlags TListItems::flags(const QModelIndex& index) const
{
    // Every valid index is a selectable leaf, and the root has no flags.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren
                           : Qt::NoItemFlags;
}
