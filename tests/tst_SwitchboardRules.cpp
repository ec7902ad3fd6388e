// SPDX-License-Identifier: GPL-2.0-or-later
// tst_SwitchboardRules: the switchboard session's pure decisions, each from a table of plain lines.
#include "Framing.h"
#include "SwitchboardTraffic.h"
#include "session/SessionRules.h"

#include <QTest>

namespace {

// Copies the view's bytes by pointer and length, so zero bytes and bytes that are not valid UTF-8
// survive intact and QCOMPARE can compare them with the expected QByteArray column.
QByteArray bytes(std::string_view text)
{
    return QByteArray(text.data(), qsizetype(text.size()));
}

} // namespace

// Each slot pair is a Qt data-driven test: the _data slot fills a table with one row per case, and
// the matching slot runs once per row, reading the columns with QFETCH.
class tst_SwitchboardRules : public QObject
{
    Q_OBJECT
private slots:
    void address_data();
    void address();
    void invitation_data();
    void invitation();
    void sameAddress_data();
    void sameAddress();
    void errorCode_data();
    void errorCode();
    void textMessage_data();
    void textMessage();
    void splitMessageText_data();
    void splitMessageText();
    void classify_data();
    void classify();
    void redact_data();
    void redact();
};

// The accepted ports run from 1 to 65535. Port 0, 65536, a sign, letters, an empty port and a
// missing colon are all rejected. Rejected rows carry an empty host and port 0 only to fill their
// columns.
void tst_SwitchboardRules::address_data()
{
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<bool>("usable");
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<int>("port");

    QTest::newRow("numeric") << QByteArray("207.46.108.38:1863") << true
                             << QByteArray("207.46.108.38") << 1863;
    QTest::newRow("name") << QByteArray("sb.tandril.test:1") << true
                          << QByteArray("sb.tandril.test") << 1;
    QTest::newRow("highest port") << QByteArray("h:65535") << true << QByteArray("h") << 65535;
    // Split at the first colon: the rest must be a number.
    QTest::newRow("two colons") << QByteArray("h:1:2") << false << QByteArray() << 0;
    QTest::newRow("no colon") << QByteArray("127.0.0.1") << false << QByteArray() << 0;
    QTest::newRow("empty port") << QByteArray("127.0.0.1:") << false << QByteArray() << 0;
    QTest::newRow("port zero") << QByteArray("127.0.0.1:0") << false << QByteArray() << 0;
    QTest::newRow("over 65535") << QByteArray("127.0.0.1:65536") << false << QByteArray() << 0;
    QTest::newRow("signed") << QByteArray("127.0.0.1:+80") << false << QByteArray() << 0;
    QTest::newRow("letters") << QByteArray("127.0.0.1:18a") << false << QByteArray() << 0;
    // Twenty digits are more than any 64-bit integer can hold, so this row expects the number to
    // be rejected instead of overflowing into some accepted port.
    QTest::newRow("huge") << QByteArray("h:99999999999999999999") << false << QByteArray() << 0;
    QTest::newRow("empty") << QByteArray() << false << QByteArray() << 0;
}

void tst_SwitchboardRules::address()
{
    QFETCH(QByteArray, address);
    QFETCH(bool, usable);
    QFETCH(QByteArray, host);
    QFETCH(int, port);
    // Host and port are compared only when the parse succeeds, so the placeholder values in
    // rejected rows are never looked at.
    const auto parsed = rules::parseSwitchboardAddress(address.toStdString());
    QCOMPARE(parsed.has_value(), usable);
    if (parsed) {
        QCOMPARE(bytes(parsed->host), host);
        QCOMPARE(int(parsed->port), port);
    }
}

