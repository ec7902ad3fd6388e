// SPDX-License-Identifier: GPL-2.0-or-later
// ContactsFixture: a main window whose notification socket is connected to a scripted server,
// for the contact list tests; helpers to read what the window sent and what its rows show.
#pragma once

#include "TestSupport.h"
#include "UNotification.h"
#include "platform/TListView.h"

#include <QTest>

#include <chrono>
#include <functional>
#include <string>

// A signed-in-looking session: TForm1 on ClientSocket1 against a ScriptedServer, transaction
// ids starting at 1 once connected.
struct FormSession
{
    // replyTimeout: the session's wait for the server's answers.
    explicit FormSession(std::chrono::milliseconds replyTimeout = SessionSettings{}.replyTimeout)
        : form(settings(server, replyTimeout))
    {
    }

    ScriptedServer server;
    TForm1 form;

    static SessionSettings settings(const ScriptedServer& server,
                                    std::chrono::milliseconds replyTimeout)
    {
        SessionSettings settings;
        settings.dispatchHost = "127.0.0.1";
        settings.dispatchPort = server.port();
        settings.replyTimeout = replyTimeout;
        return settings;
    }

    bool connect()
    {
        form.Session().UseSocket(true);
        form.Session().ClientSocket1()->Open();
        if (!server.waitForClient() || !server.waitForReceived("VER "))
            return false;
        server.clearReceived();
        form.Session().SetTransactionId(1);
        return true;
    }

    // Everything the window sent since the last call: a marker command is sent last and waited
    // for, so "nothing" is a real answer. Lines are joined by '|', without CR LF.
    QByteArray sent()
    {
        const int marker = form.Session().TransactionId();
        form.SendCommand("PNG", "", true);
        const QByteArray tail = "PNG " + QByteArray::number(marker) + "\r\n";
        if (!server.waitForReceived(tail))
            return "<marker not received>";
        QByteArray all = server.received();
        server.clearReceived();
        all.chop(tail.size());
        all.replace("\r\n", "|");
        if (all.endsWith('|'))
            all.chop(1);
        form.Session().SetTransactionId(
            marker); // the marker takes no id from the test's point of view
        return all;
    }

    // Sends lines over the wire and waits until done() says they have taken effect.
    bool feed(const QByteArray& lines, const std::function<bool()>& done)
    {
        server.send(lines);
        return QTest::qWaitFor(done);
    }

    const TListItem* item(const char* email) { return form.ListView1->Items()->FindByEmail(email); }

    // Captions in display order, joined by ','; as UTF-8.
    QString order()
    {
        TListItems* items = form.ListView1->Items();
        QStringList names;
        for (int row = 0; row < items->Count(); ++row)
            names << QString::fromLatin1(items->Item(row)->Caption.c_str());
        return names.join(',');
    }
};

inline QString fromL1(const std::string& text)
{
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}
