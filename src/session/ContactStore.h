// SPDX-License-Identifier: GPL-2.0-or-later
// ContactStore: the contact list's rows (display name, three hidden texts, list bits, image),
// kept in the order of a compare function, with an e-mail index. A Qt item model without
// widgets: the notification session fills it, a TListView shows it.
#pragma once

#include <QAbstractListModel>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// One row. Read it freely; change it only through TListView's setters, which keep the rows, the
// e-mail index and the order in step. Texts are Latin-1 bytes.
struct TListItem
{
    std::string Caption;     // the text shown
    std::string SubItems[3]; // e-mail address (the key), presence text, list text
    std::int32_t Data = 0;   // list bits
    int ImageIndex = -1;     // into TImageList; -1 for none

private:
    friend class TListItems;
    int m_row = -1;
};

// The rows behind TListView. Sorting is deferred: a change marks the order stale and queues one
// sort, which runs first thing when control is back in the event loop (or on SortNow).
class TListItems : public QAbstractListModel
{
    Q_OBJECT
public:
    // -1: a goes first; +1: b goes first; 0: same key (their order is kept as it was).
    using CompareFunction = int (*)(std::string_view captionA, int imageA,
                                    std::string_view captionB, int imageB);
    // What a view shows of an item beyond its caption (its icon, its colour): asked for every
    // role other than the display text and the e-mail (Qt::UserRole).
    using ViewDataFunction = std::function<QVariant(const TListItem& item, int role)>;

    explicit TListItems(QObject* parent = nullptr);
    ~TListItems() override;

    CompareFunction OnCompare = nullptr;
    // Optional: the first bytes of an item's sort key. Where two items' prefixes differ, their
    // byte order must be the order OnCompare gives; where they are equal, OnCompare decides. A
    // large list is then sorted mostly on small keys kept side by side, without reading every
    // item's caption again at each comparison.
    using SortPrefix = std::array<unsigned char, 16>;
    using SortPrefixFunction = SortPrefix (*)(std::string_view caption, int image);
    SortPrefixFunction OnSortPrefix = nullptr;
    ViewDataFunction OnViewData;

    // Most rows kept: a server may send list lines without end.
    static constexpr int DefaultMaxCount = 100000;
    void SetMaxCount(int count) { m_maxCount = count; }
    int MaxCount() const { return m_maxCount; }

    int Count() const { return int(m_items.size()); }
    // Null, and nothing stored, when the list already holds MaxCount rows.
    const TListItem* Add(TListItem item);
    void Delete(const TListItem* item);
    void Clear();
    // The first row (in display order) whose e-mail is exactly email, or null.
    const TListItem* FindByEmail(std::string_view email);
    // The item of a row in display order (sorting first if the order is stale).
    const TListItem* Item(int row);
    // The row of an item in the current order, -1 if it is not in the list.
    int RowOf(const TListItem* item) const;

    void SetCaption(const TListItem* item, std::string caption);
    void SetSubItem(const TListItem* item, int index, std::string text);
    void SetData(const TListItem* item, std::int32_t data);
    void SetImageIndex(const TListItem* item, int imageIndex);

    // Marks the order stale and queues a sort (not while sorting is held).
    void Sort();
    // While held, changes queue no sort and added rows are not yet shown to the views: a bulk of
    // additions (a whole list arriving in slices) is shown and sorted once when released, not
    // once per slice. SortNow still sorts (and shows every row first).
    void HoldSorting(bool held);
    // Sorts now if the order is stale.
    void SortNow();
    bool SortPending() const { return m_sortStale; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

protected:
    bool event(QEvent* event) override;

private:
    TListItem* mutableItem(const TListItem* item) const;
    void changed(TListItem* item, int role);
    // Tells the views of the rows added since they were last told.
    void announceRows();
    void indexEmail(TListItem* item);
    void unindexEmail(TListItem* item);

    std::vector<std::unique_ptr<TListItem>> m_items; // display order once sorted
    struct IndexEntry
    {
        TListItem* item; // one item with this address
        int count;       // how many items have it; more than one falls back to a walk
    };
    // Keys view the items' own e-mail texts, which live as long as their items.
    std::unordered_map<std::string_view, IndexEntry> m_byEmail;
    int m_maxCount = DefaultMaxCount;
    int m_announced = 0; // rows the views know of: the first ones of m_items
    bool m_sortStale = false;
    bool m_sortQueued = false;
    bool m_sortHeld = false;
};
