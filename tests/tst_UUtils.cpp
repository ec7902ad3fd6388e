// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the text functions: word extraction, percent coding, Windows-1252/UTF-8 conversion,
// and the widgets' side of the one-byte text. Texts are byte strings; rows with 0x00 or high bytes
// are built with bytes().
#include "Texts.h"
#include "UUtils.h"

#include <QtTest>
#include <climits>
#include <string>

namespace {

// A literal as a byte array of its full length, 0x00 bytes included.
template <std::size_t N> QByteArray bytes(const char (&text)[N])
{
    // N counts the literal's terminating NUL, so N - 1 drops only that one byte. Passing the
    // length explicitly keeps inner 0x00 bytes, so bytes("A\0B") gives 3 bytes.
    return QByteArray(text, int(N - 1));
}

// The view uses the array's explicit size, so embedded zero bytes reach the function under test.
// It borrows the array's storage and must not outlive it.
std::string_view view(const QByteArray& text)
{
    return std::string_view(text.constData(), std::size_t(text.size()));
}

// Results go back into a QByteArray by their full size, so QCOMPARE checks every byte, zeros
// included.
QByteArray toBytes(const std::string& text)
{
    return QByteArray::fromStdString(text);
}

} // namespace

// Each X_data slot declares columns and rows that QTest feeds one row at a time into the slot X
// through QFETCH. The slots without a _data partner run once.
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
    void highBytes_data();
    void highBytes();
    void latin1ToUtf8_data();
    void latin1ToUtf8();
    void utf8ToLatin1_data();
    void utf8ToLatin1();
    void latin1RoundTrip();
    void displayNameCoding();
    void latin1Of_data();
    void latin1Of();
    void widgetsShowWhatUtf8Says();
};

// The rows pin the splitting rule. Words are split on single spaces only, so every extra space
// makes an empty word. An n below 1 reads word 1, and an n past the last word gives an empty
// result. Control bytes such as tab, CR, LF, 0x01, 0x1F and 0x00 are trimmed from both ends of the
// chosen word but kept inside it. High bytes are left alone.
void TestUUtils::getWord_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("n");
    QTest::addColumn<QByteArray>("word");

    QTest::newRow("fourth word") << bytes("MSG 5 N 133") << 4 << bytes("133");
    QTest::newRow("past the last word") << bytes("MSG 5 N 133") << 5 << bytes("");
    // Even with the largest int the result must be empty, not a word from elsewhere in the line.
    QTest::newRow("far past the last word") << bytes("MSG 5 N 133") << INT_MAX << bytes("");
    QTest::newRow("n = 0 is word 1") << bytes("MSG 5 N 133") << 0 << bytes("MSG");
    QTest::newRow("negative n is word 1") << bytes("MSG 5 N 133") << -7 << bytes("MSG");
    // "A  B" splits as "A", "" and "B", so word 2 is empty and B becomes word 3.
    QTest::newRow("two spaces: empty word") << bytes("A  B") << 2 << bytes("");
    QTest::newRow("two spaces: word after") << bytes("A  B") << 3 << bytes("B");
    QTest::newRow("leading space: empty word 1") << bytes(" A") << 1 << bytes("");
    QTest::newRow("leading space: word 2") << bytes(" A") << 2 << bytes("A");
    QTest::newRow("trailing space: empty last word") << bytes("A ") << 2 << bytes("");
    // The CR LF at the line's end is trimmed like any control byte, and the digit string comes
    // back as text, with no numeric parsing.
    QTest::newRow("CR LF trimmed from last word")
        << bytes("CHL 0 15570131571988941333\r\n") << 3 << bytes("15570131571988941333");
    QTest::newRow("tab is no separator") << bytes("A\tB C") << 1 << bytes("A\tB");
    QTest::newRow("controls trimmed at both ends") << bytes("\t\x01Z\x1f\r C") << 1 << bytes("Z");
    // The inner 0x00 survives because bytes() and view() both carry it; in the next row the outer
    // zero bytes are trimmed.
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

