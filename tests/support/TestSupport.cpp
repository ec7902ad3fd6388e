// TestSupport: answered message boxes and a scripted TCP server.
#include "TestSupport.h"

#include "Texts.h"

#include <QTest>

BoxRecorder::BoxRecorder()
{
    platform::SetMessageBoxHandler([this](const platform::MessageBoxRequest& request) {
        boxes.push_back(request);
        ++open;
        if (whileOpen)
            whileOpen(request);
        --open;
        if (request.buttons == platform::BoxButtons::Ok)
            return platform::BoxResult::Ok;
        if (answers.empty())
            return platform::BoxResult::Yes;
        const auto answer = answers.front();
        answers.pop_front();
        return answer;
    });
}

BoxRecorder::~BoxRecorder()
{
    platform::SetMessageBoxHandler({});
}

QStringList BoxRecorder::texts() const
{
    QStringList list;
    for (const auto& box : boxes)
        list << QString::fromLatin1(box.text.data(), qsizetype(box.text.size()));
    return list;
}

ScriptedServer::ScriptedServer(QObject* parent) : QObject(parent)
{
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* next = m_server.nextPendingConnection()) {
            if (m_client)
                m_client->deleteLater();
            m_client = next;
            m_received.clear();
            connect(next, &QTcpSocket::readyRead, this,
                    [this, next] { m_received += next->readAll(); });
        }
    });
}

bool ScriptedServer::waitForClient(int timeoutMs)
{
    return QTest::qWaitFor([this] { return m_client != nullptr; }, timeoutMs);
}

bool ScriptedServer::waitForReceived(const QByteArray& text, int timeoutMs)
{
    return QTest::qWaitFor([&] { return m_received.contains(text); }, timeoutMs);
}

void ScriptedServer::send(const QByteArray& bytes)
{
    if (m_client) {
        m_client->write(bytes);
        m_client->flush();
    }
}

void ScriptedServer::closeClient()
{
    if (m_client) {
        m_client->disconnectFromHost();
        m_client = nullptr;
    }
}

std::string latin1(const char* utf8)
{
    return L1(utf8);
}
