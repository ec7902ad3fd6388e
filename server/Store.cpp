// SPDX-License-Identifier: GPL-2.0-or-later
// Store: in-memory accounts and lists with write-through to SQLite.
#include "Store.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>

namespace {

// Copies the string's bytes as they are, with no change of encoding, so passwords and names go
// into BLOB columns unchanged and text() reads them back the same.
QByteArray bytes(const std::string& text)
{
    return QByteArray(text.data(), qsizetype(text.size()));
}

std::string text(const QVariant& value)
{
    const QByteArray b = value.toByteArray();
    return std::string(b.constData(), std::size_t(b.size()));
}

// SQLite's own words ("database or disk is full"), without Qt's note on which call failed.
QString reason(const QSqlError& error)
{
    // SQLite's own message when there is one, otherwise Qt's text.
    return error.databaseText().isEmpty() ? error.text() : error.databaseText();
}

} // namespace

std::string lowerCase(std::string_view text)
{
    std::string result(text);
    for (char& c : result)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return result;
}

// The match is exact and case-sensitive; "fl" or any unknown name gives 0, which is no list bit.
int listBitFromName(std::string_view name)
{
    if (name == "FL")
        return FL;
    if (name == "AL")
        return AL;
    if (name == "BL")
        return BL;
    if (name == "RL")
        return RL;
    return 0;
}

// Any other value, including 0 or several bits together, is named "RL".
const char* listName(int bit)
{
    switch (bit) {
    case FL:
        return "FL";
    case AL:
        return "AL";
    case BL:
        return "BL";
    default:
        return "RL";
    }
}

Store::Store()
{
    // Each Store gets its own Qt connection name ("tandril-store-1", "tandril-store-2", ...), so
    // two stores in one process never replace each other's connection.
    static std::atomic<int> counter{0};
    m_connection = QStringLiteral("tandril-store-%1").arg(++counter);
}

Store::~Store()
{
    // m_db is reset before removeDatabase, because Qt keeps a connection in use while a
    // QSqlDatabase still refers to it.
    if (m_db.isValid()) {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connection);
    }
}

// One change: a transaction of its own, or part of the begin()/commit() batch around it.
class Store::Change
{
public:
    // Joins any transaction already open (a batch) or starts one. If commit() is never called, as
    // on an early return, the destructor closes the transaction the same way.
    explicit Change(Store& store) : m_store(store) { m_store.openTransaction(); }
    ~Change()
    {
        if (!m_closed)
            m_store.closeTransaction();
    }
    Change(const Change&) = delete;
    Change& operator=(const Change&) = delete;

    // True once stored (or, inside a batch, while the batch has had no failure).
    bool commit()
    {
        // The change is marked closed first, so the destructor does not close it a second time and
        // take m_depth below the real nesting.
        m_closed = true;
        return m_store.closeTransaction();
    }

private:
    Store& m_store;
    bool m_closed = false;
};