// The words of an RNG line are: session id, address, CKI, authentication string, caller, then an
// optional display name. The answer column joins the authentication string and the session id with
// one space; for example, "RNG 7 h:1 CKI A c@d" gives "A 7".
void tst_SwitchboardRules::invitation_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<QByteArray>("caller");
    QTest::addColumn<QByteArray>("answer"); // what ANS carries after the account

    QTest::newRow("full") << QByteArray("RNG 11752013 207.46.108.38:1863 CKI 849102291.520491932 "
                                        "bob@tandril.test Bob%20B")
                          << true << QByteArray("207.46.108.38:1863")
                          << QByteArray("bob@tandril.test")
                          << QByteArray("849102291.520491932 11752013");
    QTest::newRow("no display name") << QByteArray("RNG 7 h:1 CKI A c@d") << true
                                     << QByteArray("h:1") << QByteArray("c@d") << QByteArray("A 7");
    // Five words end at the authentication string, so the caller is missing and the whole line is
    // refused.
    QTest::newRow("no caller") << QByteArray("RNG 1 127.0.0.1:1 CKI a") << false << QByteArray()
                               << QByteArray() << QByteArray();
    // Two spaces enclose an empty word: the caller is the empty word 6.
    QTest::newRow("empty caller") << QByteArray("RNG 1 h:1 CKI a  name") << false << QByteArray()
                                  << QByteArray() << QByteArray();
}

void tst_SwitchboardRules::invitation()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, valid);
    QFETCH(QByteArray, address);
    QFETCH(QByteArray, caller);
    QFETCH(QByteArray, answer);
    const auto parsed = rules::parseInvitation(line.toStdString());
    QCOMPARE(parsed.has_value(), valid);
    if (parsed) {
        QCOMPARE(bytes(parsed->address), address);
        QCOMPARE(bytes(parsed->email), caller);
        // In the "full" row, answerAuthentication gives "849102291.520491932 11752013". The
        // session test expects exactly this after "ANS 1 <own address> ".
        QCOMPARE(bytes(rules::answerAuthentication(parsed->auth, parsed->sessionId)), answer);
    }
}

// A conversation is found again by its partner's address whatever the letter case of ASCII
// letters; other bytes compare as they are.
void tst_SwitchboardRules::sameAddress_data()
{
    QTest::addColumn<QByteArray>("a");
    QTest::addColumn<QByteArray>("b");
    QTest::addColumn<bool>("same");
    QTest::newRow("equal") << QByteArray("bob@t.test") << QByteArray("bob@t.test") << true;
    QTest::newRow("case") << QByteArray("BOB@Tandril.Test") << QByteArray("bob@tandril.test")
                          << true;
    QTest::newRow("longer") << QByteArray("bob@t.test") << QByteArray("bob@t.tests") << false;
    QTest::newRow("other letter") << QByteArray("bob@t.test") << QByteArray("rob@t.test") << false;
    // 0xC9 and 0xE9 differ only in bit 0x20, as ASCII case pairs do, yet they must compare
    // unequal. Case folding therefore covers only the letters A to Z.
    QTest::newRow("not ASCII") << QByteArray("\xC9ve@t") << QByteArray("\xE9ve@t") << false;
    // Two empty addresses count as the same.
    QTest::newRow("empty") << QByteArray() << QByteArray() << true;
}

void tst_SwitchboardRules::sameAddress()
{
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    QFETCH(bool, same);
    QCOMPARE(rules::sameAddress(a.toStdString(), b.toStdString()), same);
}

// An error reply is judged only by its first word. The rows show that the word is accepted when,
// as text, it sorts strictly after "000" and before "999". For example, "ACK" fails because 'A'
// sorts after '9', and an empty line fails because it sorts before "000".
void tst_SwitchboardRules::errorCode_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("code"); // empty: not an error reply

    QTest::newRow("217") << QByteArray("217 5") << QByteArray("217");
    QTest::newRow("code alone") << QByteArray("911") << QByteArray("911");
    QTest::newRow("lowest above 000") << QByteArray("001 1") << QByteArray("001");
    // Both bounds are excluded: "000" and "999" themselves are not error codes.
    QTest::newRow("000") << QByteArray("000 1") << QByteArray();
    QTest::newRow("999") << QByteArray("999 1") << QByteArray();
    QTest::newRow("command") << QByteArray("ACK 5") << QByteArray();
    QTest::newRow("lower case") << QByteArray("abc 5") << QByteArray();
    QTest::newRow("empty") << QByteArray() << QByteArray();
    // A text comparison, not a number test: what sorts between counts.
    QTest::newRow("two digits") << QByteArray("21") << QByteArray("21");
    QTest::newRow("digit and letter") << QByteArray("2A0 1") << QByteArray("2A0");
}

void tst_SwitchboardRules::errorCode()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, code);
    const auto found = rules::errorCode(line.toStdString());
    // An absent result is mapped to an empty array, so the empty cell in the code column stands
    // for "not an error reply".
    QCOMPARE(found ? bytes(*found) : QByteArray(), code);
}

