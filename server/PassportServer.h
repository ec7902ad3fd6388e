// SPDX-License-Identifier: GPL-2.0-or-later
// PassportServer: the Passport nexus and login over HTTPS (HTTP/1.1 GET, one request per
// connection). Checks the Authorization header exactly as Tandril builds it and hands out
// tickets that the notification server accepts. Caps the TLS handshakes in progress and the
// connections: past either cap, new clients wait in the system's listen queue.
#pragma once

#include <QSslConfiguration>
#include <QTcpServer>

#include <string>
#include <string_view>

class PassportRegistry;
class Store;
struct ServiceOptions;

// What the login answers to one Authorization header: the response head without the status line
// and the final empty line. Pure, so tests can call it.
struct LoginDecision
{
    int status = 401;
    std::string headers; // "Name: value\r\n" lines
};

class PassportServer : public QTcpServer
{
    Q_OBJECT
public:
    // The domain whose accounts the main login sends to the other login address.
    static constexpr std::string_view OtherRealmDomain = "autre.test";
    // Largest request head accepted, in bytes, its final empty line included.
    static constexpr int MaxRequestHead = 16 * 1024;
    // After an error answer, how long and how many bytes the client may still send (read and
    // dropped) before the connection closes, so that it reads the answer rather than a reset.
    static constexpr int LingerMs = 1000;
    static constexpr qint64 MaxLingerBytes = 1024 * 1024;

    PassportServer(Store& store, PassportRegistry& passport, const ServiceOptions& options);
    bool start(quint16 port, const QString& certFile, const QString& keyFile, QString* error);

    // Builds the response for a GET of path with the given Authorization header value.
    LoginDecision respond(std::string_view path, std::string_view authorization);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    LoginDecision login(std::string_view authorization, bool otherRealmLogin);
    // Starts the handshakes of accepted clients while both caps leave room.
    void serveWaiting();

    Store& m_store;
    PassportRegistry& m_passport;
    const ServiceOptions& m_options;
    QSslConfiguration m_ssl;
    int m_connections = 0;
    int m_handshakes = 0; // connections whose TLS handshake is in progress
    int m_counter = 0;
};
