// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the text functions: word extraction, percent coding, Latin-1/UTF-8 conversion.
// Texts are byte strings; rows with 0x00 or high bytes are built with bytes().
#include "UUtils.h"

#include <QtTest>
#include <climits>
#include <string>

namespace {

// A literal as a byte array of its full length, 0x00 bytes included.
template <std::size_t N> QByteArray bytes(const char (&text)[N])
{
    return QByteArray(text, int(N - 1));
}

std::string_view view(const QByteArray& text)
{
    return std::string_view(text.constData(), std::size_t(text.size()));
}

QByteArray toBytes(const std::string& text)
{
    return QByteArray::fromStdString(text);
}

} // namespace

class TestUUtils : public QObject
{
    Q_OBJECT

private slots:
    void getWord_data();
    void getWord();
    void urlEncode_data();
    void urlEncode();
    void urlDecode_data();
    void urlDecode();
    void latin1ToUtf8_data();
    void latin1ToUtf8();
    void utf8ToLatin1_data();
    void utf8ToLatin1();
    void latin1RoundTrip();
    void displayNameCoding();
};

void TestUUtils::getWord_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("n");
    QTest::addColumn<QByteArray>("word");

    QTest::newRow("fourth word") << bytes("MSG 5 N 133") << 4 << bytes("133");
    QTest::newRow("past the last word") << bytes("MSG 5 N 133") << 5 << bytes("");
    QTest::newRow("far past the last word") << bytes("MSG 5 N 133") << INT_MAX << bytes("");
    QTest::newRow("n = 0 is word 1") << bytes("MSG 5 N 133") << 0 << bytes("MSG");
    QTest::newRow("negative n is word 1") << bytes("MSG 5 N 133") << -7 << bytes("MSG");
    QTest::newRow("two spaces: empty word") << bytes("A  B") << 2 << bytes("");
    QTest::newRow("two spaces: word after") << bytes("A  B") << 3 << bytes("B");
    QTest::newRow("leading space: empty word 1") << bytes(" A") << 1 << bytes("");
    QTest::newRow("leading space: word 2") << bytes(" A") << 2 << bytes("A");
    QTest::newRow("trailing space: empty last word") << bytes("A ") << 2 << bytes("");
    QTest::newRow("CR LF trimmed from last word")
        << bytes("CHL 0 15570131571988941333\r\n") << 3 << bytes("15570131571988941333");
    QTest::newRow("tab is no separator") << bytes("A\tB C") << 1 << bytes("A\tB");
    QTest::newRow("controls trimmed at both ends") << bytes("\t\x01Z\x1f\r C") << 1 << bytes("Z");
    QTest::newRow("zero byte inside a word") << bytes("A\0B C") << 1 << bytes("A\0B");
    QTest::newRow("zero bytes trimmed") << bytes("\0A\0 C") << 1 << bytes("A");
    QTest::newRow("high bytes kept") << bytes("\xE9t\xE9 x") << 1 << bytes("\xE9t\xE9");
    QTest::newRow("empty line") << bytes("") << 1 << bytes("");
    QTest::newRow("only controls") << bytes("\r\n") << 1 << bytes("");
}

void TestUUtils::getWord()
{
    QFETCH(QByteArray, line);
    QFETCH(int, n);
    QFETCH(QByteArray, word);
    QCOMPARE(toBytes(GetWord(view(line), n)), word);
}

void TestUUtils::urlEncode_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("encoded");

    QTest::newRow("empty") << bytes("") << bytes("");
    QTest::newRow("letters and digits kept") << bytes("azAZ09") << bytes("azAZ09");
    QTest::newRow("space and dash") << bytes("a b-c") << bytes("a%20b%2Dc");
    QTest::newRow("no byte is unreserved") << bytes(".~_+%*") << bytes("%2E%7E%5F%2B%25%2A");
    QTest::newRow("high byte, upper-case digits") << bytes("\xE9") << bytes("%E9");
    QTest::newRow("zero and 0xFF") << bytes("\0\xFF") << bytes("%00%FF");
    QTest::newRow("around the letters") << bytes("/:@[`{") << bytes("%2F%3A%40%5B%60%7B");
}

void TestUUtils::urlEncode()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, encoded);
    QCOMPARE(toBytes(UrlEncode(view(text))), encoded);
}