// The input is Latin-1 and is sent as UTF-8. Each expected command is built by sentText from a
// transaction id and a body, with ids counting up from 3 for consecutive parts.
void tst_SwitchboardRules::textMessage_data()
{
    QTest::addColumn<QByteArray>("latin1");
    // Every command that carries the text, sent as the window's third and later commands.
    QTest::addColumn<QList<QByteArray>>("commands");

    const auto msg = &switchboardtraffic::sentText;
    // 1546 bytes is the largest body that fits in one message: 1664 bytes of payload minus 118
    // bytes of header.
    const QByteArray a(1546, 'a');
    // The two-byte UTF-8 form that each 0xE9 input byte becomes; this is why a one-byte Latin-1
    // character can push text over the limit.
    const QByteArray e = "\xc3\xa9";
    QTest::newRow("ascii") << QByteArray("Salut") << QList<QByteArray>{msg(3, "Salut")};
    // The length counts UTF-8 bytes, not characters.
    QTest::newRow("accents") << QByteArray("\xe9t\xe9") << QList<QByteArray>{msg(3, e + "t" + e)};
    QTest::newRow("empty") << QByteArray() << QList<QByteArray>{msg(3, "")};
    QTest::newRow("line break kept") << QByteArray("a\r\nb") << QList<QByteArray>{msg(3, "a\r\nb")};

    // Payloads of at most 1664 bytes: 118 of header, 1546 of text.
    QTest::newRow("1546 bytes: one message") << a << QList<QByteArray>{msg(3, a)};
    // 1547 bytes gives 1546 bytes in the first part and 1 byte in the second.
    QTest::newRow("1547 bytes: two") << a + "b" << QList<QByteArray>{msg(3, a), msg(4, "b")};
    // 3000 bytes = 1546 + 1454.
    QTest::newRow("3000 bytes: two")
        << QByteArray(3000, 'x')
        << QList<QByteArray>{msg(3, QByteArray(1546, 'x')), msg(4, QByteArray(1454, 'x'))};
    // 3093 bytes = 1546 + 1546 + 1, so a third part holds the last single byte.
    QTest::newRow("3093 bytes: three")
        << QByteArray(3093, 'x')
        << QList<QByteArray>{msg(3, QByteArray(1546, 'x')), msg(4, QByteArray(1546, 'x')),
                             msg(5, "x")};
    // A two-byte character across the limit moves whole into the next message.
    QTest::newRow("2-byte character on the cut")
        << a.left(1545) + "\xe9" + "b" << QList<QByteArray>{msg(3, a.left(1545)), msg(4, e + "b")};
    // Here 1544 bytes plus the two-byte character make exactly 1546 bytes, so the character stays
    // in the first part and only "b" moves on.
    QTest::newRow("2-byte character ends at the limit")
        << a.left(1544) + "\xe9" + "b" << QList<QByteArray>{msg(3, a.left(1544) + e), msg(4, "b")};
    // 773 characters of two bytes each make 1546 bytes, exactly one full message.
    QTest::newRow("773 accents: one message")
        << QByteArray(773, '\xe9') << QList<QByteArray>{msg(3, e.repeated(773))};
    // 1500 characters make 3000 bytes: 773 characters (1546 bytes) in the first part, and the
    // remaining 727 (1454 bytes) in the second.
    QTest::newRow("1500 accents: two")
        << QByteArray(1500, '\xe9')
        << QList<QByteArray>{msg(3, e.repeated(773)), msg(4, e.repeated(727))};
    // Words: each message ends after a space, and only the last is short.
    QTest::newRow("words: cut after a space")
        << QByteArray("\xe9t\xe9 ").repeated(300)
        << QList<QByteArray>{msg(3, (e + "t" + e + " ").repeated(257)),
                             msg(4, (e + "t" + e + " ").repeated(43))};
}

