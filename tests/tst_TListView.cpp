// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the contact list view's rows made from a contact list: the address lookup against a
// walk of the rows, the deferred sort, same-key order, the sort on prefixes, contacts held back
// during a bulk, and the hand cursor.
#include "TListItems.h"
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

// A contact whose row shows caption, with the presence picture (or, unpictured, the "not in
// their list" one).
Contact makeContact(const std::string& email, const std::string& caption,
                    Presence presence = Presence::Offline, bool pictured = true)
{
    Contact contact;
    contact.email = email;
    contact.name = caption;
    contact.lists = 11;
    contact.presence = presence;
    contact.presencePictured = pictured;
    return contact;
}

// The rows as a plain walk from the first to the last.
std::optional<TListItem> walk(TListItems& items, const std::string& email)
{
    for (int row = 0; row < items.Count(); ++row)
        if (items.Item(row)->SubItems[0] == email)
            return items.Item(row);
    return std::nullopt;
}

Presence randomPresence(QRandomGenerator& random)
{
    return Presence(random.bounded(int(Presence::Other) + 1));
}

} // namespace

// Random adds, deletes, renames and presence changes: a contact's row found by address is the
// one a walk of the rows finds, and every row's address gives its row back.
void tst_TListView::indexAgreesWithWalk()
{
    ContactList contacts;
    TListItems items(contacts);
    items.OnCompare = &TForm1::ListView1Compare;
    QRandomGenerator random(7);
    const auto email = [&] { return "c" + std::to_string(random.bounded(40)) + "@t"; };
    for (int step = 0; step < 3000; ++step) {
        const int action = random.bounded(10);
        if (action < 5 || contacts.Count() == 0) {
            contacts.Add(makeContact(email(), "n" + std::to_string(random.bounded(50)),
                                     randomPresence(random), random.bounded(2)));
        } else {
            const int position = random.bounded(contacts.Count());
            if (action < 7)
                contacts.Remove(position);
            else if (action < 9)
                contacts.SetName(position, "n" + std::to_string(random.bounded(50)));
            else
                contacts.SetPresence(position, randomPresence(random), random.bounded(2));
        }
        const std::string probe = email();
        QCOMPARE(items.FindByEmail(probe), walk(items, probe));
    }
    QCOMPARE(items.rowCount(), contacts.Count());
    for (int row = 0; row < items.Count(); ++row)
        QCOMPARE(items.RowOf(items.Item(row)->SubItems[0]), row);
}

// Rows with the same key (same group, names equal but for ASCII case) keep their order through
// re-sorts; the order is a consistent one for the standard sort.
void tst_TListView::sameKeysKeepTheirOrder()
{
    ContactList contacts;
    TListItems items(contacts);
    items.OnCompare = &TForm1::ListView1Compare;
    // Images 6 and 7: the last group.
    for (int i = 0; i < 200; ++i)
        contacts.Add(makeContact("m" + std::to_string(i) + "@t", i % 2 ? "alice" : "ALICE",
                                 Presence::Hidden, i % 2 == 0));
    contacts.Add(makeContact("z@t", "Zoe", Presence::Online));
    QCOMPARE(items.Item(0)->SubItems[0], std::string("z@t"));
    for (int round = 0; round < 3; ++round) {
        contacts.SetPresence(contacts.PositionOf("z@t"), Presence::Online, round % 2);
        items.SortNow();
        int seen = 0;
        for (int row = 0; row < items.Count(); ++row) {
            const std::string address = items.Item(row)->SubItems[0];
            if (address == "z@t")
                continue;
            QCOMPARE(address, "m" + std::to_string(seen) + "@t");
            ++seen;
        }
    }
}

void tst_TListView::sortIsDeferredUntilLookedAt()
{
    ContactList contacts;
    TListItems items(contacts);
    items.OnCompare = &TForm1::ListView1Compare;
    TListView view;
    view.setModel(&items);
    QSignalSpy layouts(&items, &QAbstractItemModel::layoutChanged);
    for (int i = 0; i < 500; ++i)
        contacts.Add(makeContact("c" + std::to_string(i) + "@t", std::to_string(999 - i)));
    // One sort for the whole burst, when the event loop gets control back.
    QVERIFY(items.SortPending());
    QCOMPARE(layouts.count(), 0);
    QTRY_VERIFY(!items.SortPending());
    QCOMPARE(layouts.count(), 1);
    QCOMPARE(items.Item(0)->Caption, std::string("500"));

    // Looking at a row sorts at once.
    contacts.SetName(contacts.PositionOf("c0@t"), "000");
    QVERIFY(items.SortPending());
    QCOMPARE(items.Item(0)->Caption, std::string("000"));
    QVERIFY(!items.SortPending());
}

