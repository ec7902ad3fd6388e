// SPDX-License-Identifier: GPL-2.0-or-later
// TClientSocket: a non-blocking TCP client with connect, read, disconnect and error events,
// over QTcpSocket. Events are delivered one per turn of the event loop, in order, each once the
// handler of the one before has returned.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTcpSocket>
#include <QTimer>

#include <chrono>
#include <deque>
#include <string>
#include <string_view>

class TClientSocket : public QObject
{
    Q_OBJECT
public:
    // Most bytes one ReceiveText hands over; the socket itself buffers at most as much again.
    static constexpr qint64 MaxReadChunk = 1024 * 1024;
    // Most bytes waiting to be sent by default. A peer that stops reading lets our output pile
    // up; past this the connection is dropped as lost (a disconnect event) instead.
    static constexpr qint64 DefaultMaxPendingOutput = 1024 * 1024;

    // Longest time output may wait with none of it acknowledged by the peer by default.
    static constexpr std::chrono::milliseconds DefaultStallLimit{30000};

    // stallLimit: once the connection has output waiting (in our buffer or the system's, sent
    // or not) and the peer acknowledges none of it for this long, the connection counts as
    // lost (a disconnect event follows, and Stalled() tells why). Zero: no limit.
    explicit TClientSocket(QObject* parent = nullptr,
                           std::chrono::milliseconds stallLimit = DefaultStallLimit);
    ~TClientSocket() override;

    // Where Open connects: Address (numeric) when set, otherwise Host (a name or a numeric
    // address).
    void setHost(const std::string& host);
    void setAddress(const std::string& address);
    void setPort(quint16 port) { m_port = port; }
    std::string host() const { return m_host; }
    std::string address() const { return m_address; }
    quint16 port() const { return m_port; }

    // From the connect event until the disconnect or error event.
    bool Active() const { return m_active; }
    // A connect has been started and has not yet completed or failed.
    bool Connecting() const;

    // Starts an asynchronous connect, dropping any connection or attempt this socket had.
    void Open();
    // Closes at once after handing pending output to the system; raises no event, and events
    // still queued from the closed connection are dropped.
    void Close();
    // All bytes ready (at most MaxReadChunk), possibly none.
    std::string ReceiveText();
    // Queues the bytes for sending in order; sends nothing when not connected. When the bytes
    // would take the unsent output past maxPendingOutput(), the connection is dropped instead and
    // a disconnect event follows. True when the bytes were queued.
    bool SendText(std::string_view bytes);
    void setMaxPendingOutput(qint64 bytes) { m_maxPendingOutput = bytes; }
    qint64 maxPendingOutput() const { return m_maxPendingOutput; }
    std::chrono::milliseconds stallLimit() const { return m_stallLimit; }
    // The connection was ended because the peer acknowledged none of its output within the
    // stall limit: what was last sent may not have arrived. Cleared by Open.
    bool Stalled() const { return m_stalled; }
    // Bytes written and not yet acknowledged by the peer: still in our buffer, or in the
    // system's send queue (sent or not). Without a view of the system's queue, ours alone.
    qint64 UnacknowledgedBytes() const;

    QTcpSocket* qtSocket() { return &m_socket; }

signals:
    void OnConnect(TClientSocket* socket);
    void OnRead(TClientSocket* socket);
    void OnDisconnect(TClientSocket* socket);
    // ErrorCode is non-zero; a handler sets it to 0 to say it has dealt with the error.
    void OnError(TClientSocket* socket, int& ErrorCode);

private:
    enum class Event { Connect, Read, Disconnect, Error };
    void enqueue(Event event, int code = 0);
    void deliverNext();
    // Output was queued: the stall watch runs while any of it is unacknowledged.
    void watchOutput();
    void checkStall();
    // Drops the connection at once and reports it as lost, after the events already queued.
    void dropAsLost();

    QTcpSocket m_socket;
    std::string m_host;
    std::string m_address;
    quint16 m_port = 0;
    qint64 m_maxPendingOutput = DefaultMaxPendingOutput;
    const std::chrono::milliseconds m_stallLimit;
    QTimer m_stallTimer;           // ticks while output is unacknowledged
    QElapsedTimer m_sinceProgress; // since the peer last acknowledged something
    qint64 m_written = 0;          // bytes handed to the socket on this connection
    qint64 m_acknowledged = 0;     // of them, acknowledged by the peer when last looked at
    bool m_stalled = false;
    bool m_active = false;
    bool m_finished = false;   // the connection has raised its last event (disconnect or error)
    unsigned m_generation = 0; // bumped by Open and Close; stale queued events are dropped
    struct Queued
    {
        Event event;
        int code;
        unsigned generation;
    };
    std::deque<Queued> m_queue;
    bool m_deliveryScheduled = false;
};
