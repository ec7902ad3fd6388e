// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the stand-in's store under write failures (files it may not write, a full disk, a
// statement failing half-way through a change), and of the service answering them: nothing is
// acknowledged that was not stored, and a restart finds what was acknowledged.
#include "StandIn.h"

#include "Store.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <unistd.h>

namespace {

// Root gets past file modes, so this picks between a read-only bind mount and a permission change,
// and decides whether a tmpfs can be mounted at all.
bool isRoot()
{
    return ::geteuid() == 0;
}

// True only if the program finishes within ten seconds, exits normally and returns 0; a program
// that cannot start or that hangs counts as failure, because waitForFinished then returns false.
bool run(const QString& program, const QStringList& args)
{
    QProcess process;
    process.start(program, args);
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// A mount the test made, undone when it goes.
struct Mount
{
    // Empty means nothing was mounted, so the destructor only unmounts what this test mounted,
    // even when an early QVERIFY or QSKIP returns.
    QString path;
    ~Mount()
    {
        if (!path.isEmpty())
            run(QStringLiteral("umount"), {path});
    }
};

// Makes path (a file or a folder) read-only even for root: a read-only bind mount over itself.
bool bindReadOnly(const QString& path, Mount& mount)
{
    // path is recorded as soon as the bind succeeds, so even if the read-only remount then fails,
    // the Mount's destructor still undoes the bind.
    if (!run(QStringLiteral("mount"), {QStringLiteral("--bind"), path, path}))
        return false;
    mount.path = path;
    return run(QStringLiteral("mount"),
               {QStringLiteral("-o"), QStringLiteral("remount,ro,bind"), path, path});
}

// Every account and entry in one text, to compare states.
QString dump(const Store& store)
{
    // The std::map orders accounts by address, so two dumps of the same state compare equal
    // whatever order accounts() yields. The privacy and prompt fields are joined with no space
    // between them.
    std::map<std::string, const Account*> sorted;
    for (const auto& [email, account] : store.accounts())
        sorted[email] = &account;
    std::string text;
    for (const auto& [email, a] : sorted) {
        text += email + " v" + std::to_string(a->version) + " " + a->name + " " + a->privacy +
                a->prompt + " " + std::to_string(a->unread) + "\n";
        for (const auto& [contact, entry] : a->lists)
            text += "  " + contact + " " + entry.name + " " + std::to_string(entry.bits) + "\n";
    }
    return QString::fromStdString(text);
}

// Four accounts, a with b and c on its lists.
bool seedSmall(Store& store)
{
    // The whole seed is one begin/commit, and the result is commit's. a's FL gets b and c, and c's
    // FL gets a. renameBumpsTheListsItChanges depends on these entries.
    store.begin();
    for (const char* who : {"a", "b", "c", "d"})
        store.createAccount(std::string(who) + "@x.test", "pw", who);
    Account* a = store.find("a@x.test");
    store.add(*a, FL, *store.find("b@x.test"), "b");
    store.add(*a, FL, *store.find("c@x.test"), "c");
    store.add(*store.find("c@x.test"), FL, *a, "a");
    return store.commit();
}

bool execOn(const QString& file, const QStringList& statements)
{
    // The inner block destroys db and q before removeDatabase runs; Qt warns when a connection is
    // removed while objects still use it. After the first failing statement, ok is false and the
    // later statements are skipped.
    bool ok = true;
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("test-side"));
        db.setDatabaseName(file);
        ok = db.open();
        QSqlQuery q(db);
        for (const QString& statement : statements) {
            if (ok && !q.exec(statement)) {
                qWarning("%s: %s", qPrintable(statement), qPrintable(q.lastError().text()));
                ok = false;
            }
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("test-side"));
    return ok;
}

// Fills the file system of folder up to the last byte.
void fill(const QString& folder)
{
    // If the filler cannot be opened, nothing is filled and writes will not fail. Otherwise
    // 4096-byte blocks go out until a write comes up short or a flush fails. Deleting this file
    // frees the space again.
    QFile filler(folder + QStringLiteral("/filler"));
    if (!filler.open(QIODevice::WriteOnly))
        return;
    const QByteArray block(4096, 'x');
    while (filler.write(block) == block.size() && filler.flush()) {
    }
    filler.close();
}

// The store's own connection (per process, by the store's naming).
QSqlDatabase storeConnection()
{
    // The connection is fetched without opening it. If no name has the prefix, the result is a
    // default, invalid QSqlDatabase, and queries on it fail.
    for (const QString& name : QSqlDatabase::connectionNames())
        if (name.startsWith(QLatin1String("tandril-store-")))
            return QSqlDatabase::database(name, false);
    return {};
}

QStringList serverArgs(const QString& database)
{
    return StandInService::arguments(database) << QStringLiteral("--no-bots");
}

} // namespace

