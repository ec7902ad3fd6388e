// SPDX-License-Identifier: GPL-2.0-or-later
// ContactStore: the contact list's rows (a list model with an e-mail index and a deferred sort).
#include "session/ContactStore.h"

#include "Texts.h"

#include <QCoreApplication>
#include <QEvent>

#include <algorithm>
#include <cstring>

namespace {

// The event type is registered once, at static initialization, giving this model's sort requests a
// type of their own.
const QEvent::Type SortEvent = QEvent::Type(QEvent::registerEventType());

} // namespace

// TListItems

TListItems::TListItems(QObject* parent) : QAbstractListModel(parent) {}

TListItems::~TListItems() = default;

const TListItem* TListItems::Add(TListItem item)
{
    if (Count() >= m_maxCount)
        return nullptr;
    const int row = int(m_items.size());
    m_items.push_back(std::make_unique<TListItem>(std::move(item)));
    TListItem* added = m_items.back().get();
    // m_row always holds the item's index in m_items; mutableItem and RowOf rely on this.
    added->m_row = row;
    indexEmail(added);
    // A bulk of additions is announced to the views once, when sorting is released: a view lays
    // out all its rows again after each announcement, so one per slice would cost the square.
    if (!m_sortHeld)
        announceRows();
    // Sort is called while held too: it then only marks the order stale, and HoldSorting(false)
    // queues the sort.
    Sort();
    return added;
}

void TListItems::announceRows()
{
    const int count = Count();
    if (m_announced == count)
        return;
    // For example, with 40 rows known and 100 stored, this announces rows 40 to 99. m_announced is
    // raised between begin and end, so rowCount already returns the new count when the views react
    // to endInsertRows.
    beginInsertRows({}, m_announced, count - 1);
    m_announced = count;
    endInsertRows();
}

void TListItems::Delete(const TListItem* item)
{
    // A pointer that is not this list's item at its recorded row yields null, and nothing is
    // deleted.
    TListItem* target = mutableItem(item);
    if (!target)
        return;
    // Held rows are announced first, so the row being removed is one the views know. This is also
    // why m_announced can be decremented below.
    announceRows();
    const int row = target->m_row;
    beginRemoveRows({}, row, row);
    // The item is unindexed before it is erased, because its index key may view its own e-mail
    // text.
    unindexEmail(target);
    m_items.erase(m_items.begin() + row);
    for (std::size_t i = std::size_t(row); i < m_items.size(); ++i)
        m_items[i]->m_row = int(i);
    --m_announced;
    endRemoveRows();
}

void TListItems::Clear()
{
    beginResetModel();
    m_byEmail.clear();
    m_items.clear();
    m_announced = 0;
    // Nothing is left to sort; a sort event that is already queued will find the order not stale
    // and return.
    m_sortStale = false;
    endResetModel();
}

const TListItem* TListItems::FindByEmail(std::string_view email)
{
    const auto found = m_byEmail.find(email);
    if (found == m_byEmail.end())
        return nullptr;
    if (found->second.count == 1)
        return found->second.item;
    // Several rows share the address: the first in display order wins.
    SortNow();
    for (const auto& item : m_items)
        if (item->SubItems[0] == email)
            return item.get();
    return nullptr;
}

const TListItem* TListItems::Item(int row)
{
    // Sorting first makes row refer to the current display order; this call may emit layout
    // signals.
    SortNow();
    if (row < 0 || row >= Count())
        return nullptr;
    return m_items[std::size_t(row)].get();
}

int TListItems::RowOf(const TListItem* item) const
{
    const TListItem* found = mutableItem(item);
    return found ? found->m_row : -1;
}

TListItem* TListItems::mutableItem(const TListItem* item) const
{
    if (!item || item->m_row < 0 || item->m_row >= Count())
        return nullptr;
    TListItem* stored = m_items[std::size_t(item->m_row)].get();
    // Besides the range check, the slot must hold this very item.
    return stored == item ? stored : nullptr;
}

void TListItems::changed(TListItem* item, int role)
{
    // A row that is not yet announced emits nothing; its data is read when the row is announced.
    if (item->m_row >= m_announced)
        return; // no view knows the row yet
    const QModelIndex at = index(item->m_row);
    emit dataChanged(at, at, {role});
}

void TListItems::SetCaption(const TListItem* item, std::string caption)
{
    if (TListItem* target = mutableItem(item)) {
        target->Caption = std::move(caption);
        changed(target, Qt::DisplayRole);
        // The caption is what OnCompare orders by, so a re-sort is queued.
        Sort();
    }
}

void TListItems::SetSubItem(const TListItem* item, int index, std::string text)
{
    TListItem* target = mutableItem(item);
    if (!target || index < 0 || index > 2)
        return;
    // SubItems[0] is the index key. It is unindexed before its text changes and indexed again
    // afterwards, because a key may view this text.
    if (index == 0)
        unindexEmail(target);
    target->SubItems[index] = std::move(text);
    if (index == 0)
        indexEmail(target);
}

void TListItems::SetData(const TListItem* item, std::int32_t data)
{
    if (TListItem* target = mutableItem(item)) {
        target->Data = data;
        changed(target, Qt::ForegroundRole);
        Sort();
    }
}

void TListItems::SetImageIndex(const TListItem* item, int imageIndex)
{
    if (TListItem* target = mutableItem(item)) {
        target->ImageIndex = imageIndex;
        changed(target, Qt::DecorationRole);
    }
}

