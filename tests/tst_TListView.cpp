// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the contact list view's rows made from a contact list: the look of a presence, the
// order and its prefix, the address lookup against a walk of the rows, the deferred sort, same-key
// order, the sort on prefixes, contacts held back during a bulk, the hand cursor, and the line
// shown while the list is empty.
#include "TListItems.h"
#include "TestSupport.h"
#include "UNotification.h"
#include "platform/ImageIndex.h"
#include "platform/TListView.h"

#include <QMouseEvent>
#include <QRandomGenerator>
#include <QtTest>

#include <cstring>

class tst_TListView : public QObject
{
    Q_OBJECT
private slots:
    void presence_data();
    void presence();
    void sortPrefix_data();
    void sortPrefix();
    void indexAgreesWithWalk();
    void sameKeysKeepTheirOrder();
    void sortIsDeferredUntilLookedAt();
    void prefixSortAgreesWithFullOrder();
    void heldRowsShownOnceReleased();
    void handCursorOverItems();
    void emptyTextWhileNoRows();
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

// A presence code's picture and text; an unknown code (exact, case-sensitive match) shows
// "Etat: Inconnu".
void tst_TListView::presence_data()
{
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<int>("image");
    QTest::addColumn<QString>("text");
    QTest::newRow("NLN") << QByteArray("NLN") << int(TImageIndex::Online)
                         << QStringLiteral("Etat: En ligne");
    QTest::newRow("BSY") << QByteArray("BSY") << int(TImageIndex::Busy)
                         << QStringLiteral("Etat: Occupé");
    QTest::newRow("IDL") << QByteArray("IDL") << int(TImageIndex::Busy)
                         << QStringLiteral("Etat: Ne pas déranger");
    QTest::newRow("BRB") << QByteArray("BRB") << int(TImageIndex::Away)
                         << QStringLiteral("Etat: De retour dans une minute");
    QTest::newRow("AWY") << QByteArray("AWY") << int(TImageIndex::Away)
                         << QStringLiteral("Etat: Absent");
    QTest::newRow("PHN") << QByteArray("PHN") << int(TImageIndex::OnPhone)
                         << QStringLiteral("Etat: Au téléphone");
    QTest::newRow("LUN") << QByteArray("LUN") << int(TImageIndex::OutToLunch)
                         << QStringLiteral("Etat: Parti manger");
    QTest::newRow("HDN") << QByteArray("HDN") << int(TImageIndex::OtherPresence)
                         << QStringLiteral("Etat: Inconnu");
    QTest::newRow("FLN") << QByteArray("FLN") << int(TImageIndex::Offline)
                         << QStringLiteral("Etat: Hors ligne");
    QTest::newRow("lower case is unknown")
        << QByteArray("nln") << int(TImageIndex::OtherPresence) << QStringLiteral("Etat: Inconnu");
    QTest::newRow("empty") << QByteArray() << int(TImageIndex::OtherPresence)
                           << QStringLiteral("Etat: Inconnu");
    QTest::newRow("longer") << QByteArray("NLNX") << int(TImageIndex::OtherPresence)
                            << QStringLiteral("Etat: Inconnu");
}

void tst_TListView::presence()
{
    QFETCH(QByteArray, code);
    QFETCH(int, image);
    QFETCH(QString, text);
    const Presence presence = presenceOfCode(code.toStdString());
    QCOMPARE(rows::presenceImage(presence), image);
    QCOMPARE(QString::fromLatin1(rows::presenceText(presence).c_str()), text);
}

// The contact order's short prefix: where two prefixes differ, they order as the full comparison.
void tst_TListView::sortPrefix_data()
{
    QTest::addColumn<QByteArray>("caption1");
    QTest::addColumn<int>("image1");
    QTest::addColumn<QByteArray>("caption2");
    QTest::addColumn<int>("image2");
    QTest::addColumn<bool>("prefixesEqual");
    const auto row = [](const char* name, QByteArray a, int ia, QByteArray b, int ib, bool equal) {
        QTest::newRow(name) << a << ia << b << ib << equal;
    };
    using I = TImageIndex;
    row("groups first", "zed", I::Online, "abe", I::Offline, false);
    row("offline before the rest", "zed", I::Offline, "abe", I::NotInReverseList, false);
    row("case folded alike", "alice", I::Online, "ALICE", I::Busy, true);
    row("a prefix goes first", "Ann", I::Online, "Anna", I::Online, false);
    row("empty goes first", "", I::Online, "a", I::Online, false);
    row("differ past 15 bytes", "abcdefghijklmnoX", I::Online, "abcdefghijklmnoA", I::Online, true);
    row("differ at byte 15", "abcdefghijklmnX", I::Online, "abcdefghijklmnA", I::Online, false);
    row("zero byte against the end", QByteArray("ab\0", 3), I::Online, "ab", I::Online, true);
    row("zero byte against a letter", QByteArray("ab\0", 3), I::Online, "abc", I::Online, false);
    row("latin-1 after ascii", "\xe9t\xe9", I::Online, "zoe", I::Online, false);
    row("not folded above z", "\xe9", I::Online, "\xc9", I::Online, false);
}

void tst_TListView::sortPrefix()
{
    QFETCH(QByteArray, caption1);
    QFETCH(int, image1);
    QFETCH(QByteArray, caption2);
    QFETCH(int, image2);
    QFETCH(bool, prefixesEqual);
    const std::string_view a(caption1.constData(), std::size_t(caption1.size()));
    const std::string_view b(caption2.constData(), std::size_t(caption2.size()));
    const auto pa = rows::contactSortPrefix(a, image1);
    const auto pb = rows::contactSortPrefix(b, image2);
    const int byPrefix = std::memcmp(pa.data(), pb.data(), pa.size());
    QCOMPARE(byPrefix == 0, prefixesEqual);
    const int full = rows::compareContacts(a, image1, b, image2);
    if (byPrefix != 0)
        QCOMPARE(byPrefix < 0 ? -1 : 1, full);
}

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
    prefixed.OnSortPrefix = &rows::contactSortPrefix;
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
    // Moves as the window system reports them: a move on a widget would set the global cursor,
    // which Wayland lets no program do.
    const auto pointTo = [&](QPoint at) {
        QTest::mouseMove(view.windowHandle(), view.viewport()->mapTo(&view, at));
    };
    pointTo(view.visualRect(items.index(0)).center());
    QTRY_COMPARE(view.viewport()->cursor().shape(), Qt::PointingHandCursor);
    pointTo(QPoint(10, 180));
    QTRY_COMPARE(view.viewport()->cursor().shape(), Qt::ArrowCursor);
}