class TestStandInStore : public QObject
{
    Q_OBJECT
private slots:
    void refusesWhatItCannotUse_data();
    void refusesWhatItCannotUse();
    void acknowledgesOnlyWhatItStores_data();
    void acknowledgesOnlyWhatItStores();
    void renameBumpsTheListsItChanges();
    void serviceAnswersFailedChangesWithServerError();
};

// All three rows spoil a store that was first seeded correctly, so the only thing tested is the
// refusal to open it.
void TestStandInStore::refusesWhatItCannotUse_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("read-only file") << QStringLiteral("file");
    QTest::newRow("read-only folder") << QStringLiteral("folder");
    QTest::newRow("not a database") << QStringLiteral("garbage");
}

void TestStandInStore::refusesWhatItCannotUse()
{
    QFETCH(QString, kind);
    // The seeding store lives in its own scope, so it is closed before the file or folder is made
    // unusable.
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("db"));
    QVERIFY(QDir().mkpath(folder));
    const QString file = folder + QStringLiteral("/standin.sqlite");
    {
        Store store;
        QString error;
        QVERIFY2(store.open(file, &error), qPrintable(error));
        QVERIFY(seedSmall(store));
    }
    Mount mount;
    if (kind == QLatin1String("garbage")) {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // 8192 bytes of filler replace the database. Only open's failure and the error text are
        // checked, not why it fails.
        out.write(QByteArray(8192, '\x5a'));
    } else if (isRoot()) {
        // Root writes through file modes, so the file system itself is made read-only.
        if (!bindReadOnly(kind == QLatin1String("file") ? file : folder, mount))
            QSKIP("running as root without the right to make a read-only bind mount");
    } else {
        // Owner and group keep read and search, with no write bit, so the store can see the file
        // but not change it.
        QFile::setPermissions(kind == QLatin1String("file") ? file : folder,
                              QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                  QFile::ExeGroup);
    }

    Store store;
    QString error;
    QVERIFY(!store.open(file, &error));
    QVERIFY2(error.contains(file), qPrintable(error));

    // The service says so and exits with an error instead of serving.
    QProcess server;
    server.start(QStringLiteral(TANDRIL_SERVER_EXE), serverArgs(file));
    QVERIFY(server.waitForFinished(20000));
    QCOMPARE(server.exitStatus(), QProcess::NormalExit);
    QVERIFY(server.exitCode() != 0);
    QVERIFY(server.readAllStandardOutput().isEmpty()); // no ready line
    const QByteArray message = server.readAllStandardError();
    QVERIFY2(message.contains(file.toUtf8()), message.constData());

    // Owner write is given back so QTemporaryDir can delete the tree. As root, the Mount's
    // destructor undoes the bind instead.
    if (!isRoot())
        QFile::setPermissions(kind == QLatin1String("file") ? file : folder,
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void TestStandInStore::acknowledgesOnlyWhatItStores_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("full disk") << QStringLiteral("disk");
    QTest::newRow("page limit") << QStringLiteral("pages");
    QTest::newRow("statement fails mid-change") << QStringLiteral("statement");
}