bool Store::open(const QString& file, QString* error)
{
    m_file = file;
    auto fail = [&](const QString& reason) {
        if (error)
            *error = QStringLiteral("database %1: %2").arg(file, reason);
        return false;
    };
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    m_db.setDatabaseName(file);
    if (!m_db.open())
        return fail(reason(m_db.lastError()));
    // The first read: a file that is not a database (or is damaged in its header) fails here.
    QSqlQuery probe(m_db);
    if (!probe.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")) || !probe.next())
        return fail(reason(probe.lastError()));
    // The database counts as fresh when the accounts table is missing, or when the query for it
    // fails.
    m_fresh = !probe.exec(QStringLiteral("SELECT 1 FROM sqlite_master WHERE name='accounts'")) ||
              !probe.next();
    // Releases the probe's statement so that no read is still open when the write test starts its
    // transaction.
    probe.finish();
    // SQLite opens a file it may not write read-only without a word, and every write would
    // then fail: find out now rather than at the first change.
    QString reason;
    if (!checkWritable(&reason))
        return fail(QStringLiteral("cannot be written (%1)").arg(reason));
    // An in-memory database cannot keep a write-ahead log, so it keeps its default journal.
    if (file != QLatin1String(":memory:")) {
        QSqlQuery mode(m_db);
        if (!mode.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !mode.next() ||
            mode.value(0).toString() != QLatin1String("wal"))
            return fail(
                QStringLiteral("cannot keep its write-ahead log (%1-wal) beside it").arg(file));
    }
    // A change is answered only once its transaction has committed. With the write-ahead log,
    // NORMAL would make a commit reach the operating system only, so it survives the service
    // being killed but not a power cut or a system crash; FULL syncs the log at each commit, so
    // what was acknowledged survives those too. Changes come at the pace of people (one sync
    // each, a few milliseconds on a disk), and a batch is one commit, so FULL costs nothing
    // that shows.
    if (!exec(QStringLiteral("PRAGMA synchronous=FULL"), &reason))
        return fail(reason);
    // The tables are made first, so a fresh file loads as empty; load() then fills m_accounts from
    // the rows.
    if (!createSchema(&reason) || !load(&reason))
        return fail(reason);
    return true;
}

// error must not be null. The test table is made and written inside a transaction that is always
// rolled back, so the file is left as it was found.
bool Store::checkWritable(QString* error)
{
    if (!m_db.transaction()) {
        *error = reason(m_db.lastError());
        return false;
    }
    QSqlQuery q(m_db);
    const bool ok = q.exec(QStringLiteral("CREATE TABLE tandril_write_check (x INTEGER)")) &&
                    q.exec(QStringLiteral("INSERT INTO tandril_write_check VALUES (1)"));
    if (!ok)
        *error = reason(q.lastError());
    q.finish();
    m_db.rollback();
    return ok;
}

bool Store::createSchema(QString* error)
{
    QSqlQuery q(m_db);
    // IF NOT EXISTS keeps an existing file's data. Passwords and names are BLOBs because bytes()
    // binds them as raw bytes.
    const char* statements[] = {
        "CREATE TABLE IF NOT EXISTS accounts (email TEXT PRIMARY KEY, password BLOB NOT NULL, "
        "name BLOB NOT NULL, version INTEGER NOT NULL, privacy TEXT NOT NULL, "
        "prompt TEXT NOT NULL, unread INTEGER NOT NULL)",
        "CREATE TABLE IF NOT EXISTS entries (owner TEXT NOT NULL, contact TEXT NOT NULL, "
        "name BLOB NOT NULL, bits INTEGER NOT NULL, PRIMARY KEY (owner, contact))",
    };
    for (const char* statement : statements) {
        if (!q.exec(QString::fromLatin1(statement))) {
            if (error)
                *error = reason(q.lastError());
            return false;
        }
    }
    return true;
}

bool Store::load(QString* error)
{
    QSqlQuery q(m_db);
    if (!q.exec(QStringLiteral(
            "SELECT email, password, name, version, privacy, prompt, unread FROM accounts"))) {
        if (error)
            *error = reason(q.lastError());
        return false;
    }
    while (q.next()) {
        Account account;
        account.email = text(q.value(0));
        account.password = text(q.value(1));
        account.name = text(q.value(2));
        account.version = q.value(3).toInt();
        // Any stored value other than "B" reads as 'A', and for prompt any value other than "N"
        // reads as 'A'.
        account.privacy = q.value(4).toString() == QLatin1String("B") ? 'B' : 'A';
        account.prompt = q.value(5).toString() == QLatin1String("N") ? 'N' : 'A';
        account.unread = q.value(6).toInt();
        m_accounts[account.email] = std::move(account);
    }
    // next() also returns false on an error, so the end of the loop alone does not prove that
    // every row was read.
    if (q.lastError().isValid()) {
        if (error)
            *error = reason(q.lastError());
        return false;
    }
    if (!q.exec(QStringLiteral("SELECT owner, contact, name, bits FROM entries"))) {
        if (error)
            *error = reason(q.lastError());
        return false;
    }
    while (q.next()) {
        // Entries whose owner has no account row are skipped.
        auto owner = m_accounts.find(text(q.value(0)));
        if (owner == m_accounts.end())
            continue;
        owner->second.lists[text(q.value(1))] = ListEntry{text(q.value(2)), q.value(3).toInt()};
    }
    if (q.lastError().isValid()) {
        if (error)
            *error = reason(q.lastError());
        return false;
    }
    return true;
}

bool Store::exec(const QString& sql, QString* error)
{
    QSqlQuery q(m_db);
    if (q.exec(sql))
        return true;
    if (error)
        *error = reason(q.lastError());
    return false;
}

void Store::run(QSqlQuery& query)
{
    // After the first failed write in a transaction, later writes are not run, and m_writeError
    // keeps the first reason.
    if (m_writeFailed || query.exec())
        return;
    m_writeFailed = true;
    m_writeError = reason(query.lastError());
}

void Store::openTransaction()
{
    // Only the outermost open resets the state and starts the SQL transaction. If the transaction
    // cannot begin, the change is marked failed, so it is refused when it closes.
    if (m_depth++ > 0)
        return;
    m_writeFailed = false;
    m_writeError.clear();
    m_undo.clear();
    if (!m_db.transaction()) {
        m_writeFailed = true;
        m_writeError = reason(m_db.lastError());
    }
}

bool Store::closeTransaction()
{
    // An inner close commits nothing and reports whether the transaction has failed so far.
    if (--m_depth > 0)
        return !m_writeFailed;
    // A commit that fails counts as a failed write, so memory is restored just as when a statement
    // fails.
    if (!m_writeFailed && !m_db.commit()) {
        m_writeFailed = true;
        m_writeError = reason(m_db.lastError());
    }
    const bool ok = !m_writeFailed;
    if (!ok) {
        // The file is rolled back; memory is then brought back to match it.
        m_db.rollback();
        if (m_batch) {
            // A batch keeps no undo record (a benchmark's seeding makes some 100,000 changes):
            // the accounts are read back as the file has them.
            m_accounts.clear();
            QString error;
            if (!load(&error))
                std::fprintf(stderr, "tandril-server: cannot read %s again (%s)\n",
                             qPrintable(m_file), qPrintable(error));
        } else {
            // Newest first, so that an account made in this transaction goes after its entries.
            for (auto it = m_undo.rbegin(); it != m_undo.rend(); ++it)
                (*it)();
        }
    }
    // The per-transaction state is cleared after success and after failure alike, so the next
    // transaction starts clean.
    m_undo.clear();
    m_batch = false;
    m_writeFailed = false;
    reportWrite(ok, m_writeError);
    return ok;
}

// m_failing marks an episode of failed writes. Its start is logged only if nothing was logged
// before or a minute has passed; its end is logged only if its start was. Example: fail at 0 s is
// logged, success at 10 s logs "written again", fail at 30 s and success at 40 s are both silent.
void Store::reportWrite(bool ok, const QString& error)
{
    // Once per episode, and at most one episode a minute: a client retrying against a full
    // disk, where some small changes still fit, must not flood the log.
    constexpr auto Quiet = std::chrono::minutes(1);
    const auto now = std::chrono::steady_clock::now();
    if (!ok && !m_failing) {
        // A default time_point means no failure has been logged yet.
        m_failureLogged = m_lastFailureLog == std::chrono::steady_clock::time_point() ||
                          now - m_lastFailureLog >= Quiet;
        if (m_failureLogged) {
            m_lastFailureLog = now;
            std::fprintf(stderr,
                         "tandril-server: cannot store changes in %s (%s): they are refused "
                         "until it can be written\n",
                         qPrintable(m_file), qPrintable(error));
        }
    } else if (ok && m_failing && m_failureLogged) {
        std::fprintf(stderr, "tandril-server: %s can be written again\n", qPrintable(m_file));
    }
    std::fflush(stderr);
    m_failing = !ok;
}

// Records every field except email and lists; list entries are recorded by keepEntry. The closure
// holds a pointer to the account, so it must stay in m_accounts until the transaction closes.
void Store::keepAccount(Account& account)
{
    if (m_batch)
        return;
    Account fields;
    fields.password = account.password;
    fields.name = account.name;
    fields.version = account.version;
    fields.privacy = account.privacy;
    fields.prompt = account.prompt;
    fields.unread = account.unread;
    m_undo.push_back([target = &account, fields = std::move(fields)] {
        target->password = fields.password;
        target->name = fields.name;
        target->version = fields.version;
        target->privacy = fields.privacy;
        target->prompt = fields.prompt;
        target->unread = fields.unread;
    });
}

// Records whether the entry existed and its value, so the closure either puts that value back or
// erases an entry the change created.
void Store::keepEntry(Account& owner, const std::string& contact)
{
    if (m_batch)
        return;
    auto it = owner.lists.find(contact);
    std::optional<ListEntry> before;
    if (it != owner.lists.end())
        before = it->second;
    m_undo.push_back([target = &owner, contact, before = std::move(before)] {
        if (before)
            target->lists[contact] = *before;
        else
            target->lists.erase(contact);
    });
}

void Store::keepNewAccount(const std::string& email)
{
    if (m_batch)
        return;
    // The closure removes an account that the failed transaction created.
    m_undo.push_back([this, email] { m_accounts.erase(email); });
}

void Store::begin()
{
    // Only an outermost begin starts a batch; a begin inside an open transaction joins it and
    // keeps the undo record.
    if (m_depth == 0)
        m_batch = true;
    openTransaction();
}

bool Store::commit()
{
    return closeTransaction();
}

// INSERT OR REPLACE rewrites the whole row. privacy and prompt are stored as one-letter text,
// which load() reads back.
void Store::saveAccount(const Account& a)
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO accounts (email, password, name, version, "
                             "privacy, prompt, unread) VALUES (?, ?, ?, ?, ?, ?, ?)"));
    q.addBindValue(QString::fromLatin1(bytes(a.email)));
    q.addBindValue(bytes(a.password));
    q.addBindValue(bytes(a.name));
    q.addBindValue(a.version);
    q.addBindValue(QString(QChar::fromLatin1(a.privacy)));
    q.addBindValue(QString(QChar::fromLatin1(a.prompt)));
    q.addBindValue(a.unread);
    run(q);
}