void tst_SwitchboardRules::textMessage()
{
    QFETCH(QByteArray, latin1);
    QFETCH(QList<QByteArray>, commands);
    // This ties the 1546-byte text budget to the header size: 118 + 1546 = 1664.
    QCOMPARE(rules::TextMessageHeader.size(), std::size_t(118));
    QList<QByteArray> sent;
    // The ids start at 3 because the rows describe the window's third and later commands.
    int id = 3;
    // Each argument string from textMessageArguments is framed as one MSG command. The ids grow by
    // one per part, as the session does.
    for (const std::string& arguments : rules::textMessageArguments(latin1.toStdString()))
        sent << bytes(framing::composeCommand("MSG", id++, arguments, false));
    QCOMPARE(sent, commands);
    // Everything after the command line's CRLF is the payload, and it must never exceed 1664
    // bytes. A full first part measures 118 + 1546 = 1664.
    for (const QByteArray& command : sent)
        QVERIFY(command.size() - command.indexOf("\r\n") - 2 <= 1664);
}

// The body limit of a message, 1546 bytes: its final quarter starts at byte 1160.
void tst_SwitchboardRules::splitMessageText_data()
{
    // The sizes column lists the length of each part in order. The parts are joined again
    // afterwards, which checks that no byte is lost, duplicated or reordered.
    QTest::addColumn<QByteArray>("utf8");
    QTest::addColumn<int>("maxBytes");
    QTest::addColumn<QList<int>>("sizes");

    const QByteArray a(1546, 'a');
    const QByteArray e = "\xc3\xa9";            // two bytes
    const QByteArray euro = "\xe2\x82\xac";     // three bytes
    const QByteArray clef = "\xf0\x9d\x84\x9e"; // four bytes
    // An empty input still yields one part of size 0, never zero parts. This matches the single
    // empty MSG in textMessage's "empty" row.
    QTest::newRow("empty") << QByteArray() << 1546 << QList<int>{0};
    QTest::newRow("exactly the limit") << a << 1546 << QList<int>{1546};
    // "a " plus 1544 bytes makes exactly 1546 bytes. Text that fits is never cut, even when it
    // contains spaces.
    QTest::newRow("spaces only within the limit")
        << "a " + a.left(1544) << 1546 << QList<int>{1546};

    // Between words: after the last white space of the final quarter.
    QTest::newRow("space in the final quarter")
        << a.left(1400) + " " + a.left(500) << 1546 << QList<int>{1401, 500};
    // Each "abcdefg " is 8 bytes with its space at offset 7. The last space inside 1546 bytes is
    // at index 1543, so the cut falls at 1544. The same happens again, and 3200 - 2·1544 = 112
    // bytes remain.
    QTest::newRow("last of many spaces")
        << QByteArray("abcdefg ").repeated(400) << 1546 << QList<int>{1544, 1544, 112};
    // The space at index 1160, the first byte of the final quarter, still counts, so the cut falls
    // just after it, at 1161.
    QTest::newRow("space at the quarter's first byte")
        << a.left(1160) + " " + a.left(500) << 1546 << QList<int>{1161, 500};
    // The space at index 1159 lies before the quarter, so the cut falls at the limit. The second
    // part then holds 1160 + 500 - 1546 = 114 bytes.
    QTest::newRow("space just before the quarter")
        << a.left(1159) + " " + a.left(500) << 1546 << QList<int>{1546, 114};
    // The space at index 1545 is the last byte allowed, so the first part is exactly 1546 bytes.
    QTest::newRow("space exactly at the limit")
        << a.left(1545) + " " + a.left(100) << 1546 << QList<int>{1546, 100};
    // The space at index 1546 is beyond reach and starts the second part: 1 + 100 = 101 bytes.
    QTest::newRow("space just past the limit")
        << a + " " + a.left(100) << 1546 << QList<int>{1546, 101};
    // A tab counts as white space, just like a space.
    QTest::newRow("tab") << a.left(1300) + "\t" + a.left(300) << 1546 << QList<int>{1301, 300};
    QTest::newRow("line feed") << a.left(1300) + "\n" + a.left(300) << 1546
                               << QList<int>{1301, 300};
    // The two bytes C2 A0 do not count as white space, so the cut falls at the limit. Byte 1546 is
    // an ASCII 'a', and 1602 - 1546 = 56 bytes remain.
    QTest::newRow("no-break space is no white space")
        << a.left(1300) + "\xc2\xa0" + a.left(300) << 1546 << QList<int>{1546, 56};
    // The multibyte characters after the space do not change where the cut falls: 200 characters
    // of two bytes each make 400 bytes.
    QTest::newRow("accents, space in the quarter")
        << a.left(1300) + " " + e.repeated(200) << 1546 << QList<int>{1301, 400};
    // Each word is 3 + 3 + 1 = 7 bytes. 220 whole words fill 1540 bytes, and the remaining 80
    // words make 560 bytes.
    QTest::newRow("3-byte words") << (euro + euro + " ").repeated(300) << 1546
                                  << QList<int>{1540, 560};
    // 100 characters of four bytes each make the 400-byte second part.
    QTest::newRow("4-byte characters after the space")
        << a.left(1200) + " " + clef.repeated(100) << 1546 << QList<int>{1201, 400};
    // A line end stays whole: after its LF, or whole in the next part.
    QTest::newRow("CR LF in the quarter")
        << a.left(1300) + "\r\n" + a.left(300) << 1546 << QList<int>{1302, 300};
    // The CR sits at index 1545 and its LF at 1546. Cutting at 1546 would split them, so the cut
    // moves back before the CR, leaving CR, LF and "b" (3 bytes) for the second part.
    QTest::newRow("CR LF across the limit, no space")
        << a.left(1545) + "\r\nb" << 1546 << QList<int>{1545, 3};
    // 1300 + 1 + 244 puts the CR at index 1545. The space in the quarter wins, and the second part
    // is 244 + 2 + 1 = 247 bytes.
    QTest::newRow("CR LF across the limit, a space before")
        << a.left(1300) + " " + a.left(244) + "\r\nb" << 1546 << QList<int>{1301, 247};

    // No white space in the final quarter: at the limit, moved back to a character's start.
    QTest::newRow("2-byte character on the cut") << a.left(1545) + e << 1546 << QList<int>{1545, 2};
    // A cut that falls exactly between two characters stays at the limit.
    QTest::newRow("3-byte character after the limit")
        << a.left(1546) + euro << 1546 << QList<int>{1546, 3};
    // The limit falls after the first of the character's three bytes, so the cut moves back one
    // byte, to 1545.
    QTest::newRow("3-byte cut after its first byte")
        << a.left(1545) + euro << 1546 << QList<int>{1545, 3};
    // The character starts at index 1544, and the limit falls after its second byte. The cut moves
    // back to 1544, and the second part is 3 + 1 = 4 bytes.
    QTest::newRow("3-byte cut after its second byte")
        << a.left(1544) + euro + "b" << 1546 << QList<int>{1544, 4};
    // The character fills bytes 1543 to 1545 and ends exactly at the limit, so nothing moves.
    QTest::newRow("3-byte ends at the limit")
        << a.left(1543) + euro + "b" << 1546 << QList<int>{1546, 1};
    // The limit falls after the third of four bytes, so the cut moves back to the character's
    // start, at 1543.
    QTest::newRow("4-byte cut after its third byte")
        << a.left(1543) + clef << 1546 << QList<int>{1543, 4};
    // 1000 characters of 3 bytes make 3000 bytes. Only 515 whole characters (1545 bytes) fit, and
    // 1455 bytes remain.
    QTest::newRow("3-byte characters only")
        << euro.repeated(1000) << 1546 << QList<int>{1545, 1455};
    // Not UTF-8: no lead byte within reach, so the cut stays at the limit.
    QTest::newRow("continuation bytes only") << QByteArray(10, '\x80') << 4 << QList<int>{4, 4, 2};
}