void TestStandInStore::acknowledgesOnlyWhatItStores()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("db"));
    QVERIFY(QDir().mkpath(folder));
    Mount mount;
    // Filling a real disk is avoided: a 512 KiB tmpfs mounted over the folder is small enough for
    // fill() to exhaust quickly.
    if (kind == QLatin1String("disk")) {
        if (!isRoot())
            QSKIP("a small file system to fill needs root to mount it");
        if (!run(QStringLiteral("mount"),
                 {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                  QStringLiteral("size=512k"), QStringLiteral("tmpfs"), folder}))
            QSKIP("running as root without the right to mount a tmpfs");
        mount.path = folder;
    }
    const QString file = folder + QStringLiteral("/standin.sqlite");
    auto store = std::make_unique<Store>();
    QString error;
    QVERIFY2(store->open(file, &error), qPrintable(error));
    QVERIFY(seedSmall(*store));

    // Make writes fail, and a way to undo it.
    std::function<void()> lift;
    if (kind == QLatin1String("disk")) {
        fill(folder);
        lift = [&] { QFile::remove(folder + QStringLiteral("/filler")); };
    } else if (kind == QLatin1String("pages")) {
        // Capping max_page_count at the current page_count makes any write that needs a new page
        // fail, while rewrites within existing pages may still succeed. lift raises the cap to
        // 100000.
        QSqlQuery q(storeConnection());
        QVERIFY(q.exec(QStringLiteral("PRAGMA page_count")) && q.next());
        const int pages = q.value(0).toInt();
        QVERIFY(q.exec(QStringLiteral("PRAGMA max_page_count = %1").arg(pages)));
        lift = [] {
            QSqlQuery(storeConnection()).exec(QStringLiteral("PRAGMA max_page_count = 100000"));
        };
    } else {
        // Any write to b's list fails: the reverse side of a's changes, reached half-way.
        QVERIFY(execOn(
            file, {QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON entries WHEN "
                                  "NEW.owner = 'b@x.test' BEGIN SELECT RAISE(ABORT, 'refused'); "
                                  "END")}));
        // lift captures file by reference; it runs before the function returns, while file still
        // exists.
        lift = [&] { QVERIFY(execOn(file, {QStringLiteral("DROP TRIGGER refuse")})); };
    }

    // Each change either stores or leaves everything as it was.
    Account* a = store->find("a@x.test");
    Account* b = store->find("b@x.test");
    Account* d = store->find("d@x.test");
    // The 3000-character names make each insert or rename need more room than the existing pages
    // have, so the page limit and the full disk are reached.
    const std::string longName(3000, 'n');
    const std::vector<std::function<int()>> changes = {
        [&] { return store->remove(*a, FL, "b@x.test").error; },
        [&] { return store->add(*a, FL, *b, "b" + longName).error; },
        [&] { return store->rename(*a, "a@x.test", "a" + longName); },
        [&] { return store->add(*d, FL, *b, "b" + longName).error; },
        [&] { return store->rename(*a, "c@x.test", "c" + longName); },
        [&] { return store->add(*a, BL, *d, "d" + longName).error; },
        [&] { return store->remove(*a, BL, "d@x.test").error; },
    };
    // Twenty rounds of seven changes. Each change that reports StoreFailed must leave the dump
    // byte for byte as before and set failing(). Any other result must be success or one of the
    // two list errors that repeated adds and removes produce.
    int refused = 0;
    for (int round = 0; round < 20; ++round) {
        for (const auto& change : changes) {
            const QString before = dump(*store);
            const int result = change();
            if (result == StoreFailed) {
                ++refused;
                QCOMPARE(dump(*store), before);
                QVERIFY(store->failing());
            } else {
                QVERIFY(result == 0 || result == AlreadyOnList || result == NotOnList);
            }
        }
    }
    // Guards against a setup that never made a write fail, which would let the loop pass without
    // testing anything.
    QVERIFY(refused > 0);
    // Reads go on while changes fail.
    QCOMPARE(store->find("c@x.test")->lists.count("a@x.test"), std::size_t(1));

    // After the failure is lifted, one successful change must be enough to clear failing().
    lift();
    const int back = store->rename(*a, "a@x.test", "again");
    QCOMPARE(back, 0);
    QVERIFY(!store->failing());

    // store.reset() closes the first store before the file is reopened, so the reopened store
    // reads only what reached the file. Its dump must equal the state the last changes
    // acknowledged.
    const QString acknowledged = dump(*store);
    store.reset();
    Store reopened;
    QVERIFY2(reopened.open(file, &error), qPrintable(error));
    QCOMPARE(dump(reopened), acknowledged);
}

void TestStandInStore::renameBumpsTheListsItChanges()
{
    Store store;
    QString error;
    // An in-memory database needs no files and has no write failures; only version counting is
    // tested.
    QVERIFY(store.open(QStringLiteral(":memory:"), &error));
    QVERIFY(seedSmall(store));
    Account* a = store.find("a@x.test");
    const int b = store.find("b@x.test")->version;
    const int c = store.find("c@x.test")->version;
    const int d = store.find("d@x.test")->version;
    // By the seed, b's and c's lists hold a, and d's list does not. The rename must raise b's and
    // c's versions by exactly one and leave d's version as it was.
    QCOMPARE(store.rename(*a, "a@x.test", "A2"), 0);
    // b and c list a (reverse, and c's forward list too): their lists changed; d's did not.
    QCOMPARE(store.find("b@x.test")->version, b + 1);
    QCOMPARE(store.find("c@x.test")->version, c + 1);
    QCOMPARE(store.find("d@x.test")->version, d);
    QCOMPARE(store.find("c@x.test")->lists.at("a@x.test").name, std::string("A2"));
}