// Only ASCII letters and digits pass through. Every other byte, even '.', '~', '_' and 0x00,
// becomes '%' plus two upper-case hex digits; for example '-' (0x2D) becomes %2D.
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
    // These are the bytes just outside the ranges 0-9, A-Z and a-z, so an off-by-one in a range
    // test shows up here.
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

    // Hex digits are accepted in either case, '+' is not read as a space, and %00 yields a real
    // zero byte.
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
    // The first '%' is followed by '%' and '4', not two hex digits, so it is kept. Decoding
    // resumes at the second '%', and "%41" becomes 'A'.
    QTest::newRow("%% then escape") << bytes("%%41") << bytes("%A");
}

void TestUUtils::urlDecode()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, decoded);
    // Hex digits just past the end of the view would complete a truncated escape if read.
    const QByteArray backing = text + "41";
    // For the row "ab%4" the backing is "ab%441". A decoder reading past the view would see "%44"
    // and return "abD" instead of "ab%4".
    const std::string_view input(backing.constData(), std::size_t(text.size()));
    QCOMPARE(toBytes(UrlDecode(input)), decoded);
}

// What Windows-1252 puts at 0x80-0x9F, written as the characters themselves (this source is
// UTF-8); the five bytes it leaves undefined are the C1 controls of the same value.
void TestUUtils::highBytes_data()
{
    // There is one row per byte from 0x80 to 0x9F, named by its hex value. The expected UTF-8 is
    // taken from the table at index b - 0x80.
    QTest::addColumn<QByteArray>("byte");
    QTest::addColumn<QByteArray>("utf8");

    // The entries must stay in byte order: index 0 belongs to 0x80 and index 31 to 0x9F.
    const char* const characters[32] = {
        "€", "\u0081", "‚",      "ƒ", "„",      "…",      "†", "‡",      "ˆ", "‰", "Š",
        "‹", "Œ",      "\u008D", "Ž", "\u008F", "\u0090", "‘", "’",      "“", "”", "•",
        "–", "—",      "˜",      "™", "š",      "›",      "œ", "\u009D", "ž", "Ÿ",
    };
    for (int b = 0x80; b <= 0x9F; ++b)
        QTest::addRow("0x%02X", b) << QByteArray(1, char(b)) << QByteArray(characters[b - 0x80]);
}

// Both ways, and in the middle of ASCII (nothing taken from the neighbours).
void TestUUtils::highBytes()
{
    QFETCH(QByteArray, byte);
    QFETCH(QByteArray, utf8);
    QCOMPARE(toBytes(Latin1ToUtf8(view(byte))), utf8);
    QCOMPARE(toBytes(Utf8ToLatin1(view(utf8))), byte);
    // If the decoder pulled 'a' or 'b' into the multi-byte sequence, or left part of it behind,
    // the result would differ from "a" + byte + "b".
    const QByteArray wrapped = "a" + utf8 + "b";
    QCOMPARE(toBytes(Utf8ToLatin1(view(wrapped))), "a" + byte + "b");
}

