// SPDX-License-Identifier: GPL-2.0-or-later
// ContactsFixture: a main window signed in at a scripted server, for the contact list tests;
// helpers to read what the window sent and what its rows show.
#pragma once

#include "LoopbackSettings.h"
#include "TestSupport.h"
#include "UNotification.h"
#include "platform/TListView.h"

#include <QTest>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>

// A main window signed in as "me@tandril.test" at a ScriptedServer, which answers the sign-in
// as a server would (no Passport: "USR ... OK" at once, an empty list, the first status
// confirmed). The tests count transaction ids from the first command after the sign-in: sent()
// shows them so, restartIds() starts the count again, and wireId() gives the id on the wire.
struct FormSession
{
    // replyTimeout: the session's wait for the server's answers.
    explicit FormSession(std::chrono::milliseconds replyTimeout = SessionSettings{}.replyTimeout)
        : FormSession(SessionSettings{.replyTimeout = replyTimeout})
    {
    }
    // base: the settings but for the server's address.
    explicit FormSession(SessionSettings base)
        : form(loopbackSettings(server.port(), std::move(base)))
    {
    }

    ScriptedServer server;
    TForm1 form;

    // Signs in; with confirmStatus false the first status change ("CHG <id> HDN 0") is left
    // unanswered, the window still waiting for it.
    bool connect(bool confirmStatus = true)
    {
        form.Session().SignIn("me@tandril.test", "secret");
        if (!server.waitForClient() ||
            !server.answerWhen("VER 1 MSNP8 CVR0\r\n", "VER 1 MSNP8 CVR0\r\n") ||
            !server.answerWhen("\r\nCVR 2 ",
                               "CVR 2 5.0.0540 5.0.0540 1.0.0000 http://d http://m\r\n") ||
            !server.answerWhen("\r\nUSR 3 TWN I me@tandril.test\r\n",
                               "USR 3 OK me@tandril.test me@tandril.test 1 0\r\n") ||
            !server.answerWhen("\r\nSYN 4 0\r\n", "SYN 4 1 0 0\r\n") ||
            !server.waitForReceived("CHG 5 HDN 0\r\n"))
            return false;
        if (confirmStatus) {
            server.send("CHG 5 HDN 0\r\n");
            if (!QTest::qWaitFor([this] { return form.Session().SignedIn(); }))
                return false;
        }
        server.clearReceived();
        restartIds(1);
        return true;
    }

    // The next command's id counts as id.
    void restartIds(std::int32_t id)
    {
        server.idBase = form.Session().TransactionId() - id;
        shownIds.clear();
    }
    // The id the next command takes, as the tests count.
    std::int64_t nextId() { return form.Session().TransactionId() - server.idBase; }
    // The id on the wire of what the tests count as id: of the command sent() showed with it
    // since the count last started, or else of the command that takes it next (sent() moves the
    // count on past its marker, so an id already shown is looked up, not worked out).
    std::int64_t wireId(std::int32_t id) const
    {
        const auto found = shownIds.find(id);
        return found != shownIds.end() ? found->second : id + server.idBase;
    }
    std::map<std::int64_t, std::int64_t> shownIds;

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
        // What each id shown stands for on the wire, for answers that name the command they answer.
        for (const QByteArray& line : all.split('|')) {
            const QList<QByteArray> words = line.split(' ');
            bool decimal = false;
            const qlonglong id = words.size() > 1 ? words[1].toLongLong(&decimal) : 0;
            if (decimal)
                shownIds[id - server.idBase] = id;
        }
        // The marker takes no id from the test's point of view.
        ++server.idBase;
        return renumbered(all, server.idBase - 1);
    }

    // Sends lines over the wire and waits until done() says they have taken effect.
    bool feed(const QByteArray& lines, const std::function<bool()>& done)
    {
        server.send(lines);
        return QTest::qWaitFor(done);
    }

    // The row of a contact as the window's model makes it now.
    std::optional<TListItem> item(const char* email)
    {
        return form.ListItems()->FindByEmail(email);
    }

    // Captions in display order, joined by ','; as UTF-8.
    QString order()
    {
        TListItems* items = form.ListItems();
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
