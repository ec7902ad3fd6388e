// SPDX-License-Identifier: GPL-2.0-or-later
// TClientSocket: QTcpSocket behind the connect/read/disconnect/error events of the windows.
#include "TClientSocket.h"

#include <QHostAddress>

#include <algorithm>

#ifdef Q_OS_LINUX
#include <linux/sockios.h>
#include <sys/ioctl.h>
#endif

TClientSocket::TClientSocket(QObject* parent, std::chrono::milliseconds stallLimit)
    : QObject(parent), m_stallLimit(std::max(stallLimit, std::chrono::milliseconds(0)))
{
    m_socket.setReadBufferSize(MaxReadChunk);
    // Looked at eight times per limit (at most once a second): a stall is found within an
    // eighth (or a second) past the limit.
    m_stallTimer.setInterval(std::clamp(m_stallLimit / 8, std::chrono::milliseconds(5),
                                        std::chrono::milliseconds(1000)));
    connect(&m_stallTimer, &QTimer::timeout, this, &TClientSocket::checkStall);
    connect(&m_socket, &QTcpSocket::connected, this, [this] { enqueue(Event::Connect); });
    connect(&m_socket, &QTcpSocket::readyRead, this, [this] { enqueue(Event::Read); });
    connect(&m_socket, &QTcpSocket::disconnected, this, [this] { enqueue(Event::Disconnect); });
    connect(&m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
        // A close by the peer is a disconnection, not an error.
        if (e != QAbstractSocket::RemoteHostClosedError)
            enqueue(Event::Error, static_cast<int>(e) + 1);
    });
}

TClientSocket::~TClientSocket()
{
    // Whatever was last written (a sign-off) still goes out; no event is raised any more.
    m_socket.blockSignals(true);
    if (m_socket.state() == QAbstractSocket::ConnectedState)
        m_socket.flush();
    m_socket.abort();
}

void TClientSocket::setHost(const std::string& host)
{
    m_host = host;
    m_address.clear();
}

void TClientSocket::setAddress(const std::string& address)
{
    m_address = address;
    m_host.clear();
}

bool TClientSocket::Connecting() const
{
    const auto state = m_socket.state();
    return state == QAbstractSocket::HostLookupState || state == QAbstractSocket::ConnectingState;
}

void TClientSocket::Open()
{
    Close();
    m_finished = false;
    m_stalled = false;
    const std::string& target = m_address.empty() ? m_host : m_address;
    m_socket.connectToHost(QString::fromLatin1(target.data(), qsizetype(target.size())), m_port);
}

void TClientSocket::Close()
{
    ++m_generation;
    m_active = false;
    m_finished = true;
    m_stallTimer.stop();
    m_written = 0;
    m_acknowledged = 0;
    if (m_socket.state() == QAbstractSocket::ConnectedState)
        m_socket.flush();
    m_socket.blockSignals(true);
    m_socket.abort();
    m_socket.blockSignals(false);
}

std::string TClientSocket::ReceiveText()
{
    const qint64 n = std::min<qint64>(m_socket.bytesAvailable(), MaxReadChunk);
    std::string bytes;
    if (n > 0) {
        bytes.resize(std::size_t(n));
        const qint64 got = m_socket.read(bytes.data(), n);
        bytes.resize(got > 0 ? std::size_t(got) : 0);
    }
    // More left than one chunk: hand it over on a later turn.
    if (m_socket.bytesAvailable() > 0)
        enqueue(Event::Read);
    return bytes;
}

bool TClientSocket::SendText(std::string_view bytes)
{
    if (m_socket.state() != QAbstractSocket::ConnectedState)
        return false;
    if (bytes.empty())
        return true;
    if (m_socket.bytesToWrite() + qint64(bytes.size()) > m_maxPendingOutput) {
        // The peer is not reading: the connection counts as lost.
        dropAsLost();
        return false;
    }
    watchOutput();
    const qint64 written = m_socket.write(bytes.data(), qint64(bytes.size()));
    m_written += std::max<qint64>(written, 0);
    return written == qint64(bytes.size());
}

