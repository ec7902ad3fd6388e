// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the contact list view's rows: the e-mail index against a walk of the rows, the
// deferred sort, same-key order, the sort on prefixes, rows held back during a bulk, and the hand
// cursor.
#include "TestSupport.h"
#include "UNotification.h"
#include "platform/TListView.h"
#include "session/SessionRules.h"

#include <QMouseEvent>
#include <QRandomGenerator>
#include <QtTest>

class tst_TListView : public QObject
{
    Q_OBJECT
private slots:
    void indexAgreesWithWalk();
    void sameKeysKeepTheirOrder();
    void sortIsDeferredUntilLookedAt();
    void prefixSortAgreesWithFullOrder();
    void heldRowsShownOnceReleased();
    void handCursorOverItems();
};

namespace {

TListItem makeItem(const std::string& email, const std::string& caption, int image)
{
    TListItem item;
    item.Caption = caption;
    item.SubItems[0] = email;
    item.ImageIndex = image;
    return item;
}

// The lookup as a plain walk from the first row to the last.
const TListItem* walk(TListItems* items, const std::string& email)
{
    for (int row = 0; row < items->Count(); ++row)
        if (items->Item(row)->SubItems[0] == email)
            return items->Item(row);
    return nullptr;
}

} // namespace

// Random adds (some sharing an address), deletes, re-keys and renames: the index always gives
// the first row in display order, as a walk would.
void tst_TListView::indexAgreesWithWalk()
{
    TListItems items;
    items.OnCompare = &TForm1::ListView1Compare;
    QRandomGenerator random(7);
    const auto email = [&] { return "c" + std::to_string(random.bounded(40)) + "@t"; };
    for (int step = 0; step < 3000; ++step) {
        const int action = random.bounded(10);
        if (action < 5 || items.Count() == 0) {
            items.Add(
                makeItem(email(), "n" + std::to_string(random.bounded(50)), random.bounded(8)));
        } else {
            const TListItem* item = items.Item(random.bounded(items.Count()));
            if (action < 7)
                items.Delete(item);
            else if (action < 8)
                items.SetSubItem(item, 0, email());
            else if (action < 9)
                items.SetCaption(item, "n" + std::to_string(random.bounded(50)));
            else
                items.SetImageIndex(item, random.bounded(8));
            items.Sort();
        }
        const std::string probe = email();
        QCOMPARE(items.FindByEmail(probe), walk(&items, probe));
    }
    for (int row = 0; row < items.Count(); ++row)
        QCOMPARE(items.RowOf(items.Item(row)), row);
}

// Rows with the same key (same group, names equal but for ASCII case) keep their order through
// re-sorts; the order is a consistent one for the standard sort.
void tst_TListView::sameKeysKeepTheirOrder()
{
    TListItems items;
    items.OnCompare = &TForm1::ListView1Compare;
    for (int i = 0; i < 200; ++i)
        items.Add(makeItem("m" + std::to_string(i) + "@t", i % 2 ? "alice" : "ALICE", 6 + i % 2));
    const TListItem* other = items.Add(makeItem("z@t", "Zoe", 0));
    items.SortNow();
    QCOMPARE(items.Item(0), other);
    for (int round = 0; round < 3; ++round) {
        items.SetImageIndex(other, round % 2 ? 0 : 7);
        items.Sort();
        items.SortNow();
        int seen = 0;
        for (int row = 0; row < items.Count(); ++row) {
            const TListItem* item = items.Item(row);
            if (item == other)
                continue;
            QCOMPARE(item->SubItems[0], "m" + std::to_string(seen) + "@t");
            ++seen;
        }
    }
}

void tst_TListView::sortIsDeferredUntilLookedAt()
{
    TListView view;
    TListItems* items = view.Items();
    items->OnCompare = &TForm1::ListView1Compare;
    QSignalSpy layouts(items, &QAbstractItemModel::layoutChanged);
    for (int i = 0; i < 500; ++i)
        items->Add(makeItem("c" + std::to_string(i) + "@t", std::to_string(999 - i), 5));
    // One sort for the whole burst, when the event loop gets control back.
    QVERIFY(items->SortPending());
    QCOMPARE(layouts.count(), 0);
    QTRY_VERIFY(!items->SortPending());
    QCOMPARE(layouts.count(), 1);
    QCOMPARE(items->Item(0)->Caption, std::string("500"));

    // Looking at a row sorts at once.
    items->SetCaption(items->FindByEmail("c0@t"), "000");
    QCOMPARE(items->Item(0)->Caption, std::string("000"));
    QVERIFY(!items->SortPending());
}