void tst_SwitchboardRules::splitMessageText()
{
    QFETCH(QByteArray, utf8);
    QFETCH(int, maxBytes);
    QFETCH(QList<int>, sizes);
    const std::string text = utf8.toStdString();
    QList<int> got;
    QByteArray joined;
    for (const std::string_view part : rules::splitMessageText(text, std::size_t(maxBytes))) {
        got << int(part.size());
        joined += bytes(part);
    }
    QCOMPARE(got, sizes);
    QCOMPARE(joined, utf8);
}

void tst_SwitchboardRules::classify_data()
{
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("body");

    // The enum values are stored in the table as int and compared as int.
    const int text = int(rules::PayloadKind::Text);
    const int typing = int(rules::PayloadKind::TypingNotice);
    const int other = int(rules::PayloadKind::Other);
    // The body is everything after the first blank line, here the four UTF-8 bytes of the accented
    // word.
    QTest::newRow("text") << QByteArray("MSG b B 52\r\nMIME-Version: 1.0\r\nContent-Type: "
                                        "text/plain\r\n\r\n\xc3\xa9t\xc3\xa9")
                          << text << QByteArray("\xc3\xa9t\xc3\xa9");
    // What follows the blank line is a lone CRLF, and that becomes the body.
    QTest::newRow("typing notice")
        << QByteArray(
               "MSG b B 9\r\nContent-Type: text/x-msmsgscontrol\r\nTypingUser: b\r\n\r\n\r\n")
        << typing << QByteArray("\r\n");
    // Only the header part counts: a body naming a kind does not make it one.
    QTest::newRow("kind named in body")
        << QByteArray("MSG b B 9\r\nContent-Type: text/x-clientcaps\r\n\r\ntext/plain") << other
        << QByteArray("text/plain");
    // The header part includes the MSG line itself.
    QTest::newRow("kind in command line")
        << QByteArray("MSG text/plain B 4\r\n\r\nhi") << text << QByteArray("hi");
    // The control marker appears first, yet the text kind wins. Which marker comes first does not
    // decide the kind.
    QTest::newRow("both: text wins")
        << QByteArray("MSG b B 9\r\nX: text/x-msmsgscontrol\r\nContent-Type: text/plain\r\n\r\nx")
        << text << QByteArray("x");
    // "Text/Plain" does not match, so the block is classified as other.
    QTest::newRow("case-sensitive")
        << QByteArray("MSG b B 9\r\nContent-Type: Text/Plain\r\n\r\nx") << other << QByteArray("x");
    // Without a blank line there is no body at all, and even a text/plain header is then
    // classified as other.
    QTest::newRow("no blank line")
        << QByteArray("MSG b B 9\r\nContent-Type: text/plain\r\nhello") << other << QByteArray();
    // Only the first blank line separates; later ones belong to the body.
    QTest::newRow("blank line in body")
        << QByteArray("MSG b B 9\r\nContent-Type: text/plain\r\n\r\na\r\n\r\nb") << text
        << QByteArray("a\r\n\r\nb");
}

