// SPDX-License-Identifier: GPL-2.0-or-later
// The notification session's pure decisions, each over a table of lines or values.
#include "session/SessionRules.h"

#include "UUtils.h"

#include <QTest>

#include <cstring>

using namespace protocol;

class tst_NotificationRules : public QObject
{
    Q_OBJECT
private slots:
    void listBits_data();
    void listBits();
    void statusIndexAndCode_data();
    void statusIndexAndCode();
    void redirection_data();
    void redirection();
    void xfrWords_data();
    void xfrWords();
    void invitation_data();
    void invitation();
    void challengeReply_data();
    void challengeReply();
    void redactedLine_data();
    void redactedLine();
    void decimal_data();
    void decimal();
    void errorReply_data();
    void errorReply();
    void commandErrorText_data();
    void commandErrorText();
};

namespace {

// Turns a string_view result from the rules into a QString, byte for byte as Latin-1. It uses the
// explicit length, so no terminator is needed, and QCOMPARE can print readable text on failure.
QString str(std::string_view text)
{
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

} // namespace

// Every combination of the four list bits: what is shown, sent and asked, in that order.
void tst_NotificationRules::listBits_data()
{
    QTest::addColumn<int>("bits");
    QTest::addColumn<QString>("actions"); // S show, +A add to allow, -A/-B remove, ? ask
    // The table covers all sixteen combinations of FL, AL, BL and RL. For example, FL alone shows
    // the contact and adds it to allow, while FL|AL only shows it. RL alone asks, but RL|BL does
    // nothing at all.
    const struct
    {
        int bits;
        const char* actions;
    } rows[] = {
        {0, ""},           {AL, "-A"},          {BL, "-B"},          {AL | BL, "-A -B"},
        {FL, "S +A"},      {FL | AL, "S"},      {FL | BL, "S"},      {FL | AL | BL, "S"},
        {RL, "?"},         {RL | AL, "-A ?"},   {RL | BL, ""},       {RL | AL | BL, "-A"},
        {FL | RL, "S +A"}, {FL | RL | AL, "S"}, {FL | RL | BL, "S"}, {FL | RL | AL | BL, "S"},
    };
    for (const auto& row : rows)
        QTest::addRow("bits %d", row.bits) << row.bits << QString::fromLatin1(row.actions);
}

// The five decision flags are turned into the action words in a fixed order. A wrong flag, or an
// extra one, therefore yields a different string from the row.
void tst_NotificationRules::listBits()
{
    QFETCH(int, bits);
    QFETCH(QString, actions);
    const rules::ListDecision decision = rules::decideListBits(bits);
    QStringList done;
    if (decision.showContact)
        done << "S";
    if (decision.addToAllow)
        done << "+A";
    if (decision.removeFromAllow)
        done << "-A";
    if (decision.removeFromBlock)
        done << "-B";
    if (decision.askReverseAdd)
        done << "?";
    QCOMPARE(done.join(' '), actions);
}

// Index and code go both ways for the eight selector entries; anything else has neither.
void tst_NotificationRules::statusIndexAndCode_data()
{
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<int>("index");
    // Each code's expected index is its position in this array, and the test also compares it with
    // StatusCodes, so this order and the selector's order must agree.
    const char* codes[] = {"NLN", "BSY", "IDL", "BRB", "AWY", "PHN", "LUN", "HDN"};
    for (int i = 0; i < 8; ++i)
        QTest::newRow(codes[i]) << QByteArray(codes[i]) << i;
    // FLN is not among the eight codes, so it has no index. The rows after it show that only an
    // exact three-letter code matches.
    QTest::newRow("FLN") << QByteArray("FLN") << -1;
    QTest::newRow("digit and code") << QByteArray("0NL") << -1;
    QTest::newRow("space") << QByteArray("N 1") << -1;
    QTest::newRow("empty") << QByteArray() << -1;
}

// A valid code must round-trip: the code at its index equals both the input and StatusCodes. The
// indices -1 and 8, just outside the range, must give an empty view, and this is checked on every
// row.
void tst_NotificationRules::statusIndexAndCode()
{
    QFETCH(QByteArray, code);
    QFETCH(int, index);
    QCOMPARE(rules::statusIndexOf(code.toStdString()), index);
    if (index >= 0) {
        QCOMPARE(str(rules::statusCodeAt(index)), QString::fromLatin1(code));
        QCOMPARE(str(rules::statusCodeAt(index)), str(StatusCodes[index]));
    }
    QVERIFY(rules::statusCodeAt(-1).empty());
    QVERIFY(rules::statusCodeAt(8).empty());
}

void tst_NotificationRules::redirection_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("address"); // empty: no redirection
    QTest::addColumn<int>("port");
    // Only the NS form with a dotted IPv4 address and a decimal port from 1 to 65535 counts as a
    // redirection. Words after the address are ignored, and port 0 and port 65536 are the edges
    // just outside the range.
    QTest::newRow("plain") << QByteArray("XFR 3 NS 207.46.106.145:1863 0 207.46.104.20:1863")
                           << "207.46.106.145" << 1863;
    QTest::newRow("no tail") << QByteArray("XFR 3 NS 127.0.0.1:40000") << "127.0.0.1" << 40000;
    QTest::newRow("highest port") << QByteArray("XFR 3 NS 10.0.0.1:65535") << "10.0.0.1" << 65535;
    QTest::newRow("port 0") << QByteArray("XFR 3 NS 10.0.0.1:0") << "" << 0;
    QTest::newRow("port too big") << QByteArray("XFR 3 NS 10.0.0.1:65536") << "" << 0;
    QTest::newRow("port not decimal") << QByteArray("XFR 3 NS 10.0.0.1:18a3") << "" << 0;
    QTest::newRow("no port") << QByteArray("XFR 3 NS 10.0.0.1") << "" << 0;
    QTest::newRow("host name") << QByteArray("XFR 3 NS example.test:1863") << "" << 0;
    QTest::newRow("IPv6") << QByteArray("XFR 3 NS ::1:1863") << "" << 0;
    QTest::newRow("switchboard") << QByteArray("XFR 3 SB 10.0.0.1:1863 CKI x") << "" << 0;
}