void TestUUtils::latin1ToUtf8_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("utf8");

    // Bytes below 0x80, zero included, pass unchanged. 0x80-0x9F follow the table above, and
    // 0xA0-0xFF become U+00A0-U+00FF in two bytes each; for example 0xE9 becomes C3 A9.
    QTest::newRow("empty") << bytes("") << bytes("");
    QTest::newRow("ASCII and zero kept") << bytes("a\0\x7F") << bytes("a\0\x7F");
    QTest::newRow("0xA0 is U+00A0") << bytes("\xA0") << bytes("\xC2\xA0");
    QTest::newRow("e acute") << bytes("\xE9t\xE9") << bytes("\xC3\xA9t\xC3\xA9");
    QTest::newRow("0xFF") << bytes("\xFF") << bytes("\xC3\xBF");
    QTest::newRow("French sentence")
        << bytes("c\x9Cur, 5 \x80, \xAB ok \xBB \x96 fin") << QByteArray("cœur, 5 €, « ok » – fin");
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
    QTest::newRow("e acute") << bytes("\xC3\xA9t") << bytes("\xE9t");
    QTest::newRow("U+00A0 and U+00FF") << bytes("\xC2\xA0\xC3\xBF") << bytes("\xA0\xFF");
    // In this direction a zero byte is not kept: the row fixes it to 0xFF.
    QTest::newRow("zero byte becomes 0xFF") << bytes("a\0.") << bytes("a\xFF.");
    QTest::newRow("French sentence")
        << QByteArray("cœur, 5 €, « ok » – fin") << bytes("c\x9Cur, 5 \x80, \xAB ok \xBB \x96 fin");

    // Valid characters Windows-1252 cannot hold: one '?' each, whatever their length.
    QTest::newRow("C1 control U+0080") << bytes("\xC2\x80.") << bytes("?.");
    QTest::newRow("C1 control U+009F") << bytes("\xC2\x9F.") << bytes("?.");
    QTest::newRow("U+0100") << bytes("\xC4\x80.") << bytes("?.");
    QTest::newRow("three bytes, U+4E2D") << bytes("\xE4\xB8\xAD.") << bytes("?.");
    QTest::newRow("U+FFFD") << bytes("\xEF\xBF\xBD.") << bytes("?.");
    QTest::newRow("four bytes, U+1F600") << bytes("\xF0\x9F\x98\x80.") << bytes("?.");
    // U+10000 and U+10FFFF are the lowest and highest four-byte values, so both must count as one
    // valid character, unlike the out-of-range rows further down.
    QTest::newRow("four bytes, U+10000") << bytes("\xF0\x90\x80\x80.") << bytes("?.");
    QTest::newRow("four bytes, U+10FFFF") << bytes("\xF4\x8F\xBF\xBF.") << bytes("?.");

    // Malformed: one '?' per maximal invalid subpart; the byte that ends one is read again.
    QTest::newRow("stray continuation") << bytes("\x80.") << bytes("?.");
    QTest::newRow("two stray continuations") << bytes("\xBF\xBF.") << bytes("??.");
    // C3 needs a continuation byte and '.' is not one, so C3 alone is the subpart ('?'). The '.'
    // is then read again as plain ASCII.
    QTest::newRow("truncated two-byte, then ASCII") << bytes("\xC3.") << bytes("?.");
    QTest::newRow("lone lead byte at end") << bytes("a\xC3") << bytes("a?");
    QTest::newRow("truncated three-byte, then ASCII") << bytes("\xE2\x82.") << bytes("?.");
    QTest::newRow("truncated three-byte at end") << bytes("\xE2\x82") << bytes("?");
    QTest::newRow("truncated four-byte, then ASCII") << bytes("\xF0\x9F\x98.") << bytes("?.");
    QTest::newRow("truncated, then a whole character") << bytes("\xE2\xC3\xA9") << bytes("?\xE9");
    // C0 and C1 cannot start any valid sequence, so the lead byte and the stray continuation after
    // it each give their own '?'.
    QTest::newRow("overlong two-byte") << bytes("\xC0\xAF.") << bytes("??.");
    QTest::newRow("overlong two-byte C1") << bytes("\xC1\xBF.") << bytes("??.");
    // After E0 only A0-BF is allowed, so 80 ends the subpart at E0 alone. Then 80 and AF are two
    // stray continuations, giving three '?' in all.
    QTest::newRow("overlong three-byte") << bytes("\xE0\x80\xAF.") << bytes("???.");
    QTest::newRow("overlong three-byte, highest") << bytes("\xE0\x9F\xBF.") << bytes("???.");
    QTest::newRow("overlong four-byte") << bytes("\xF0\x8F\xBF\xBF.") << bytes("????.");
    // After ED only 80-9F is allowed, so a surrogate's encoding falls apart into three subparts.
    QTest::newRow("surrogate U+D800") << bytes("\xED\xA0\x80.") << bytes("???.");
    QTest::newRow("surrogate U+DFFF") << bytes("\xED\xBF\xBF.") << bytes("???.");
    // After F4 only 80-8F is allowed, and F5 starts nothing, so each of these four-byte runs gives
    // four '?'.
    QTest::newRow("beyond U+10FFFF, F4") << bytes("\xF4\x90\x80\x80.") << bytes("????.");
    QTest::newRow("beyond U+10FFFF, F5") << bytes("\xF5\x80\x80\x80.") << bytes("????.");
    QTest::newRow("bytes FE FF") << bytes("\xFE\xFF.") << bytes("??.");
    // The Unicode Standard's own example of maximal subparts.
    QTest::newRow("mixed") << bytes("a\xF1\x80\x80\xE1\x80\xC2"
                                    "b\x80"
                                    "c\x80\xBF"
                                    "d")
                           << bytes("a???b?c??d");
}