void Store::saveEntry(const std::string& owner, const std::string& contact, const ListEntry* entry)
{
    QSqlQuery q(m_db);
    // A null entry deletes the row, matching an entry erased from memory.
    if (!entry) {
        q.prepare(QStringLiteral("DELETE FROM entries WHERE owner = ? AND contact = ?"));
        q.addBindValue(QString::fromLatin1(bytes(owner)));
        q.addBindValue(QString::fromLatin1(bytes(contact)));
    } else {
        q.prepare(QStringLiteral(
            "INSERT OR REPLACE INTO entries (owner, contact, name, bits) VALUES (?, ?, ?, ?)"));
        q.addBindValue(QString::fromLatin1(bytes(owner)));
        q.addBindValue(QString::fromLatin1(bytes(contact)));
        q.addBindValue(bytes(entry->name));
        q.addBindValue(entry->bits);
    }
    run(q);
}

Account* Store::find(std::string_view email)
{
    // Lookups are lowered, so callers may pass an email in any case.
    auto it = m_accounts.find(lowerCase(email));
    return it == m_accounts.end() ? nullptr : &it->second;
}

bool Store::createAccount(std::string_view email, std::string_view password, std::string_view name,
                          int unread)
{
    const std::string key = lowerCase(email);
    // A duplicate address returns false and neither memory nor the file is touched.
    if (m_accounts.count(key))
        return false;
    Account account;
    account.email = key;
    account.password = std::string(password);
    account.name = std::string(name);
    account.unread = unread;
    Change change(*this);
    // The row is written before the account enters the map. On failure, keepNewAccount's closure
    // takes the account back out.
    saveAccount(account);
    m_accounts.emplace(key, std::move(account));
    keepNewAccount(key);
    return change.commit();
}

