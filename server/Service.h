// SPDX-License-Identifier: GPL-2.0-or-later
// Service: owns the stand-in service's store, Passport registry, servers and built-in contacts, and
// wires each server to the narrow views it has of the others.
#pragma once

#include "PassportRegistry.h"
#include "ServiceOptions.h"
#include "Store.h"

#include <QObject>
#include <QString>

#include <memory>

class DispatchServer;
class NotificationServer;
class SwitchboardServer;
class PassportServer;
class AdminChannel;
class Bots;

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