// A redirection is expected exactly when the row gives an address; the port is compared only in
// that case.
void tst_NotificationRules::redirection()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, address);
    QFETCH(int, port);
    const auto found = rules::parseRedirection(line.toStdString());
    QCOMPARE(found.has_value(), !address.isEmpty());
    if (found) {
        QCOMPARE(str(found->address), address);
        QCOMPARE(int(found->port), port);
    }
}

void tst_NotificationRules::xfrWords_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("handOut"); // address|auth for a switchboard
    QTest::newRow("NS") << QByteArray("XFR 3 NS 10.0.0.1:1863 0 10.0.0.2:1863")
                        << int(rules::XfrKind::Notification) << "";
    // For SB the hand-out is the address word plus the word after CKI. A missing auth gives an
    // empty auth field, not a refusal.
    QTest::newRow("SB") << QByteArray("XFR 9 SB 10.0.0.3:1865 CKI 17262740.1050826919.32308")
                        << int(rules::XfrKind::Switchboard)
                        << "10.0.0.3:1865|17262740.1050826919.32308";
    QTest::newRow("SB without auth") << QByteArray("XFR 9 SB 10.0.0.3:1865")
                                     << int(rules::XfrKind::Switchboard) << "10.0.0.3:1865|";
    // The kind word is matched case-sensitively, so lower-case sb is Other.
    QTest::newRow("lower case") << QByteArray("XFR 9 sb 10.0.0.3:1865 CKI x")
                                << int(rules::XfrKind::Other) << "";
    QTest::newRow("bare") << QByteArray("XFR") << int(rules::XfrKind::Other) << "";
}

// parseSwitchboardHandOut is called only on lines that xfrKind classifies as Switchboard. The two
// fields are joined with | so they can be compared in one step.
void tst_NotificationRules::xfrWords()
{
    QFETCH(QByteArray, line);
    QFETCH(int, kind);
    QFETCH(QString, handOut);
    QCOMPARE(int(rules::xfrKind(line.toStdString())), kind);
    if (kind == int(rules::XfrKind::Switchboard)) {
        const auto fields = rules::parseSwitchboardHandOut(line.toStdString());
        QCOMPARE(str(fields.address) + '|' + str(fields.auth), handOut);
    }
}

void tst_NotificationRules::invitation_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("fields"); // id|address|auth|email|name; empty: none
    // An invitation needs the session id, the address, the auth after CKI and an e-mail. The
    // display name is optional and is kept percent-encoded; without the e-mail there is no
    // invitation.
    QTest::newRow("full") << QByteArray("RNG 11752013 10.0.0.5:1863 CKI 849102291.520491113 "
                                        "bob@tandril.test Bob%20B")
                          << "11752013|10.0.0.5:1863|849102291.520491113|bob@tandril.test|Bob%20B";
    QTest::newRow("no name") << QByteArray("RNG 1 10.0.0.5:1863 CKI a.b bob@tandril.test")
                             << "1|10.0.0.5:1863|a.b|bob@tandril.test|";
    QTest::newRow("no e-mail") << QByteArray("RNG 1 10.0.0.5:1863 CKI a.b") << "";
    QTest::newRow("bare") << QByteArray("RNG") << "";
}

