// SPDX-License-Identifier: GPL-2.0-or-later
// StandIn: runs the real tandril-server for a test (free ports, fresh database, the build's
// certificate) and offers a small scripted protocol client, the Passport login over HTTPS and the
// real main window's sign-in.
#pragma once

#include "LineReader.h"
#include "session/SessionSettings.h"

#include <QByteArray>
#include <QProcess>
#include <QStringList>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <deque>
#include <optional>

class TForm1;

// The stand-in service as a child process. Set TANDRIL_STANDIN_LOG=1 to see its traffic, and
// TANDRIL_STANDIN_PROGRAM to run another build of it.
class StandInService
{
public:
    // Starts the server with all ports 0, a database in a fresh temporary folder (or the given
    // file) and extra arguments (for example "--no-bots"; "--own-ca" instead of the build's
    // certificate), and waits for its ready line.
    // maxOpenFiles > 0 caps the process's file descriptors (running-out tests).
    explicit StandInService(const QStringList& extraArgs = {}, const QString& databaseFile = {},
                            int maxOpenFiles = 0);
    ~StandInService();
    StandInService(const StandInService&) = delete;
    StandInService& operator=(const StandInService&) = delete;

    // The service's command line for a database file: every port 0, and with buildCertificate
    // the build's test certificate for its HTTPS listener.
    static QStringList arguments(const QString& database, bool buildCertificate = true);

    bool isReady() const { return m_ready; }
    quint16 dispatchPort() const { return m_dispatch; }
    quint16 notificationPort() const { return m_notification; }
    quint16 switchboardPort() const { return m_switchboard; }
    quint16 httpsPort() const { return m_https; }
    quint16 adminPort() const { return m_admin; }
    // https://127.0.0.1:<https>/rdr/pprdr.asp
    QString nexusUrl() const;
    // Settings that point a client session at this service.
    SessionSettings clientSettings() const;
    QString databaseFile() const { return m_database; }

    // Sends one admin command; true when the answer is "OK..." (adminReply gives the line).
    bool admin(const QByteArray& command);
    QByteArray adminReply(const QByteArray& command);

    // Stops the server (SIGTERM, then kill) and starts it again on the same database.
    void stop();
    bool restart();
    bool isRunning() const { return m_process.state() == QProcess::Running; }
    // The traffic trace written so far, when started with "--log" among the extra arguments.
    QByteArray log()
    {
        m_log += m_process.readAllStandardError();
        return m_log;
    }
    qint64 processId() const { return m_process.processId(); }

private:
    bool start();

    QStringList m_extraArgs;
    int m_maxOpenFiles = 0;
    QTemporaryDir m_dir;
    QString m_database;
    QProcess m_process;
    QByteArray m_log;
    bool m_ready = false;
    quint16 m_dispatch = 0, m_notification = 0, m_switchboard = 0, m_https = 0, m_admin = 0;
};

// A scripted protocol client: sends lines, collects what the server sends as entries (a line,
// and for "MSG" lines the payload framed by the length in word 4).
class StandInClient
{
public:
    struct Entry
    {
        QByteArray line;
        QByteArray payload;
    };

    StandInClient();
    bool connectTo(quint16 port, int timeoutMs = 5000);
    void sendLine(const QByteArray& line);
    void sendRaw(const QByteArray& bytes);
    // Sends "<command> <trid>[ <arguments>]" with the next transaction id; returns the id.
    int command(const QByteArray& command, const QByteArray& arguments = {});
    // Sends "<command> <trid> <arguments> <payload length>", CR LF and the payload (QRY, MSG);
    // returns the id.
    int payloadCommand(const QByteArray& command, const QByteArray& arguments,
                       const QByteArray& payload);

    // Waits for the first received entry whose line starts with prefix, removes it and every
    // entry before it, and returns it.
    std::optional<Entry> waitFor(const QByteArray& prefix, int timeoutMs = 5000);
    // Notification connection only: sends PNG and returns the lines received before the QNG
    // answer (removing them). The server works in order, so whatever earlier events caused for
    // this client is among them.
    QList<QByteArray> linesBeforePong(int timeoutMs = 5000);
    bool waitForDisconnect(int timeoutMs = 5000);
    bool isConnected() const;
    const std::deque<Entry>& entries() const { return m_entries; }
    // Removes and returns the oldest received entry, if any (does not wait).
    std::optional<Entry> take();
    void clearEntries() { m_entries.clear(); }
    void close();
    int nextTrid() const { return m_trid; }
    QTcpSocket& socket() { return m_socket; }

private:
    void parse();

    QTcpSocket m_socket;
    framing::LineReader m_reader;
    std::deque<Entry> m_entries;
    int m_trid = 1;
    bool m_disconnected = false;
};

// One answer of the Passport login.
struct PassportAnswer
{
    int status = 0;
    QByteArray authenticationInfo; // Authentication-Info
    QByteArray wwwAuthenticate;    // WWW-Authenticate
    QByteArray location;           // Location
    QByteArray passportUrls;       // PassportURLs (nexus)
};

// One HTTPS GET with the build's CA trusted, redirections not followed.
PassportAnswer passportGet(const QString& url, const QByteArray& authorization = {});
// The Authorization header exactly as Tandril builds it.
QByteArray passportAuthorization(const QByteArray& account, const QByteArray& password,
                                 const QByteArray& challenge);
// The ticket inside from-PP='...', or empty.
QByteArray ticketOf(const PassportAnswer& answer);

// Signs account in on the notification server (dispatch first, then a real Passport login) and
// leaves the client right after "USR ... OK" (profile and mail messages still queued). Returns
// false on any failure.
bool signIn(StandInService& service, StandInClient& client, const QByteArray& account,
            const QByteArray& password);
// signIn, then SYN 0 and CHG with status; waits for the CHG reply.
bool signInAndSetStatus(StandInService& service, StandInClient& client, const QByteArray& account,
                        const QByteArray& password, const QByteArray& status);
// Asks the notification server of the signed-in ns for a switchboard (XFR SB), signs sb in there
// as account with the cookie and calls callee. False when the hand-out or the switchboard sign-in
// fails; the CAL answer and the callee's JOI are left in sb for the caller.
bool callOnSwitchboard(StandInClient& ns, StandInClient& sb, const QByteArray& account,
                       const QByteArray& callee);

// Signs the main window (built with the service's clientSettings()) in to the service as the
// user does (account, password, the sign-in button) and waits up to 20 s for the status selector
// to be enabled: the list has come and the first status is confirmed.
bool signInWindow(TForm1& form, const QString& account, const QString& password);
// Picks "En ligne" in the window's status selector as the user does; true once it shows.
bool pickOnline(TForm1& form);