// The line is painted in the middle, in the placeholder colour, only while there is no row.
void tst_TListView::emptyTextWhileNoRows()
{
    ContactList contacts;
    TListItems items(contacts);
    TListView view;
    QPalette palette = view.palette();
    palette.setColor(QPalette::PlaceholderText, QColor(255, 0, 0));
    view.setPalette(palette);
    view.setModel(&items);
    view.resize(300, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.SetEmptyText(QStringLiteral("Connexion perdue. Nouvelle tentative dans 4 s."));
    // Reddish pixels: the text, antialiased, in the placeholder colour.
    const auto placeholderPixels = [&view](QRect area) {
        const QImage image = view.viewport()->grab().toImage();
        int count = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                count += pixel.red() > 160 && pixel.green() < 120 && pixel.blue() < 120;
            }
        return count;
    };
    const QRect viewport = view.viewport()->rect();
    const QRect middle(0, viewport.height() / 3, viewport.width(), viewport.height() / 3);
    QVERIFY(placeholderPixels(middle) > 0);
    QCOMPARE(placeholderPixels(viewport), placeholderPixels(middle));

    contacts.Add(makeContact("a@t", "a", Presence::Online));
    QTRY_VERIFY(!items.SortPending());
    QCOMPARE(placeholderPixels(viewport), 0);
    contacts.Clear();
    view.SetEmptyText({});
    QCOMPARE(placeholderPixels(viewport), 0);
}

QTEST_MAIN(tst_TListView)
#include "tst_TListView.moc"