bool Store::setEntry(std::string_view owner, std::string_view contact, std::string_view name,
                     int bits)
{
    Account* account = find(owner);
    if (!account)
        return false;
    const std::string key = lowerCase(contact);
    Change change(*this);
    keepEntry(*account, key);
    // Zero bits erases the entry. Unlike add() and remove(), this neither touches the contact's
    // reverse list nor changes any version.
    if (bits == 0) {
        account->lists.erase(key);
        saveEntry(account->email, key, nullptr);
    } else {
        ListEntry& entry = account->lists[key];
        entry.name = std::string(name);
        entry.bits = bits;
        saveEntry(account->email, key, &entry);
    }
    return change.commit();
}

ListChange Store::add(Account& owner, int list, Account& contact, std::string_view name)
{
    ListChange result;
    auto it = owner.lists.find(contact.email);
    const int bits = it == owner.lists.end() ? 0 : it->second.bits;
    // Adding to a list the contact is already on fails. AL and BL exclude each other: adding to
    // one while on the other gives OppositeList.
    if (bits & list) {
        result.error = AlreadyOnList;
        return result;
    }
    if ((list == AL && (bits & BL)) || (list == BL && (bits & AL))) {
        result.error = OppositeList;
        return result;
    }
    Change change(*this);
    keepEntry(owner, contact.email);
    keepAccount(owner);
    ListEntry& entry = owner.lists[contact.email];
    entry.bits = bits | list;
    // FL always sets the name. Other lists set it only on a new or unnamed entry, so adding Bob,
    // listed on FL as "Bob", to AL as "b" keeps "Bob".
    if (list == FL || entry.name.empty())
        entry.name = std::string(name);
    saveEntry(owner.email, contact.email, &entry);
    result.ownerVersion = ++owner.version;
    saveAccount(owner);
    // Adding to FL also puts the owner on the contact's RL, under the owner's own name, and moves
    // the contact's version.
    if (list == FL) {
        keepEntry(contact, owner.email);
        keepAccount(contact);
        ListEntry& reverse = contact.lists[owner.email];
        if (!(reverse.bits & RL)) {
            reverse.bits |= RL;
            reverse.name = owner.name;
            saveEntry(contact.email, owner.email, &reverse);
            result.reverseChanged = true;
            // When owners add themselves, both counters are the owner's: version 5 gives
            // ownerVersion 6 and contactVersion 7.
            result.contactVersion = &contact == &owner ? ++owner.version : ++contact.version;
            saveAccount(contact);
        }
    }
    // On failure the undo record has already restored memory, and the versions computed above are
    // dropped.
    if (!change.commit())
        return ListChange{StoreFailed};
    return result;
}

