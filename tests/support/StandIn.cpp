// SPDX-License-Identifier: GPL-2.0-or-later
// StandIn: the stand-in service process, the scripted protocol client, the Passport login and
// the main window's sign-in.
#include "StandIn.h"

#include "LoopbackSettings.h"
#include "UNotification.h"

#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <csignal>
#include <sys/resource.h>

// ---------------------------------------------------------------------------------------------
// StandInService

StandInService::StandInService(const QStringList& extraArgs, const QString& databaseFile,
                               int maxOpenFiles)
    : m_extraArgs(extraArgs), m_maxOpenFiles(maxOpenFiles)
{
    // Without a given file the database goes in the temporary folder m_dir and is removed with it;
    // a given file is used as is, and restart() reuses whichever was chosen.
    m_database =
        databaseFile.isEmpty() ? m_dir.filePath(QStringLiteral("standin.sqlite")) : databaseFile;
    // Whether the service came up shows only in isReady(), since the constructor cannot return
    // start()'s result.
    start();
}

StandInService::~StandInService()
{
    // stop() does nothing when no process is running, so destroying a service whose process never
    // started is fine.
    stop();
}

QStringList StandInService::arguments(const QString& database, bool buildCertificate)
{
    // Port 0 on every listener lets the service pick free ports itself; start() learns the real
    // numbers from its ready line, so tests running side by side do not collide.
    QStringList args = {QStringLiteral("--dispatch-port"), QStringLiteral("0"),
                        QStringLiteral("--ns-port"),       QStringLiteral("0"),
                        QStringLiteral("--sb-port"),       QStringLiteral("0"),
                        QStringLiteral("--https-port"),    QStringLiteral("0"),
                        QStringLiteral("--admin-port"),    QStringLiteral("0"),
                        QStringLiteral("--database"),      database};
    // start() passes false here when "--own-ca" is among the extra arguments, so the service then
    // gets no --cert or --key from this list.
    if (buildCertificate)
        args << QStringLiteral("--cert") << QStringLiteral(TANDRIL_CERT_DIR "/server.pem")
             << QStringLiteral("--key") << QStringLiteral(TANDRIL_CERT_DIR "/server.key");
    return args;
}

bool StandInService::start()
{
    // Cleared first so that every early return below leaves isReady() false.
    m_ready = false;
    QStringList args = arguments(m_database, !m_extraArgs.contains(QStringLiteral("--own-ca")));
    if (qEnvironmentVariableIsSet("TANDRIL_STANDIN_LOG"))
        args << QStringLiteral("--log");
    args << m_extraArgs;
    // A test that passes "--log" reads the trace itself (log()).
    m_process.setProcessChannelMode(m_extraArgs.contains(QStringLiteral("--log"))
                                        ? QProcess::SeparateChannels
                                        : QProcess::ForwardedErrorChannel);
    // The limit is applied in the child between fork and exec, so only the service is capped and
    // the test process keeps its own limit.
    if (m_maxOpenFiles > 0) {
        const rlim_t limit = rlim_t(m_maxOpenFiles);
        m_process.setChildProcessModifier([limit] {
            // Soft and hard limits are both set to the cap, so the service cannot raise its soft
            // limit back up.
            const rlimit files{limit, limit};
            ::setrlimit(RLIMIT_NOFILE, &files);
        });
    }
    // Another build of the service, for benchmarks that compare builds.
    QString program =
        qEnvironmentVariable("TANDRIL_STANDIN_PROGRAM", QStringLiteral(TANDRIL_SERVER_EXE));
#ifdef TANDRIL_SERVER_OUT_OF_FILES_EXE
    // Sanitizer builds: a service without the vptr check, which cannot work without a free
    // descriptor and would report false errors.
    if (m_maxOpenFiles > 0)
        program = QStringLiteral(TANDRIL_SERVER_OUT_OF_FILES_EXE);
#endif
    m_process.start(program, args);
    // A program that cannot be launched fails here, before any output is awaited.
    if (!m_process.waitForStarted(10000))
        return false;
    QByteArray out;
    QElapsedTimer timer;
    timer.start();
    // Reads standard output until the first newline, for at most 20 s; each wait lasts up to 500
    // ms and simply repeats while the process still runs.
    while (!out.contains('\n') && timer.elapsed() < 20000) {
        // Ends early only when nothing came and the process has stopped, for example after it
        // exited on bad arguments.
        if (!m_process.waitForReadyRead(500) && m_process.state() != QProcess::Running)
            return false;
        out += m_process.readAllStandardOutput();
    }
    // Only the first line counts; without a newline indexOf gives -1 and left(-1) keeps everything
    // read, which the prefix check then judges.
    const QByteArray line = out.left(out.indexOf('\n')).trimmed();
    if (!line.startsWith("tandril-server ready"))
        return false;
    // Each word of the form key=value sets one port; "dispatch=40001" has '=' at 8, giving key
    // "dispatch" and port 40001. Words without '=' and unknown keys are skipped.
    for (const QByteArray& part : line.split(' ')) {
        const int eq = part.indexOf('=');
        if (eq < 0)
            continue;
        const QByteArray key = part.left(eq);
        // A value that does not parse as a number gives 0, which keeps the service not ready.
        const quint16 value = quint16(part.mid(eq + 1).toUInt());
        if (key == "dispatch")
            m_dispatch = value;
        else if (key == "notification")
            m_notification = value;
        else if (key == "switchboard")
            m_switchboard = value;
        else if (key == "https")
            m_https = value;
        else if (key == "admin")
            m_admin = value;
    }
    // Ready only when each of the five ports is non-zero.
    m_ready = m_dispatch && m_notification && m_switchboard && m_https && m_admin;
    return m_ready;
}