void TestStandInStore::serviceAnswersFailedChangesWithServerError()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("standin.sqlite"));
    StandInService service({QStringLiteral("--no-bots")}, file);
    QVERIFY(service.isReady());
    StandInClient alice;
    QVERIFY(signInAndSetStatus(service, alice, "alice@tandril.test", "alice123", "HDN"));
    // This AL entry is stored before any failure, so the later SYN has a known stored state for
    // gaston to show.
    const int before = alice.command("ADD", "AL gaston@tandril.test Gaston");
    QVERIFY(alice.waitFor("ADD " + QByteArray::number(before) + " AL "));

    // Every write fails from now on, as on a full disk.
    const QStringList refuse = {
        QStringLiteral("CREATE TRIGGER refuse_entries BEFORE INSERT ON entries BEGIN "
                       "SELECT RAISE(FAIL, 'database or disk is full'); END"),
        QStringLiteral("CREATE TRIGGER refuse_accounts BEFORE INSERT ON accounts BEGIN "
                       "SELECT RAISE(FAIL, 'database or disk is full'); END")};
    // Both triggers fail every insert, on list entries and on accounts alike, so list changes,
    // renames and the admin SEED all hit a failed write.
    QVERIFY(execOn(file, refuse));
    const int add = alice.command("ADD", "FL gaston@tandril.test Gaston 0");
    QCOMPARE(alice.waitFor("500 ")->line, "500 " + QByteArray::number(add));
    const int rem = alice.command("REM", "AL gaston@tandril.test");
    QCOMPARE(alice.waitFor("500 ")->line, "500 " + QByteArray::number(rem));
    const int rea = alice.command("REA", "alice@tandril.test Alice%20Z.");
    QCOMPARE(alice.waitFor("500 ")->line, "500 " + QByteArray::number(rea));
    // A failed SEED must leave no partial accounts; s0 not existing shows this.
    QCOMPARE(service.adminReply("SEED s 3 1"), QByteArray("ERR cannot store the accounts"));
    QCOMPARE(service.adminReply("STATUS s0@bench.test"), QByteArray("ERR no such account"));
    // Reads still work, and show the state that is stored.
    alice.command("SYN", "0");
    QVERIFY(alice.waitFor("SYN "));
    const auto gaston = alice.waitFor("LST gaston@tandril.test ");
    QVERIFY(gaston);
    // 10 is RL plus AL. The FL add answered with 500 must not appear in it.
    QVERIFY2(gaston->line.endsWith(" 10"), gaston->line.constData()); // RL and AL, not FL

    // Space is back: changes are stored again, and survive a restart.
    QVERIFY(execOn(file, {QStringLiteral("DROP TRIGGER refuse_entries"),
                          QStringLiteral("DROP TRIGGER refuse_accounts")}));
    const int again = alice.command("ADD", "FL gaston@tandril.test Gaston 0");
    QVERIFY(alice.waitFor("ADD " + QByteArray::number(again) + " FL "));
    // With the triggers dropped, the same SEED now succeeds; s2 is checked after the restart
    // below.
    QVERIFY(service.admin("SEED s 3 1"));
    alice.close();
    QVERIFY(service.restart());
    StandInClient again2;
    QVERIFY(signIn(service, again2, "alice@tandril.test", "alice123"));
    again2.command("SYN", "0");
    // 11 is the earlier 10 plus the FL bit, and it is read from a restarted service, so it comes
    // from the file.
    QCOMPARE(again2.waitFor("LST gaston@tandril.test ")->line,
             QByteArray("LST gaston@tandril.test Gaston 11 0"));
    QVERIFY(service.adminReply("STATUS s2@bench.test").startsWith("OK"));
}

// No widgets are used, so a GUI-less application object suffices.
QTEST_GUILESS_MAIN(TestStandInStore)
#include "tst_StandInStore.moc"