// All five fields are compared in order, so a word read from the wrong position shows up as a
// mismatch in the joined text.
void tst_NotificationRules::invitation()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, fields);
    const auto found = rules::parseInvitation(line.toStdString());
    QCOMPARE(found.has_value(), !fields.isEmpty());
    if (found)
        QCOMPARE(QStringList({str(found->sessionId), str(found->address), str(found->auth),
                              str(found->email), str(found->name)})
                     .join('|'),
                 fields);
}

// Digests worked out separately: MD5 of the challenge followed by the product key.
void tst_NotificationRules::challengeReply_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("reply");
    // Every reply has the same first line, ending in 32, which is the length of the hex digest
    // that follows the CRLF.
    QTest::newRow("plain") << QByteArray("CHL 0 15570131571988941333")
                           << QByteArray("MJRG3105B!84DCD0 32\r\n28b3f67ea0bddd70e7a27360a9452afd");
    QTest::newRow("other") << QByteArray("CHL 0 29409134351025259292")
                           << QByteArray("MJRG3105B!84DCD0 32\r\nf58478726ea40baac776ea620dd39a58");
    // This row expects the space inside the challenge to be kept as part of what is digested.
    QTest::newRow("spaces kept") << QByteArray("CHL 0 a b")
                                 << QByteArray(
                                        "MJRG3105B!84DCD0 32\r\n0bb4b908419848ef88cbe8f05e25fe95");
}

// challengeOf takes the challenge out of the line and challengeReply builds the whole reply from
// it; the two are checked together.
void tst_NotificationRules::challengeReply()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, reply);
    QCOMPARE(
        QByteArray::fromStdString(rules::challengeReply(rules::challengeOf(line.toStdString()))),
        reply);
}

void tst_NotificationRules::redactedLine_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("shown");
    QTest::newRow("ticket") << QByteArray(
                                   "USR 7 TWN S t=53*1hAu8ADuD3TEwdXoOMi08sD*2!cMrntTw&p=\r\n")
                            << QByteArray("USR 7 TWN S ***\r\n");
    QTest::newRow("ticket without line end")
        << QByteArray("USR 7 TWN S t=secret&p=x") << QByteArray("USR 7 TWN S ***");
    QTest::newRow("initial") << QByteArray("USR 3 TWN I alice@tandril.test\r\n")
                             << QByteArray("USR 3 TWN I alice@tandril.test\r\n");
    QTest::newRow("other command") << QByteArray("CHG 9 NLN\r\n") << QByteArray("CHG 9 NLN\r\n");
}

void tst_NotificationRules::redactedLine()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, shown);
    QCOMPARE(QByteArray::fromStdString(rules::redactedLine(line.toStdString())), shown);
}

void tst_NotificationRules::decimal_data()
{
    // Only plain digits are accepted: no sign, no empty word, at most ten digits and no more than
    // 2147483647. So 0015 is 15, but eleven digits are refused even when the value is 1.
    QTest::addColumn<QByteArray>("word");
    QTest::addColumn<int>("value"); // -1: refused
    QTest::newRow("zero") << QByteArray("0") << 0;
    QTest::newRow("leading zeros") << QByteArray("0015") << 15;
    QTest::newRow("largest") << QByteArray("2147483647") << 2147483647;
    QTest::newRow("overflow") << QByteArray("2147483648") << -1;
    QTest::newRow("eleven digits") << QByteArray("00000000001") << -1;
    QTest::newRow("sign") << QByteArray("-1") << -1;
    QTest::newRow("plus") << QByteArray("+1") << -1;
    QTest::newRow("empty") << QByteArray() << -1;
    QTest::newRow("letters") << QByteArray("1a") << -1;
}

void tst_NotificationRules::decimal()
{
    QFETCH(QByteArray, word);
    QFETCH(int, value);
    const auto parsed = rules::parseDecimal(word.toStdString());
    // A refused word gives an empty optional, shown here as -1, which no accepted row uses.
    QCOMPARE(parsed ? *parsed : -1, value);
}

// An error reply is three digits, a space and a decimal id; anything else is not one.
void tst_NotificationRules::errorReply_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("code"); // -1: not an error reply
    QTest::addColumn<int>("id");
    QTest::newRow("plain") << QByteArray("205 12") << 205 << 12;
    QTest::newRow("with more words") << QByteArray("913 4 extra") << 913 << 4;
    // Rows that are not replies put 0 in id, which is never checked, because the id is compared
    // only when a reply is found.
    QTest::newRow("no id") << QByteArray("500") << -1 << 0;
    QTest::newRow("id not decimal") << QByteArray("500 x") << -1 << 0;
    QTest::newRow("code not decimal") << QByteArray("5a0 1") << -1 << 0;
    // 2050 is decimal but has four digits, so it is refused.
    QTest::newRow("four digits") << QByteArray("2050 1") << -1 << 0;
    QTest::newRow("command") << QByteArray("ADD 1 FL a a") << -1 << 0;
}

