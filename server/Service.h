// SPDX-License-Identifier: GPL-2.0-or-later
// Service: owns the stand-in service's store, Passport registry, servers and built-in contacts, and
// wires each server to the narrow views it has of the others.
#pragma once

#include "Store.h"

#include <QObject>
#include <QString>

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

class DispatchServer;
class NotificationServer;
class SwitchboardServer;
class PassportServer;
class AdminChannel;
class Bots;

struct ServiceOptions
{
    quint16 dispatchPort = 1863;
    quint16 notificationPort = 1864;
    quint16 switchboardPort = 1865;
    quint16 httpsPort = 4443;
    quint16 adminPort = 1866;
    QString database;
    QString certFile;
    QString keyFile;
    int challengeInterval = 240; // seconds between challenges after the first
    int firstChallenge = -1;     // seconds from the first CHG to the first challenge; -1: auto
    int mailInterval = 150;      // seconds between the mail source's notices
    int loginTimeout = 60;       // seconds an unauthenticated connection may stay
    int maxConnections = 4096;   // per server
    bool log = false;
    bool bots = true;
    bool seed = true; // seed a new database with the demo data
};

// Passport challenges handed out by the notification server and tickets by the login server.
// Both expire; the tables are capped so a flood of sign-ins cannot grow them without bound.
class PassportRegistry
{
public:
    static constexpr std::size_t MaxEntries = 100000;
    static constexpr long long LifetimeSeconds = 600;

    // A new challenge for account (lower case), remembered until it expires.
    std::string issueChallenge(const std::string& account);
    // Whether every key=value pair of a live challenge issued to account is among fields (the
    // Authorization header's pairs, in any order).
    bool challengeAnswered(const std::string& account,
                           const std::map<std::string, std::string, std::less<>>& fields);
    // A new ticket "t=...&p=..." for account.
    std::string issueTicket(const std::string& account);
    // The account a ticket was issued to, while it is valid.
    std::optional<std::string> ticketAccount(std::string_view ticket);

private:
    void prune();

    struct Issued
    {
        std::string text;
        long long expires;
    };
    std::unordered_map<std::string, std::deque<Issued>> m_challenges; // by account
    std::unordered_map<std::string, Issued> m_tickets;                // ticket -> account
    std::string m_secret;
    long long m_lastPrune = 0;
};

class Service : public QObject
{
    Q_OBJECT
public:
    explicit Service(ServiceOptions options, QObject* parent = nullptr);
    ~Service() override;

    // Opens the store (seeding a new one) and starts every listener.
    bool start(QString* error);
    // "tandril-server ready dispatch=... admin=..."
    QString readyLine() const;
    // Human-readable list of the demo accounts and passwords.
    QString demoAccountsText() const;

    const ServiceOptions& options() const { return m_options; }
    Store& store() { return m_store; }
    PassportRegistry& passport() { return m_passport; }

    quint16 dispatchPort() const;
    quint16 notificationPort() const;
    quint16 switchboardPort() const;
    quint16 httpsPort() const;
    quint16 adminPort() const;

    // New connections on the dispatch, notification and switchboard servers go silent (or, with
    // false, behave again; connections already silent stay so).
    void setNewConnectionsSilent(bool on);
    // Sends "OUT SSD" to everyone signed in (orderly shutdown).
    void shutdown();

private:
    ServiceOptions m_options;
    Store m_store;
    PassportRegistry m_passport;
    std::unique_ptr<NotificationServer> m_notification;
    std::unique_ptr<SwitchboardServer> m_switchboard;
    std::unique_ptr<DispatchServer> m_dispatch;
    std::unique_ptr<PassportServer> m_https;
    std::unique_ptr<AdminChannel> m_admin;
    std::unique_ptr<Bots> m_bots;
};

long long unixNow();
// Random text of n characters from an alphabet.
std::string randomText(std::size_t n, std::string_view alphabet);