ListChange Store::remove(Account& owner, int list, std::string_view contactEmail)
{
    ListChange result;
    const std::string key = lowerCase(contactEmail);
    auto it = owner.lists.find(key);
    // The contact is found by address, not by account, so an entry whose contact has no account
    // can still be removed.
    if (it == owner.lists.end() || !(it->second.bits & list)) {
        result.error = NotOnList;
        return result;
    }
    Change change(*this);
    keepEntry(owner, key);
    keepAccount(owner);
    it->second.bits &= ~list;
    // An entry left with no bits is erased from memory and its row deleted.
    if (it->second.bits == 0) {
        owner.lists.erase(it);
        saveEntry(owner.email, key, nullptr);
    } else {
        saveEntry(owner.email, key, &it->second);
    }
    result.ownerVersion = ++owner.version;
    saveAccount(owner);
    // Removing from FL also takes the owner off the contact's RL, when there is such an account
    // and entry.
    if (list == FL) {
        if (Account* contact = find(key)) {
            auto back = contact->lists.find(owner.email);
            if (back != contact->lists.end() && (back->second.bits & RL)) {
                keepEntry(*contact, owner.email);
                keepAccount(*contact);
                back->second.bits &= ~RL;
                if (back->second.bits == 0) {
                    contact->lists.erase(back);
                    saveEntry(contact->email, owner.email, nullptr);
                } else {
                    saveEntry(contact->email, owner.email, &back->second);
                }
                result.reverseChanged = true;
                result.contactVersion = ++contact->version;
                saveAccount(*contact);
            }
        }
    }
    if (!change.commit())
        return ListChange{StoreFailed};
    return result;
}

int Store::rename(Account& owner, std::string_view email, std::string_view name)
{
    const std::string key = lowerCase(email);
    auto it = owner.lists.end();
    // Renaming another address needs it on the owner's FL; renaming the owner's own address
    // changes the display name.
    if (key != owner.email) {
        it = owner.lists.find(key);
        if (it == owner.lists.end() || !(it->second.bits & FL))
            return NotOnList;
    }
    Change change(*this);
    keepAccount(owner);
    if (key == owner.email) {
        owner.name = std::string(name);
        // Everyone who lists the owner sees the new name in their next list download; their
        // list version moves with it, so a client that syncs by version fetches it.
        for (const auto& [contact, entry] : owner.lists) {
            Account* other = find(contact);
            if (!other || other == &owner)
                continue;
            auto back = other->lists.find(owner.email);
            if (back != other->lists.end()) {
                keepEntry(*other, owner.email);
                keepAccount(*other);
                back->second.name = owner.name;
                saveEntry(other->email, owner.email, &back->second);
                ++other->version;
                saveAccount(*other);
            }
        }
    } else {
        keepEntry(owner, key);
        it->second.name = std::string(name);
        saveEntry(owner.email, key, &it->second);
    }
    ++owner.version;
    saveAccount(owner);
    return change.commit() ? 0 : StoreFailed;
}

int Store::setPrivacy(Account& owner, char mode)
{
    // Setting the mode already in force writes nothing and keeps the version.
    if (owner.privacy == mode)
        return AlreadyInMode;
    Change change(*this);
    keepAccount(owner);
    owner.privacy = mode;
    ++owner.version;
    saveAccount(owner);
    return change.commit() ? 0 : StoreFailed;
}

int Store::setPrompt(Account& owner, char mode)
{
    if (owner.prompt == mode)
        return AlreadyInMode;
    Change change(*this);
    keepAccount(owner);
    owner.prompt = mode;
    ++owner.version;
    saveAccount(owner);
    return change.commit() ? 0 : StoreFailed;
}

// There is no same-value check here, and the version is not moved; the new value is always
// written.
bool Store::setUnread(Account& owner, int unread)
{
    Change change(*this);
    keepAccount(owner);
    owner.unread = unread;
    saveAccount(owner);
    return change.commit();
}
