// SPDX-License-Identifier: GPL-2.0-or-later
// Store: in-memory accounts and lists with write-through to SQLite.
#include "Store.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <atomic>

namespace {

QByteArray bytes(const std::string& text)
{
    return QByteArray(text.data(), qsizetype(text.size()));
}

std::string text(const QVariant& value)
{
    const QByteArray b = value.toByteArray();
    return std::string(b.constData(), std::size_t(b.size()));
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
    static std::atomic<int> counter{0};
    m_connection = QStringLiteral("tandril-store-%1").arg(++counter);
}

Store::~Store()
{
    if (m_db.isValid()) {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connection);
    }
}

bool Store::open(const QString& file, QString* error)
{
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    m_db.setDatabaseName(file);
    if (!m_db.open()) {
        if (error)
            *error = m_db.lastError().text();
        return false;
    }
    exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    QSqlQuery probe(m_db);
    const bool fresh =
        !probe.exec(QStringLiteral("SELECT 1 FROM sqlite_master WHERE name='accounts'")) ||
        !probe.next();
    m_fresh = fresh;
    return createSchema(error) && load(error);
}

bool Store::createSchema(QString* error)
{
    QSqlQuery q(m_db);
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
                *error = q.lastError().text();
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
            *error = q.lastError().text();
        return false;
    }
    while (q.next()) {
        Account account;
        account.email = text(q.value(0));
        account.password = text(q.value(1));
        account.name = text(q.value(2));
        account.version = q.value(3).toInt();
        account.privacy = q.value(4).toString() == QLatin1String("B") ? 'B' : 'A';
        account.prompt = q.value(5).toString() == QLatin1String("N") ? 'N' : 'A';
        account.unread = q.value(6).toInt();
        m_accounts[account.email] = std::move(account);
    }
    if (!q.exec(QStringLiteral("SELECT owner, contact, name, bits FROM entries"))) {
        if (error)
            *error = q.lastError().text();
        return false;
    }
    while (q.next()) {
        auto owner = m_accounts.find(text(q.value(0)));
        if (owner == m_accounts.end())
            continue;
        owner->second.lists[text(q.value(1))] = ListEntry{text(q.value(2)), q.value(3).toInt()};
    }
    return true;
}

void Store::exec(const QString& sql)
{
    QSqlQuery q(m_db);
    q.exec(sql);
}

void Store::begin()
{
    m_db.transaction();
}

void Store::commit()
{
    m_db.commit();
}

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
    q.exec();
}

void Store::saveEntry(const std::string& owner, const std::string& contact, const ListEntry* entry)
{
    QSqlQuery q(m_db);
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
    q.exec();
}

Account* Store::find(std::string_view email)
{
    auto it = m_accounts.find(lowerCase(email));
    return it == m_accounts.end() ? nullptr : &it->second;
}

bool Store::createAccount(std::string_view email, std::string_view password, std::string_view name,
                          int unread)
{
    const std::string key = lowerCase(email);
    if (m_accounts.count(key))
        return false;
    Account account;
    account.email = key;
    account.password = std::string(password);
    account.name = std::string(name);
    account.unread = unread;
    saveAccount(account);
    m_accounts.emplace(key, std::move(account));
    return true;
}

void Store::setEntry(std::string_view owner, std::string_view contact, std::string_view name,
                     int bits)
{
    Account* account = find(owner);
    if (!account)
        return;
    const std::string key = lowerCase(contact);
    if (bits == 0) {
        account->lists.erase(key);
        saveEntry(account->email, key, nullptr);
        return;
    }
    ListEntry& entry = account->lists[key];
    entry.name = std::string(name);
    entry.bits = bits;
    saveEntry(account->email, key, &entry);
}

ListChange Store::add(Account& owner, int list, Account& contact, std::string_view name)
{
    ListChange change;
    auto it = owner.lists.find(contact.email);
    const int bits = it == owner.lists.end() ? 0 : it->second.bits;
    if (bits & list) {
        change.error = AlreadyOnList;
        return change;
    }
    if ((list == AL && (bits & BL)) || (list == BL && (bits & AL))) {
        change.error = OppositeList;
        return change;
    }
    ListEntry& entry = owner.lists[contact.email];
    entry.bits = bits | list;
    if (list == FL || entry.name.empty())
        entry.name = std::string(name);
    saveEntry(owner.email, contact.email, &entry);
    change.ownerVersion = ++owner.version;
    saveAccount(owner);
    if (list == FL) {
        ListEntry& reverse = contact.lists[owner.email];
        if (!(reverse.bits & RL)) {
            reverse.bits |= RL;
            reverse.name = owner.name;
            saveEntry(contact.email, owner.email, &reverse);
            change.reverseChanged = true;
            change.contactVersion = &contact == &owner ? ++owner.version : ++contact.version;
            saveAccount(contact);
        }
    }
    return change;
}

ListChange Store::remove(Account& owner, int list, std::string_view contactEmail)
{
    ListChange change;
    const std::string key = lowerCase(contactEmail);
    auto it = owner.lists.find(key);
    if (it == owner.lists.end() || !(it->second.bits & list)) {
        change.error = NotOnList;
        return change;
    }
    it->second.bits &= ~list;
    if (it->second.bits == 0) {
        owner.lists.erase(it);
        saveEntry(owner.email, key, nullptr);
    } else {
        saveEntry(owner.email, key, &it->second);
    }
    change.ownerVersion = ++owner.version;
    saveAccount(owner);
    if (list == FL) {
        if (Account* contact = find(key)) {
            auto back = contact->lists.find(owner.email);
            if (back != contact->lists.end() && (back->second.bits & RL)) {
                back->second.bits &= ~RL;
                if (back->second.bits == 0) {
                    contact->lists.erase(back);
                    saveEntry(contact->email, owner.email, nullptr);
                } else {
                    saveEntry(contact->email, owner.email, &back->second);
                }
                change.reverseChanged = true;
                change.contactVersion = ++contact->version;
                saveAccount(*contact);
            }
        }
    }
    return change;
}

int Store::rename(Account& owner, std::string_view email, std::string_view name)
{
    const std::string key = lowerCase(email);
    if (key == owner.email) {
        owner.name = std::string(name);
        // Everyone who lists the owner sees the new name in their next list download.
        for (const auto& [contact, entry] : owner.lists) {
            Account* other = find(contact);
            if (!other || other == &owner)
                continue;
            auto back = other->lists.find(owner.email);
            if (back != other->lists.end()) {
                back->second.name = owner.name;
                saveEntry(other->email, owner.email, &back->second);
            }
        }
    } else {
        auto it = owner.lists.find(key);
        if (it == owner.lists.end() || !(it->second.bits & FL))
            return NotOnList;
        it->second.name = std::string(name);
        saveEntry(owner.email, key, &it->second);
    }
    ++owner.version;
    saveAccount(owner);
    return 0;
}

int Store::setPrivacy(Account& owner, char mode)
{
    if (owner.privacy == mode)
        return AlreadyInMode;
    owner.privacy = mode;
    ++owner.version;
    saveAccount(owner);
    return 0;
}

int Store::setPrompt(Account& owner, char mode)
{
    if (owner.prompt == mode)
        return AlreadyInMode;
    owner.prompt = mode;
    ++owner.version;
    saveAccount(owner);
    return 0;
}

void Store::setUnread(Account& owner, int unread)
{
    owner.unread = unread;
    saveAccount(owner);
}
