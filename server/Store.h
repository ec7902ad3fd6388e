// SPDX-License-Identifier: GPL-2.0-or-later
// Store: the stand-in service's accounts and contact lists, kept in memory and written through to
// an SQLite file (Qt SQL), so that what users change survives a restart. Each change is one
// transaction; one that cannot be stored is refused and leaves memory as the file is.
#pragma once

#include "ProtocolConstants.h"
#include "ServerErrors.h"

#include <QSqlDatabase>
#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// List bits as the protocol numbers them.
using protocol::AL;
using protocol::BL;
using protocol::FL;
using protocol::RL;

// "FL", "AL", "BL", "RL" to the bit; 0 for anything else.
int listBitFromName(std::string_view name);
const char* listName(int bit);

struct ListEntry
{
    std::string name; // URL-encoded UTF-8, as the owner stored it
    int bits = 0;
};

struct Account
{
    std::string email;    // lower case; the key
    std::string password; // bytes, compared exactly
    std::string name;     // URL-encoded UTF-8 display name
    int version = 1;      // list version, bumped on every change
    char privacy = 'A';   // BLP: 'A' = allow all but the block list, 'B' = block all but AL
    char prompt = 'A';    // GTC: 'A' = ask on reverse-list additions, 'N' = don't
    int unread = 0;       // unread mails in the (pretend) inbox
    std::map<std::string, ListEntry> lists; // by contact e-mail (lower case)
};

// The outcome of a list change: 0 or a protocol error code, and the versions to announce.
struct ListChange
{
    int error = 0;
    int ownerVersion = 0;
    bool reverseChanged = false; // the contact's reverse list changed too
    int contactVersion = 0;
};

// A change that could not be stored: the internal error a real server answers then.
constexpr int StoreFailed = InternalError;

class Store
{
public:
    Store();
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // Opens (and creates when new) the database file and loads it. False with a reason naming the
    // file when it cannot be read, is not a database of ours, or cannot be written.
    bool open(const QString& file, QString* error);
    const QString& file() const { return m_file; }
    // The file had no tables before open(): the caller seeds it.
    bool isFresh() const { return m_fresh; }

    Account* find(std::string_view email);
    const std::unordered_map<std::string, Account>& accounts() const { return m_accounts; }

    // Creates an account (lower-cased e-mail); false when it exists or cannot be stored.
    bool createAccount(std::string_view email, std::string_view password, std::string_view name,
                       int unread = 0);
    // Sets entry bits directly (no reverse side), for seeding. Versions are not bumped.
    bool setEntry(std::string_view owner, std::string_view contact, std::string_view name,
                  int bits);

    // The changes below are stored before they return; a change that could not be stored
    // returns StoreFailed and leaves every account as it was.

    // ADD: owner puts contact on list (FL, AL or BL). Keeps the contact's RL in step for FL.
    ListChange add(Account& owner, int list, Account& contact, std::string_view name);
    // REM: owner takes contact off list (FL, AL or BL).
    ListChange remove(Account& owner, int list, std::string_view contact);
    // REA on oneself, or on a contact of the forward list (stored name only). Renaming oneself
    // renames the entry in every list that holds the owner and bumps those lists' versions.
    int rename(Account& owner, std::string_view email, std::string_view name);
    int setPrivacy(Account& owner, char mode);
    int setPrompt(Account& owner, char mode);
    bool setUnread(Account& owner, int unread);

    // Wraps many changes in one transaction (seeding, benchmark set-up): they are stored all
    // together or not at all. commit() is false when they were not, and then the accounts are
    // read back from the file: no Account pointer taken before survives that.
    void begin();
    bool commit();

    // The last write failed; cleared by the next write that succeeds.
    bool failing() const { return m_failing; }

private:
    class Change;
    bool createSchema(QString* error);
    bool checkWritable(QString* error);
    bool load(QString* error);
    // A write that fails marks the transaction failed (m_writeFailed), which closeTransaction
    // reads; after one, the rest of the transaction writes nothing.
    void saveAccount(const Account& account);
    void saveEntry(const std::string& owner, const std::string& contact, const ListEntry* entry);
    bool exec(const QString& sql, QString* error = nullptr);
    void run(QSqlQuery& query);
    // In-memory state a transaction changes, put back if it does not commit.
    void keepAccount(Account& account);
    void keepEntry(Account& owner, const std::string& contact);
    void keepNewAccount(const std::string& email);
    void openTransaction();
    bool closeTransaction();
    void reportWrite(bool ok, const QString& error);

    QString m_connection;
    QString m_file;
    bool m_fresh = false;
    QSqlDatabase m_db;
    std::unordered_map<std::string, Account> m_accounts;
    int m_depth = 0;            // begin()/change nesting; the transaction is open while > 0
    bool m_batch = false;       // the open transaction was begun by begin()
    bool m_writeFailed = false; // a statement of the open transaction failed
    QString m_writeError;
    bool m_failing = false;       // the last transaction failed
    bool m_failureLogged = false; // ... and that episode was logged
    std::chrono::steady_clock::time_point m_lastFailureLog;
    std::vector<std::function<void()>> m_undo; // newest last
};

std::string lowerCase(std::string_view text);
