// TestSupport: fixtures shared by the tests: answered message boxes and a scripted TCP server.
#pragma once

#include "platform/Dialogs.h"

#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>

#include <deque>
#include <functional>
#include <string>
#include <vector>

// Replaces the message boxes while it lives: records each box and answers it.
class BoxRecorder
{
public:
    BoxRecorder();
    ~BoxRecorder();

    std::vector<platform::MessageBoxRequest> boxes;
    // Answers for Yes/No boxes, taken in order; Yes when none is left.
    std::deque<platform::BoxResult> answers;
    // Runs while a box is "open" (inside the nested loop), before it is answered.
    std::function<void(const platform::MessageBoxRequest&)> whileOpen;
    int open = 0; // boxes currently open

    // Texts of the boxes shown so far, as UTF-8 for readable comparisons.
    QStringList texts() const;
};

// A TCP server on 127.0.0.1 and a free port that records what its one client sends and sends
// what the test tells it to.
class ScriptedServer : public QObject
{
    Q_OBJECT
public:
    explicit ScriptedServer(QObject* parent = nullptr);
    quint16 port() const { return m_server.serverPort(); }
    bool hasClient() const { return m_client != nullptr; }
    bool waitForClient(int timeoutMs = 5000);
    // Everything received from the current client so far.
    QByteArray received() const { return m_received; }
    void clearReceived() { m_received.clear(); }
    // Waits until received() contains text.
    bool waitForReceived(const QByteArray& text, int timeoutMs = 5000);
    void send(const QByteArray& bytes);
    void closeClient();
    QTcpSocket* client() { return m_client; }

private:
    QTcpServer m_server;
    QTcpSocket* m_client = nullptr;
    QByteArray m_received;
};

// Latin-1 bytes of a UTF-8 literal written in the test source.
std::string latin1(const char* utf8);