void StandInService::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // terminate() sends SIGTERM, giving the service 5 s to shut down on its own; kill() follows
    // only if it has not finished by then.
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    m_ready = false;
}

bool StandInService::restart()
{
    // The database and extra arguments stay the same, so stored data survives, but the ports are
    // picked anew and must be read again from the getters.
    stop();
    return start();
}

QString StandInService::nexusUrl() const
{
    // Before a successful start m_https is 0, so the URL then names port 0.
    return QStringLiteral("https://127.0.0.1:%1/rdr/pprdr.asp").arg(m_https);
}

SessionSettings StandInService::clientSettings() const
{
    // The loopback settings start from the dispatch port; only the nexus URL is replaced to reach
    // this service's HTTPS listener.
    SessionSettings settings = loopbackSettings(m_dispatch);
    settings.nexusUrl = nexusUrl().toStdString();
    return settings;
}

// Each command uses a fresh connection: it sends the command with CR LF and returns the first
// answer line, trimmed.
QByteArray StandInService::adminReply(const QByteArray& command)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, m_admin);
    // An empty reply means the admin port could not be reached within 5 s.
    if (!socket.waitForConnected(5000))
        return {};
    socket.write(command + "\r\n");
    QByteArray reply;
    QElapsedTimer timer;
    timer.start();
    // Reads until a newline or 5 s in total; on timeout everything received so far is returned,
    // trimmed.
    while (!reply.contains('\n') && timer.elapsed() < 5000) {
        socket.waitForReadyRead(200);
        reply += socket.readAll();
    }
    return reply.left(reply.indexOf('\n')).trimmed();
}

bool StandInService::admin(const QByteArray& command)
{
    // An empty reply, as on a failed connection, counts as false.
    return adminReply(command).startsWith("OK");
}

// ---------------------------------------------------------------------------------------------
// StandInClient

StandInClient::StandInClient()
    : m_reader([](const framing::Words& words) {
          // The service's payloads: "MSG <from> <name> <length>" on both servers.
          const auto length =
              words.view(1) == "MSG" ? framing::parseLength(words.view(4)) : std::nullopt;
          // A MSG line whose length word parses makes the reader take that many following bytes as
          // the entry's payload; any other line, or a length that does not parse, has none.
          return length ? framing::Payload::bytes(*length) : framing::Payload::none();
      })
{
    // Bytes only arrive while an event loop runs, so entries fill while waitFor, linesBeforePong
    // or waitForDisconnect spin it with qWaitFor.
    QObject::connect(&m_socket, &QTcpSocket::readyRead, &m_socket, [this] {
        const QByteArray bytes = m_socket.readAll();
        m_reader.append(std::string_view(bytes.constData(), std::size_t(bytes.size())));
        parse();
    });
    QObject::connect(&m_socket, &QTcpSocket::disconnected, &m_socket,
                     [this] { m_disconnected = true; });
}