// The block is kept in a named string for the whole call, so the body read from the result refers
// to live data.
void tst_SwitchboardRules::classify()
{
    QFETCH(QByteArray, block);
    QFETCH(int, kind);
    QFETCH(QByteArray, body);
    const std::string text = block.toStdString();
    const auto payload = rules::classifyMessage(text);
    QCOMPARE(int(payload.kind), kind);
    QCOMPARE(bytes(payload.body), body);
}

void tst_SwitchboardRules::redact_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("traced");

    // In a USR command, the fourth word (the authentication string) is replaced by ***.
    QTest::newRow("USR") << QByteArray("USR 1 me@tandril.test 849102291.520491932")
                         << QByteArray("USR 1 me@tandril.test ***");
    // The trailing CRLF survives the masking.
    QTest::newRow("USR with line end") << QByteArray("USR 3 me@tandril.test secret\r\n")
                                       << QByteArray("USR 3 me@tandril.test ***\r\n");
    // In an ANS command only the fourth word is masked; the session id that follows stays
    // readable.
    QTest::newRow("ANS keeps the session id")
        << QByteArray("ANS 1 me@tandril.test 849102291.520491932 11752013")
        << QByteArray("ANS 1 me@tandril.test *** 11752013");
    // A server reply has OK as its third word, and its fourth word is an address, not a secret, so
    // the line is left unchanged.
    QTest::newRow("USR reply") << QByteArray("USR 1 OK me@tandril.test Me")
                               << QByteArray("USR 1 OK me@tandril.test Me");
    QTest::newRow("ANS reply") << QByteArray("ANS 1 OK") << QByteArray("ANS 1 OK");
    // With no fourth word there is nothing to mask.
    QTest::newRow("no auth word") << QByteArray("USR 1 me") << QByteArray("USR 1 me");
    QTest::newRow("other command")
        << QByteArray("CAL 2 you@tandril.test") << QByteArray("CAL 2 you@tandril.test");
    // The command must be exactly the first word. A longer word that merely contains USR does not
    // trigger masking.
    QTest::newRow("USR inside a word") << QByteArray("XUSR 1 a b") << QByteArray("XUSR 1 a b");
}

void tst_SwitchboardRules::redact()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, traced);
    QCOMPARE(bytes(rules::redactLine(line.toStdString())), traced);
}

QTEST_APPLESS_MAIN(tst_SwitchboardRules)
#include "tst_SwitchboardRules.moc"