void TestUUtils::urlDecode_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("decoded");

    QTest::newRow("empty") << bytes("") << bytes("");
    QTest::newRow("plus stays plus") << bytes("a%20b+c") << bytes("a b+c");
    QTest::newRow("lower-case digits") << bytes("%c3%a9") << bytes("\xC3\xA9");
    QTest::newRow("upper-case digits") << bytes("%C3%A9") << bytes("\xC3\xA9");
    QTest::newRow("zero byte") << bytes("%00x") << bytes("\0x");
    QTest::newRow("escape at the very end") << bytes("ab%41") << bytes("abA");
    // A "%" without two hex digits after it is kept as it stands.
    QTest::newRow("lone % at end") << bytes("ab%") << bytes("ab%");
    QTest::newRow("% and one digit at end") << bytes("ab%4") << bytes("ab%4");
    QTest::newRow("only %") << bytes("%") << bytes("%");
    QTest::newRow("non-hex digits") << bytes("%zz%4g") << bytes("%zz%4g");
    QTest::newRow("%% then escape") << bytes("%%41") << bytes("%A");
}

void TestUUtils::urlDecode()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, decoded);
    // Hex digits just past the end of the view would complete a truncated escape if read.
    const QByteArray backing = text + "41";
    const std::string_view input(backing.constData(), std::size_t(text.size()));
    QCOMPARE(toBytes(UrlDecode(input)), decoded);
}

void TestUUtils::latin1ToUtf8_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("utf8");

    QTest::newRow("empty") << bytes("") << bytes("");
    QTest::newRow("ASCII and zero kept") << bytes("a\0\x7F") << bytes("a\0\x7F");
    QTest::newRow("0x80 is U+0080") << bytes("\x80") << bytes("\xC2\x80");
    QTest::newRow("0x9F is U+009F") << bytes("\x9F") << bytes("\xC2\x9F");
    QTest::newRow("e acute") << bytes("\xE9t\xE9") << bytes("\xC3\xA9t\xC3\xA9");
    QTest::newRow("0xFF") << bytes("\xFF") << bytes("\xC3\xBF");
}

void TestUUtils::latin1ToUtf8()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, utf8);
    QCOMPARE(toBytes(Latin1ToUtf8(view(text))), utf8);
}

void TestUUtils::utf8ToLatin1_data()
{
    QTest::addColumn<QByteArray>("utf8");
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("empty") << bytes("") << bytes("");
    QTest::newRow("ASCII kept") << bytes("abc") << bytes("abc");
    QTest::newRow("U+0080") << bytes("\xC2\x80") << bytes("\x80");
    QTest::newRow("e acute") << bytes("\xC3\xA9t") << bytes("\xE9t");
    QTest::newRow("zero byte becomes 0xFF") << bytes("a\0.") << bytes("a\xFF.");
    QTest::newRow("pair giving zero becomes 0xFF") << bytes("\xC4\x80") << bytes("\xFF");
    QTest::newRow("above U+00FF keeps low bits") << bytes("\xC4\xA9") << bytes("\x29");
    QTest::newRow("lone lead byte at end") << bytes("a\xC3") << bytes("a\xC0");
    QTest::newRow("three-byte sequence in pairs") << bytes("\xE2\x82\xAC") << bytes("\x82\xFF");
    QTest::newRow("left-over byte takes ASCII") << bytes("\xE2\x82\xAC!") << bytes("\x82!");
}

void TestUUtils::utf8ToLatin1()
{
    QFETCH(QByteArray, utf8);
    QFETCH(QByteArray, text);
    // A continuation byte just past the end of the view would change a lone lead byte if read.
    const QByteArray backing = utf8 + "\xA9";
    const std::string_view input(backing.constData(), std::size_t(utf8.size()));
    QCOMPARE(toBytes(Utf8ToLatin1(input)), text);
}

void TestUUtils::latin1RoundTrip()
{
    std::string all;
    for (int c = 1; c <= 255; ++c)
        all.push_back(char(c));
    const std::string utf8 = Latin1ToUtf8(all);
    QCOMPARE(utf8.size(), all.size() + 128);
    QCOMPARE(toBytes(Utf8ToLatin1(utf8)), toBytes(all));
}

void TestUUtils::displayNameCoding()
{
    // Display names go out as Latin1ToUtf8 then UrlEncode, and come back the reverse way.
    QCOMPARE(UrlEncode(Latin1ToUtf8("\xE9")), std::string("%C3%A9"));
    QCOMPARE(Utf8ToLatin1(UrlDecode("%c3%a9")), std::string("\xE9"));
    const std::string name = "Ren\xE9\x20\x80 100% (\xFF)";
    QCOMPARE(Utf8ToLatin1(UrlDecode(UrlEncode(Latin1ToUtf8(name)))), name);
}

QTEST_APPLESS_MAIN(TestUUtils)
#include "tst_UUtils.moc"