bool StandInClient::connectTo(quint16 port, int timeoutMs)
{
    // A client can be reused for another server: received data, entries and the disconnected flag
    // are reset, but m_trid keeps counting.
    m_reader.clear();
    m_entries.clear();
    m_disconnected = false;
    m_socket.connectToHost(QHostAddress::LocalHost, port);
    return m_socket.waitForConnected(timeoutMs);
}

void StandInClient::sendRaw(const QByteArray& bytes)
{
    m_socket.write(bytes);
    // flush() pushes the bytes to the socket now instead of at the next turn of the event loop.
    m_socket.flush();
}

void StandInClient::sendLine(const QByteArray& line)
{
    sendRaw(line + "\r\n");
}

int StandInClient::command(const QByteArray& command, const QByteArray& arguments)
{
    // The first command("VER", "MSNP8 CVR0") sends "VER 1 MSNP8 CVR0" and returns 1; the next
    // command uses 2.
    const int trid = m_trid++;
    QByteArray line = command + ' ' + QByteArray::number(trid);
    // With no arguments only "<command> <trid>" is sent, without a trailing space.
    if (!arguments.isEmpty())
        line += ' ' + arguments;
    sendLine(line);
    return trid;
}

int StandInClient::payloadCommand(const QByteArray& command, const QByteArray& arguments,
                                  const QByteArray& payload)
{
    // payloadCommand("MSG", "N", "hello") with trid 5 sends "MSG 5 N 5", CR LF, then hello; the
    // length is the payload's size in bytes.
    const int trid = m_trid++;
    sendRaw(command + ' ' + QByteArray::number(trid) + ' ' + arguments + ' ' +
            QByteArray::number(payload.size()) + "\r\n" + payload);
    return trid;
}

void StandInClient::parse()
{
    framing::LineReader::Frame frame;
    // A line over the length limit is left unread: a wait for what follows it times out.
    while (m_reader.next(frame) == framing::LineReader::Status::Command)
        m_entries.push_back(Entry{QByteArray::fromStdString(frame.words.line()),
                                  QByteArray::fromStdString(frame.payload)});
}