// Sorting on the short prefixes first gives the very order of the full comparison: captions that
// share long beginnings, end at and around the prefix's length, differ only in case or hold zero
// bytes, in every group.
void tst_TListView::prefixSortAgreesWithFullOrder()
{
    ContactList contacts;
    TListItems full(contacts), prefixed(contacts);
    full.OnCompare = prefixed.OnCompare = &TForm1::ListView1Compare;
    prefixed.OnSortPrefix = &rules::contactSortPrefix;
    QRandomGenerator random(11);
    static const char pieces[] = {'a', 'A', 'b', 'Z', 'z', '\0', '\xe9', '~', ' '};
    for (int i = 0; i < 3000; ++i) {
        std::string caption = random.bounded(2) ? "Contact " : "contact";
        const int extra = random.bounded(12);
        for (int j = 0; j < extra; ++j)
            caption += pieces[random.bounded(int(sizeof pieces))];
        contacts.Add(makeContact("c" + std::to_string(i) + "@t", caption, randomPresence(random),
                                 random.bounded(4) != 0));
    }
    full.SortNow();
    prefixed.SortNow();
    for (int row = 0; row < full.Count(); ++row)
        QCOMPARE(prefixed.Item(row)->SubItems[0], full.Item(row)->SubItems[0]);
}

// Contacts added while additions are held reach the views in one insertion when released,
// sorted; until then the views see none of them, and changes to them signal nothing.
void tst_TListView::heldRowsShownOnceReleased()
{
    ContactList contacts;
    TListItems items(contacts);
    items.OnCompare = &TForm1::ListView1Compare;
    TListView view;
    view.setModel(&items);
    contacts.Add(makeContact("first@t", "m"));
    QTRY_VERIFY(!items.SortPending());
    QSignalSpy inserted(&items, &QAbstractItemModel::rowsInserted);
    QSignalSpy changedRows(&items, &QAbstractItemModel::dataChanged);
    QSignalSpy layouts(&items, &QAbstractItemModel::layoutChanged);

    contacts.HoldAdditions(true);
    for (int i = 0; i < 300; ++i)
        contacts.Add(makeContact("c" + std::to_string(i) + "@t", std::to_string(999 - i)));
    contacts.SetName(contacts.PositionOf("c0@t"), "000");
    QCOMPARE(items.Count(), 301);
    QCOMPARE(items.rowCount(), 1);
    QCOMPARE(view.model()->rowCount(), 1);
    QCOMPARE(inserted.count(), 0);
    QCOMPARE(changedRows.count(), 0);

    contacts.HoldAdditions(false);
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(inserted.at(0).at(1).toInt(), 1);
    QCOMPARE(inserted.at(0).at(2).toInt(), 300);
    QCOMPARE(items.rowCount(), 301);
    QTRY_VERIFY(!items.SortPending());
    QCOMPARE(layouts.count(), 1);
    QCOMPARE(view.model()->data(view.model()->index(0, 0)).toString(), QStringLiteral("000"));

    // Deleting while held first shows the rows the views do not know yet.
    contacts.HoldAdditions(true);
    contacts.Add(makeContact("late@t", "late"));
    contacts.Remove(contacts.PositionOf("first@t"));
    QCOMPARE(items.rowCount(), items.Count());
    QCOMPARE(items.RowOf("first@t"), -1);
    QVERIFY(items.RowOf("late@t") >= 0);
    contacts.HoldAdditions(false);
    QCOMPARE(items.rowCount(), 301);
}

void tst_TListView::handCursorOverItems()
{
    ContactList contacts;
    TListItems items(contacts);
    items.OnCompare = &TForm1::ListView1Compare;
    TListView view;
    view.setModel(&items);
    view.resize(200, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    contacts.Add(makeContact("a@t", "a", Presence::Online));
    QTRY_VERIFY(!items.SortPending());
    const QPoint onItem = view.visualRect(items.index(0)).center();
    QTest::mouseMove(view.viewport(), onItem);
    QTRY_COMPARE(view.viewport()->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseMove(view.viewport(), QPoint(10, 180));
    QTRY_COMPARE(view.viewport()->cursor().shape(), Qt::ArrowCursor);
}

QTEST_MAIN(tst_TListView)
#include "tst_TListView.moc"