void TestUUtils::utf8ToLatin1()
{
    QFETCH(QByteArray, utf8);
    QFETCH(QByteArray, text);
    // A continuation byte just past the end of the view would complete a truncated sequence if
    // read.
    const QByteArray backing = utf8 + "\xA9\xA9\xA9";
    // For the row "\xE2\x82" the backing holds E2 82 A9, which a decoder reading past the view
    // would take as one complete three-byte character instead of '?'.
    const std::string_view input(backing.constData(), std::size_t(utf8.size()));
    QCOMPARE(toBytes(Utf8ToLatin1(input)), text);
}

void TestUUtils::latin1RoundTrip()
{
    // Zero is left out because Utf8ToLatin1 turns 0x00 into 0xFF, so it cannot round-trip.
    std::string all;
    for (int c = 1; c <= 255; ++c)
        all.push_back(char(c));
    const std::string utf8 = Latin1ToUtf8(all);
    // Well-formed UTF-8 (Qt's decoder would put U+FFFD for anything else).
    const QString decoded = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
    // Equal sizes mean each of the 255 bytes decoded to exactly one UTF-16 unit.
    QCOMPARE(decoded.size(), qsizetype(all.size()));
    QVERIFY(!decoded.contains(QChar::ReplacementCharacter));
    QCOMPARE(toBytes(Utf8ToLatin1(utf8)), toBytes(all));
}

void TestUUtils::displayNameCoding()
{
    // Display names go out as Latin1ToUtf8 then UrlEncode, and come back the reverse way.
    QCOMPARE(UrlEncode(Latin1ToUtf8("\xE9")), std::string("%C3%A9"));
    // 0x80 becomes a three-byte UTF-8 character, hence three escapes.
    QCOMPARE(UrlEncode(Latin1ToUtf8("\x80")), std::string("%E2%82%AC"));
    QCOMPARE(Utf8ToLatin1(UrlDecode("%c3%a9")), std::string("\xE9"));
    // The name mixes a high byte, a space, 0x80, a literal '%' (encoded as %25), 0xFF, 0x8C and
    // the undefined 0x81, and every layer must carry each of them through unchanged.
    const std::string name = "Ren\xE9\x20\x80 100% (\xFF) \x8C\x81";
    QCOMPARE(Utf8ToLatin1(UrlDecode(UrlEncode(Latin1ToUtf8(name)))), name);
}

// What the user types, as one-byte text.
void TestUUtils::latin1Of_data()
{
    // Characters in the code page map to their byte. Any other character becomes one '?', where a
    // surrogate pair counts as one character and each lone surrogate as one. U+0000 becomes 0xFF,
    // as in the UTF-8 path.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("French") << QStringLiteral("cœur, 5 €, « ok » – l’été")
                            << bytes("c\x9Cur, 5 \x80, \xAB ok \xBB \x96 l\x92\xE9t\xE9");
    QTest::newRow("outside the code page")
        << QStringLiteral("a\u4E2D\u0100\u0080b") << bytes("a???b");
    QTest::newRow("surrogate pair is one character")
        << QStringLiteral("a\U0001F600b") << bytes("a?b");
    QTest::newRow("lone surrogates")
        << QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b") + QChar(0xDC00)
        << bytes("a?b?");
    QTest::newRow("U+0000 becomes 0xFF") << QString(QChar(0)) << bytes("\xFF");
}

void TestUUtils::latin1Of()
{
    QFETCH(QString, typed);
    QFETCH(QByteArray, text);
    QCOMPARE(toBytes(Latin1Of(typed)), text);
}

// A widget shows each byte as the character its UTF-8 form names, and reads it back as that byte.
void TestUUtils::widgetsShowWhatUtf8Says()
{
    std::string all;
    for (int c = 1; c <= 255; ++c)
        all.push_back(char(c));
    const std::string utf8 = Latin1ToUtf8(all);
    // The widget text for all 255 non-zero bytes must equal Qt's decoding of Latin1ToUtf8's
    // output, and Latin1Of must turn it back into the same bytes.
    const QString shown = QStringOf(all);
    QCOMPARE(shown, QString::fromUtf8(utf8.data(), qsizetype(utf8.size())));
    QCOMPARE(toBytes(Latin1Of(shown)), toBytes(all));
}

// This main runs the test object without creating an application object.
QTEST_APPLESS_MAIN(TestUUtils)
#include "tst_UUtils.moc"