void TListItems::indexEmail(TListItem* item)
{
    // Only the first holder is stored, with count 1; later holders only raise the count, and the
    // key still views the first holder's text.
    const auto [entry, added] = m_byEmail.try_emplace(item->SubItems[0], IndexEntry{item, 1});
    if (!added)
        ++entry->second.count;
}

void TListItems::unindexEmail(TListItem* item)
{
    const auto found = m_byEmail.find(item->SubItems[0]);
    if (found == m_byEmail.end())
        return;
    // When the last holder goes, its entry is erased.
    if (--found->second.count == 0) {
        m_byEmail.erase(found);
        return;
    }
    // If the key views this item's text, the entry is rebuilt on another holder's text before this
    // one changes or goes. It is erased and re-inserted because a map key cannot be changed in
    // place; the count, already lowered, is carried over.
    if (found->second.item == item) {
        // The key viewed this item's text: re-point it at another holder of the address.
        for (const auto& other : m_items) {
            if (other.get() != item && other->SubItems[0] == item->SubItems[0]) {
                const auto count = found->second.count;
                m_byEmail.erase(found);
                m_byEmail.emplace(other->SubItems[0], IndexEntry{other.get(), count});
                break;
            }
        }
    }
}

void TListItems::Sort()
{
    m_sortStale = true;
    // m_sortQueued allows only one event in the queue at a time, however many changes arrive.
    // While sorting is held, no event is queued.
    if (!m_sortQueued && !m_sortHeld) {
        m_sortQueued = true;
        // Ahead of the events already waiting, so nothing sees the rows out of order.
        QCoreApplication::postEvent(this, new QEvent(SortEvent), Qt::HighEventPriority);
    }
}

void TListItems::HoldSorting(bool held)
{
    m_sortHeld = held;
    // On release, held rows are shown first; then a sort is queued if any change came in
    // meanwhile.
    if (!held)
        announceRows();
    if (!held && m_sortStale)
        Sort();
}

void TListItems::SortNow()
{
    if (!m_sortStale)
        return;
    // The stale mark is cleared first, so even without OnCompare the order counts as current and
    // insertion order stays.
    m_sortStale = false;
    announceRows(); // the rows move among each other: every view must know them all first
    if (!OnCompare)
        return;
    // Sorted as (prefix, position) keys side by side; the items are read only on equal prefixes.
    struct Key
    {
        SortPrefix prefix;
        std::uint32_t index;
    };
    // Each key holds the item's prefix and its current row. Without OnSortPrefix every prefix is
    // the same, so OnCompare decides every pair.
    std::vector<Key> keys(m_items.size());
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        const TListItem& item = *m_items[i];
        keys[i] = {OnSortPrefix ? OnSortPrefix(item.Caption, item.ImageIndex) : SortPrefix{},
                   std::uint32_t(i)};
    }
    const auto before = [this, compare = OnCompare](const Key& a, const Key& b) {
        if (const int order = std::memcmp(a.prefix.data(), b.prefix.data(), a.prefix.size()))
            return order < 0;
        const TListItem& x = *m_items[a.index];
        const TListItem& y = *m_items[b.index];
        return compare(x.Caption, x.ImageIndex, y.Caption, y.ImageIndex) < 0;
    };
    // If the order already holds, no layout signals go out and the views stay untouched.
    if (std::is_sorted(keys.begin(), keys.end(), before))
        return;

    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Selection, current item and the like follow their items.
    const QModelIndexList persistent = persistentIndexList();
    // Persistent indexes are tied to rows, which are about to change, so the item under each one
    // is recorded first.
    std::vector<const TListItem*> held;
    held.reserve(std::size_t(persistent.size()));
    for (const QModelIndex& at : persistent)
        held.push_back(m_items[std::size_t(at.row())].get());

    // Stable: items with the same key keep the order they had.
    std::stable_sort(keys.begin(), keys.end(), before);
    std::vector<std::unique_ptr<TListItem>> sorted(m_items.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // For example, sorted keys with indexes 2, 0, 1 move the item from row 2 to row 0, and so
        // on; each item's m_row is updated to its new row.
        sorted[i] = std::move(m_items[keys[i].index]);
        sorted[i]->m_row = int(i);
    }
    // After the swap, the old vector holds only moved-from null pointers and is freed at the end
    // of scope.
    m_items.swap(sorted);

    QModelIndexList moved;
    moved.reserve(persistent.size());
    for (std::size_t i = 0; i < held.size(); ++i)
        moved.append(index(held[i]->m_row, persistent[qsizetype(i)].column()));
    changePersistentIndexList(persistent, moved);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

bool TListItems::event(QEvent* event)
{
    if (event->type() == SortEvent) {
        // The queued flag is cleared before sorting, so a change made after this can queue the
        // next sort.
        m_sortQueued = false;
        SortNow();
        return true;
    }
    return QAbstractListModel::event(event);
}

int TListItems::rowCount(const QModelIndex& parent) const
{
    // The count is m_announced, not Count(), so rows held back stay invisible to views.
    return parent.isValid() ? 0 : m_announced;
}

QVariant TListItems::data(const QModelIndex& index, int role) const
{
    // Rows past m_announced give an empty value, matching rowCount.
    if (!index.isValid() || index.row() >= m_announced)
        return {};
    const TListItem& item = *m_items[std::size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return QStringOf(item.Caption);
    case Qt::UserRole:
        return QStringOf(item.SubItems[0]);
    default:
        // Every other role, such as the icon or the colour, comes from OnViewData; without it the
        // value is empty.
        return OnViewData ? OnViewData(item, role) : QVariant();
    }
}

Qt::ItemFlags TListItems::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren
                           : Qt::NoItemFlags;
}