std::optional<StandInClient::Entry> StandInClient::waitFor(const QByteArray& prefix, int timeoutMs)
{
    std::optional<Entry> found;
    // Whether the wait timed out shows in found, which stays empty then.
    (void)QTest::qWaitFor(
        [&] {
            // Entries are searched oldest first; the first match and every entry before it are
            // removed. With [CHG, ILN, SYN] queued, waitFor("SYN ") returns SYN and leaves none.
            for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
                if (it->line.startsWith(prefix)) {
                    found = *it;
                    m_entries.erase(m_entries.begin(), std::next(it));
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    return found;
}

std::optional<StandInClient::Entry> StandInClient::take()
{
    // Only what has already been parsed is returned; no event loop runs here.
    if (m_entries.empty())
        return std::nullopt;
    Entry entry = m_entries.front();
    m_entries.pop_front();
    return entry;
}

QList<QByteArray> StandInClient::linesBeforePong(int timeoutMs)
{
    // PNG goes out with no transaction id, and only an entry whose line is exactly "QNG" counts as
    // its answer.
    sendLine("PNG");
    const bool answered = QTest::qWaitFor(
        [this] {
            for (const Entry& entry : m_entries)
                if (entry.line == "QNG")
                    return true;
            return false;
        },
        timeoutMs);
    // On timeout the entries stay untouched and the single marker line makes a comparison of lines
    // fail visibly.
    if (!answered)
        return {"(no QNG)"};
    QList<QByteArray> lines;
    // Entries are taken in order up to the QNG, which is removed too; entries received after it
    // stay queued.
    while (const auto entry = take()) {
        if (entry->line == "QNG")
            break;
        lines << entry->line;
    }
    return lines;
}

bool StandInClient::waitForDisconnect(int timeoutMs)
{
    // The flag is set by the disconnected signal, so the event loop must turn for this to become
    // true.
    return QTest::qWaitFor([this] { return m_disconnected; }, timeoutMs);
}

bool StandInClient::isConnected() const
{
    // Both checks are needed: the flag stays set after a disconnect until the next connectTo().
    return m_socket.state() == QAbstractSocket::ConnectedState && !m_disconnected;
}

void StandInClient::close()
{
    m_socket.abort();
}

// ---------------------------------------------------------------------------------------------
// Passport

PassportAnswer passportGet(const QString& url, const QByteArray& authorization)
{
    // One manager, created on the first call, serves every request for the rest of the program.
    static QNetworkAccessManager* manager = new QNetworkAccessManager;
    QNetworkRequest request{QUrl(url)};
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    // The build's CA is added to a copy of the default configuration, so the system's CAs stay
    // trusted as well.
    ssl.addCaCertificates(QStringLiteral(TANDRIL_CERT_DIR "/ca.pem"));
    request.setSslConfiguration(ssl);
    // Redirections come back as answers with their Location header; signIn() follows them itself.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    // Keeps the request on HTTP/1.1.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setRawHeader("User-Agent", "MSMSGS");
    if (!authorization.isEmpty())
        request.setRawHeader("Authorization", authorization);
    QNetworkReply* reply = manager->get(request);
    // The local loop ends when the reply finishes or after 10 s, whichever comes first.
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    PassportAnswer answer;
    // Without an HTTP answer, for example on a timeout or a TLS failure, the status attribute is
    // unset and status stays 0, with the headers empty.
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.authenticationInfo = reply->rawHeader("Authentication-Info");
    answer.wwwAuthenticate = reply->rawHeader("WWW-Authenticate");
    answer.location = reply->rawHeader("Location");
    answer.passportUrls = reply->rawHeader("PassportURLs");
    reply->deleteLater();
    return answer;
}

QByteArray passportAuthorization(const QByteArray& account, const QByteArray& password,
                                 const QByteArray& challenge)
{
    QByteArray signIn = account;
    const qsizetype at = signIn.indexOf('@');
    if (at >= 0)
        signIn.replace(at, 1, "%40");
    else
        signIn.prepend("%40");
    return "Passport1.4 OrgVerb=GET,OrgURL=http%3A%2F%2Fmessenger%2Emsn%2Ecom,sign-in=" + signIn +
           ",pwd=" + password + "," + challenge;
}

QByteArray ticketOf(const PassportAnswer& answer)
{
    const QByteArray& info = answer.authenticationInfo;
    // "from-PP='" has 9 characters, hence the +9: in "da-status=success,from-PP='t=abc',ru=x" the
    // ticket is "t=abc". A missing closing quote gives an empty ticket.
    const qsizetype start = info.indexOf("from-PP='");
    if (start < 0)
        return {};
    const qsizetype end = info.indexOf('\'', start + 9);
    return end < 0 ? QByteArray() : info.mid(start + 9, end - start - 9);
}

bool signIn(StandInService& service, StandInClient& client, const QByteArray& account,
            const QByteArray& password)
{
    // The dispatch conversation runs on its own client, which closes as this function returns; the
    // three commands go out without waiting, and waitFor skips the VER and CVR answers.
    StandInClient dispatch;
    if (!dispatch.connectTo(service.dispatchPort()))
        return false;
    dispatch.command("VER", "MSNP8 CVR0");
    dispatch.command("CVR", "0x0409 winnt 5.1 i386 MSNMSGR 5.0.0540 MSMSGS " + account);
    dispatch.command("USR", "TWN I " + account);
    const auto xfr = dispatch.waitFor("XFR ");
    if (!xfr)
        return false;
    const QByteArray address = xfr->line.split(' ').value(3);
    const quint16 port = quint16(address.mid(address.indexOf(':') + 1).toUInt());

    if (!client.connectTo(port))
        return false;
    client.command("VER", "MSNP8 CVR0");
    client.command("CVR", "0x0409 winnt 5.1 i386 MSNMSGR 5.0.0540 MSMSGS " + account);
    client.command("USR", "TWN I " + account);
    const auto challenge = client.waitFor("USR ");
    if (!challenge || !challenge->line.contains("TWN S "))
        return false;
    // The challenge is everything after "TWN S " in the first USR answer.
    const QByteArray text = challenge->line.mid(challenge->line.indexOf("TWN S ") + 6);
    const PassportAnswer nexus = passportGet(service.nexusUrl());
    const qsizetype da = nexus.passportUrls.indexOf("DALogin=");
    if (da < 0)
        return false;
    QByteArray login = nexus.passportUrls.mid(da + 8);
    login = "https://" + login.left(login.indexOf(','));
    const QByteArray authorization = passportAuthorization(account, password, text);
    PassportAnswer answer = passportGet(QString::fromLatin1(login), authorization);
    // At most three redirections are followed, each with the same Authorization header; the last
    // answer is then used even if it redirects again.
    for (int hops = 0; !answer.location.isEmpty() && hops < 3; ++hops)
        answer = passportGet(QString::fromLatin1(answer.location), authorization);
    const QByteArray ticket = ticketOf(answer);
    if (ticket.isEmpty())
        return false;
    // The second USR carries the ticket; only an answer containing " OK " counts as signed in.
    client.command("USR", "TWN S " + ticket);
    const auto ok = client.waitFor("USR ");
    return ok && ok->line.contains(" OK ");
}

bool signInAndSetStatus(StandInService& service, StandInClient& client, const QByteArray& account,
                        const QByteArray& password, const QByteArray& status)
{
    if (!signIn(service, client, account, password))
        return false;
    // SYN 0 is answered before CHG is sent; waitFor drops whatever arrived before the SYN answer.
    client.command("SYN", "0");
    if (!client.waitFor("SYN "))
        return false;
    client.command("CHG", status);
    return client.waitFor("CHG ").has_value();
}

bool callOnSwitchboard(StandInClient& ns, StandInClient& sb, const QByteArray& account,
                       const QByteArray& callee)
{
    ns.command("XFR", "SB");
    // "XFR <trid> SB <host:port> CKI <cookie>"
    const auto handout = ns.waitFor("XFR ");
    if (!handout)
        return false;
    const QList<QByteArray> words = handout->line.split(' ');
    const QByteArray address = words.value(3);
    if (!sb.connectTo(quint16(address.mid(address.indexOf(':') + 1).toUInt())))
        return false;
    // The switchboard sign-in sends the account and the cookie, word 5 of the hand-out.
    const int usr = sb.command("USR", account + ' ' + words.value(5));
    // The prefix includes this command's id, so only the answer to this USR counts.
    if (!sb.waitFor("USR " + QByteArray::number(usr) + " OK"))
        return false;
    // CAL is sent without waiting for its answer.
    sb.command("CAL", callee);
    return true;
}

// ---------------------------------------------------------------------------------------------
// The main window

bool signInWindow(TForm1& form, const QString& account, const QString& password)
{
    form.UserEdit->setText(account);
    form.PassEdit->setText(password);
    form.Button1Click();
    // An enabled status selector marks the end of the sign-in; the window is given 20 s.
    return QTest::qWaitFor([&] { return form.StatusCombo->isEnabled(); }, 20000);
}

bool pickOnline(TForm1& form)
{
    // The spy is attached before the pick so that a confirmation arriving during the emit below is
    // not missed.
    QSignalSpy confirmed(&form.Session(), &NotificationSession::statusConfirmed);
    form.StatusCombo->setCurrentIndex(0);
    // setCurrentIndex() does not emit activated, so the user's choice is signalled by hand.
    emit form.StatusCombo->activated(0);
    // Chats may start once the server has confirmed the status.
    return QTest::qWaitFor([&] { return !confirmed.isEmpty(); }) &&
           form.StatusCombo->currentIndex() == 0;
}
