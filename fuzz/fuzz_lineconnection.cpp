// SPDX-License-Identifier: GPL-2.0-or-later
// Fuzzes the stand-in's command connection: the input arrives in reads of varying size at a
// LineConnection over a socket of our own that holds what it is given and takes what is written
// (the client reads it or not, as the input says). Each command comes out as a line without CR or
// LF within the line limit, with a payload of exactly the length its line announced; a turn of
// the event loop handles at most LinesPerTurn commands; the connection holds at most
// MaxUnhandledInput unhandled bytes and never more unsent output than its cap; after a close,
// nothing more is handled.
#include "Framing.h"
#include "FuzzInput.h"
#include "FuzzQtApp.h"
#include "LineConnection.h"

#include <QCoreApplication>
#include <QPointer>

#include <cstdlib>
#include <string>

namespace {

// A connected socket without a network: reads come from what deliver() added, writes are counted
// as unsent until the peer reads them.
class FuzzSocket : public QTcpSocket
{
public:
    FuzzSocket()
    {
        setSocketState(QAbstractSocket::ConnectedState);
        setOpenMode(QIODevice::ReadWrite | QIODevice::Unbuffered);
    }
    void deliver(std::string_view bytes)
    {
        m_input.append(bytes);
        emit readyRead();
    }
    void peerReads() { m_unsent = 0; }
    qint64 bytesAvailable() const override { return qint64(m_input.size() - m_read); }
    qint64 bytesToWrite() const override { return m_unsent; }
    qint64 unsent() const { return m_unsent; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const std::size_t n = std::min<std::size_t>(std::size_t(maxSize), m_input.size() - m_read);
        std::copy_n(m_input.data() + m_read, n, data);
        m_read += n;
        return qint64(n);
    }
    qint64 writeData(const char*, qint64 size) override
    {
        m_unsent += size;
        return size;
    }

private:
    std::string m_input;
    std::size_t m_read = 0;
    qint64 m_unsent = 0;
};

// Frames "MSG" and "QRY" payloads by their fourth word, as the servers do; answers each command
// with its own line (and payload), and closes on "OUT".
class FuzzConnection : public LineConnection
{
public:
    FuzzConnection(FuzzSocket* socket, int* handledThisTurn)
        : LineConnection(socket, QStringLiteral("fuzz"), false), m_socket(socket),
          m_handledThisTurn(handledThisTurn)
    {
    }
    bool closeAsked = false;

protected:
    framing::Payload payloadLength(const framing::Words& words) override
    {
        m_announced = 0;
        if (words.view(1) != "MSG" && words.view(1) != "QRY")
            return framing::Payload::none();
        const auto length = framing::parseLength(words.view(4));
        if (!length)
            return framing::Payload::bad();
        m_announced = *length;
        return framing::Payload::bytes(*length);
    }

    void handleCommand(const framing::Words& words, const std::string& payload) override
    {
        const std::string& line = words.line();
        if (closeAsked || isClosing() || ++*m_handledThisTurn > LinesPerTurn ||
            line.size() > framing::MaxLineLength || line.find('\n') != std::string::npos)
            std::abort();
        const bool framed = words.view(1) == "MSG" || words.view(1) == "QRY";
        if ((framed && payload.size() != m_announced) || (!framed && !payload.empty()))
            std::abort();
        if (words.view(1) == "OUT") {
            closeAsked = true;
            close();
            return;
        }
        if (framed)
            sendPayload(line, payload);
        else
            sendLine(line);
        if (m_socket->unsent() > outputCap())
            std::abort();
    }

private:
    FuzzSocket* m_socket;
    int* m_handledThisTurn;
    std::size_t m_announced = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput input(data, size);
    const unsigned step = input.byte();
    const unsigned reading = input.byte();
    auto* socket = new FuzzSocket;
    int handledThisTurn = 0;
    QPointer<FuzzConnection> connection = new FuzzConnection(socket, &handledThisTurn);
    connection->setOutputCap(qint64(input.byte() + 1) * 1024);
    for (unsigned read = 0; !input.empty() && connection; ++read) {
        handledThisTurn = 0;
        socket->deliver(input.take((step + read * 37) % 9000 + 1));
        // A few turns of the event loop: the commands left for the next turn are handled.
        for (int turn = 0; turn < 3 && connection; ++turn) {
            if (connection->unhandledInput() > LineConnection::MaxUnhandledInput)
                std::abort();
            handledThisTurn = 0;
            QCoreApplication::sendPostedEvents();
        }
        if (connection && ((reading >> (read % 8)) & 1u))
            socket->peerReads();
    }
    delete connection.data();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