void tst_NotificationRules::errorReply()
{
    QFETCH(QByteArray, line);
    QFETCH(int, code);
    QFETCH(int, id);
    const auto reply = rules::parseErrorReply(line.toStdString());
    QCOMPARE(reply ? reply->code : -1, code);
    if (reply)
        QCOMPARE(reply->transactionId, id);
}

// Each code the servers send has its reason; the command and its list name what failed.
void tst_NotificationRules::commandErrorText_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    // Each row passes the command, its list name and the code. The contact address the test passes
    // is the same in every row, so it appears in every text that names a contact.
    const auto row = [&](const char* name, const char* command, const char* list, int code,
                         const char* text) {
        QTest::newRow(name) << QByteArray(command) << QByteArray(list) << code
                            << QString::fromUtf8(text);
    };
    // The verb comes from the command and its list: ADD with FL adds, with BL blocks and with AL
    // unblocks, and REM with FL removes. REA, XFR and CHG name no contact.
    row("201", "ADD", "FL", 201,
        "Impossible d'ajouter a@tandril.test : paramètre invalide (erreur 201).");
    row("205", "ADD", "FL", 205,
        "Impossible d'ajouter a@tandril.test : adresse inconnue (erreur 205).");
    row("206", "ADD", "FL", 206,
        "Impossible d'ajouter a@tandril.test : nom de domaine manquant (erreur 206).");
    row("208", "ADD", "FL", 208,
        "Impossible d'ajouter a@tandril.test : adresse invalide (erreur 208).");
    row("209", "REA", "", 209, "Impossible de changer de pseudo : pseudo refusé (erreur 209).");
    row("210", "ADD", "FL", 210,
        "Impossible d'ajouter a@tandril.test : liste pleine (erreur 210).");
    row("215", "ADD", "BL", 215,
        "Impossible de bloquer a@tandril.test : déjà dans la liste (erreur 215).");
    row("216", "REM", "FL", 216,
        "Impossible de supprimer a@tandril.test : absent de la liste (erreur 216).");
    row("217", "XFR", "", 217,
        "Impossible d'ouvrir une discussion : contact hors ligne (erreur 217).");
    row("218", "CHG", "", 218, "Impossible de changer d'état : déjà dans cet état (erreur 218).");
    row("219", "ADD", "AL", 219,
        "Impossible de débloquer a@tandril.test : déjà dans la liste opposée (autorisés ou "
        "bloqués) (erreur 219).");
    row("280", "XFR", "", 280,
        "Impossible d'ouvrir une discussion : échec du serveur de discussion (erreur 280).");
    row("281", "XFR", "", 281,
        "Impossible d'ouvrir une discussion : échec du transfert (erreur 281).");
    row("500", "CHG", "", 500, "Impossible de changer d'état : erreur du serveur (erreur 500).");
    row("501", "REA", "", 501, "Impossible de changer de pseudo : erreur du serveur (erreur 501).");
    row("600", "ADD", "FL", 600,
        "Impossible d'ajouter a@tandril.test : serveur occupé (erreur 600).");
    row("601", "ADD", "FL", 601,
        "Impossible d'ajouter a@tandril.test : serveur indisponible (erreur 601).");
    row("800", "REA", "", 800,
        "Impossible de changer de pseudo : changements trop rapides (erreur 800).");
    row("913", "XFR", "", 913,
        "Impossible d'ouvrir une discussion : interdit en mode Invisible ou hors ligne (erreur "
        "913).");
    // A code with no reason of its own falls back to the server-error reason, still followed by
    // its number.
    row("other code", "REM", "BL", 402,
        "Impossible de modifier a@tandril.test : erreur du serveur (erreur 402).");
}

// The expected rows are decoded as UTF-8, but str reads Latin-1, so commandErrorText must return
// accented letters as single Latin-1 bytes.
void tst_NotificationRules::commandErrorText()
{
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, list);
    QFETCH(int, code);
    QFETCH(QString, text);
    QCOMPARE(str(rules::commandErrorText(command.toStdString(), list.toStdString(),
                                         "a@tandril.test", code)),
             text);
}

// No application object is created, since these tests call only the rules functions and need no
// event loop.
QTEST_APPLESS_MAIN(tst_NotificationRules)
#include "tst_NotificationRules.moc"
