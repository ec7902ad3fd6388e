// SPDX-License-Identifier: GPL-2.0-or-later
// ServiceOptions: the stand-in service's settings (ports, files, intervals, caps), as main() reads
// them from the command line and every server reads them after.
#pragma once

#include <QString>

// The system's listen queue of each server, where clients wait while a server is at its caps: room
// for a burst of clients dialling at once (the system may hold fewer).
inline constexpr int ListenBacklog = 4096;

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
    int maxConnections = 4096;   // per server; past it, new clients wait to be accepted
    int maxHandshakes = 512;     // TLS handshakes in progress; past it, new clients wait
    int handshakeTimeout = 5;    // seconds a TLS handshake may take
    bool log = false;
    bool bots = true;
    bool seed = true; // seed a new database with the demo data
};