// Sorting on the short prefixes first gives the very order of the full comparison: captions that
// share long beginnings, end at and around the prefix's length, differ only in case or hold zero
// bytes, in every group.
void tst_TListView::prefixSortAgreesWithFullOrder()
{
    TListItems full, prefixed;
    full.OnCompare = prefixed.OnCompare = &TForm1::ListView1Compare;
    prefixed.OnSortPrefix = &rules::contactSortPrefix;
    QRandomGenerator random(11);
    static const char pieces[] = {'a', 'A', 'b', 'Z', 'z', '\0', '\xe9', '~', ' '};
    for (int i = 0; i < 3000; ++i) {
        std::string caption = random.bounded(2) ? "Contact " : "contact";
        const int extra = random.bounded(12);
        for (int j = 0; j < extra; ++j)
            caption += pieces[random.bounded(int(sizeof pieces))];
        const int image = random.bounded(10);
        const std::string email = "c" + std::to_string(i) + "@t";
        full.Add(makeItem(email, caption, image));
        prefixed.Add(makeItem(email, caption, image));
    }
    full.SortNow();
    prefixed.SortNow();
    for (int row = 0; row < full.Count(); ++row)
        QCOMPARE(prefixed.Item(row)->SubItems[0], full.Item(row)->SubItems[0]);
}

// Rows added while sorting is held reach the views in one insertion when it is released, sorted;
// until then the views see none of them, and changes to them signal nothing.
void tst_TListView::heldRowsShownOnceReleased()
{
    TListView view;
    TListItems* items = view.Items();
    items->OnCompare = &TForm1::ListView1Compare;
    items->Add(makeItem("first@t", "m", 5));
    QTRY_VERIFY(!items->SortPending());
    QSignalSpy inserted(items, &QAbstractItemModel::rowsInserted);
    QSignalSpy changedRows(items, &QAbstractItemModel::dataChanged);
    QSignalSpy layouts(items, &QAbstractItemModel::layoutChanged);

    items->HoldSorting(true);
    for (int i = 0; i < 300; ++i)
        items->Add(makeItem("c" + std::to_string(i) + "@t", std::to_string(999 - i), 5));
    items->SetCaption(items->FindByEmail("c0@t"), "000");
    QCOMPARE(items->Count(), 301);
    QCOMPARE(items->rowCount(), 1);
    QCOMPARE(view.model()->rowCount(), 1);
    QCOMPARE(inserted.count(), 0);
    QCOMPARE(changedRows.count(), 0);

    items->HoldSorting(false);
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(inserted.at(0).at(1).toInt(), 1);
    QCOMPARE(inserted.at(0).at(2).toInt(), 300);
    QCOMPARE(items->rowCount(), 301);
    QTRY_VERIFY(!items->SortPending());
    QCOMPARE(layouts.count(), 1);
    QCOMPARE(view.model()->data(view.model()->index(0, 0)).toString(), QStringLiteral("000"));

    // Deleting while held first shows the rows the views do not know yet.
    items->HoldSorting(true);
    items->Add(makeItem("late@t", "late", 5));
    items->Delete(items->FindByEmail("first@t"));
    QCOMPARE(items->rowCount(), items->Count());
    items->HoldSorting(false);
    QCOMPARE(items->rowCount(), 301);
}

void tst_TListView::handCursorOverItems()
{
    TListView view;
    view.Items()->OnCompare = &TForm1::ListView1Compare;
    view.resize(200, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.Items()->Add(makeItem("a@t", "a", 0));
    QTRY_VERIFY(!view.Items()->SortPending());
    const QPoint onItem = view.visualRect(view.Items()->index(0)).center();
    QTest::mouseMove(view.viewport(), onItem);
    QTRY_COMPARE(view.viewport()->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseMove(view.viewport(), QPoint(10, 180));
    QTRY_COMPARE(view.viewport()->cursor().shape(), Qt::ArrowCursor);
}

QTEST_MAIN(tst_TListView)
#include "tst_TListView.moc"