qint64 TClientSocket::UnacknowledgedBytes() const
{
    qint64 pending = m_socket.bytesToWrite();
#ifdef Q_OS_LINUX
    // SIOCOUTQ: bytes in the system's send queue, not yet sent or sent and not yet acknowledged.
    int queued = 0;
    const qintptr fd = m_socket.socketDescriptor();
    if (fd >= 0 && ::ioctl(int(fd), SIOCOUTQ, &queued) == 0 && queued > 0)
        pending += queued;
#endif
    return pending;
}

void TClientSocket::watchOutput()
{
    if (m_stallLimit.count() == 0 || m_stallTimer.isActive())
        return;
    // Nothing was waiting before this output: the time it may take starts now.
    m_acknowledged = m_written - UnacknowledgedBytes();
    m_sinceProgress.start();
    m_stallTimer.start();
}

void TClientSocket::checkStall()
{
    if (m_socket.state() != QAbstractSocket::ConnectedState) {
        m_stallTimer.stop();
        return;
    }
    const qint64 waiting = UnacknowledgedBytes();
    if (waiting == 0) {
        m_stallTimer.stop();
        return;
    }
    // Progress is any byte acknowledged since the last look: a slow peer that keeps up is left
    // alone; one that takes nothing (gone, or no longer reading) is not.
    if (const qint64 acknowledged = m_written - waiting; acknowledged != m_acknowledged) {
        m_acknowledged = acknowledged;
        m_sinceProgress.start();
        return;
    }
    if (std::chrono::milliseconds(m_sinceProgress.elapsed()) < m_stallLimit)
        return;
    m_stalled = true;
    dropAsLost();
}

void TClientSocket::dropAsLost()
{
    // Reported in order after the events already queued.
    m_stallTimer.stop();
    m_socket.blockSignals(true);
    m_socket.abort();
    m_socket.blockSignals(false);
    enqueue(Event::Disconnect);
}

void TClientSocket::enqueue(Event event, int code)
{
    // One pending read event stands for all the data that has come in.
    if (event == Event::Read) {
        for (const Queued& q : m_queue)
            if (q.event == Event::Read && q.generation == m_generation)
                return;
    }
    m_queue.push_back({event, code, m_generation});
    if (!m_deliveryScheduled) {
        m_deliveryScheduled = true;
        QMetaObject::invokeMethod(this, &TClientSocket::deliverNext, Qt::QueuedConnection);
    }
}

void TClientSocket::deliverNext()
{
    m_deliveryScheduled = false;
    if (m_queue.empty())
        return;
    const Queued q = m_queue.front();
    m_queue.pop_front();
    if (!m_queue.empty()) {
        m_deliveryScheduled = true;
        QMetaObject::invokeMethod(this, &TClientSocket::deliverNext, Qt::QueuedConnection);
    }
    if (q.generation != m_generation)
        return;
    switch (q.event) {
    case Event::Connect:
        m_active = true;
        emit OnConnect(this);
        break;
    case Event::Read:
        emit OnRead(this);
        break;
    case Event::Disconnect:
        if (m_finished)
            break;
        if (const qint64 left = m_socket.bytesAvailable(); left > 0) {
            // Data that came before the close is handed over before the close is reported.
            emit OnRead(this);
            if (q.generation == m_generation && m_socket.bytesAvailable() < left) {
                m_queue.push_front(q);
                if (!m_deliveryScheduled) {
                    m_deliveryScheduled = true;
                    QMetaObject::invokeMethod(this, &TClientSocket::deliverNext,
                                              Qt::QueuedConnection);
                }
                break;
            }
            if (q.generation != m_generation || m_finished)
                break;
        }
        m_finished = true;
        m_active = false;
        emit OnDisconnect(this);
        break;
    case Event::Error: {
        if (m_finished)
            break;
        // The error ends the connection: it is the last event it raises.
        m_finished = true;
        m_active = false;
        ++m_generation;
        m_socket.blockSignals(true);
        m_socket.abort();
        m_socket.blockSignals(false);
        int code = q.code;
        emit OnError(this, code);
        break;
    }
    }
}
