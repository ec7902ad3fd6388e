// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the MD5 digest: the RFC 1321 suite, the trailer boundaries, split feeding, the text
// form, and a seeded comparison with Qt's own MD5.
#include "md5.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtTest>
#include <algorithm>

namespace {

// The view borrows text's bytes with their explicit size, so zero bytes in the random input are
// hashed too.
std::string_view view(const QByteArray& text)
{
    return std::string_view(text.constData(), std::size_t(text.size()));
}

// The reference digest comes from Qt's MD5 as lower-case hex, the same form DigestHex is expected
// to produce.
QByteArray qtMd5Hex(const QByteArray& text)
{
    return QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex();
}

// Each byte is drawn from 0-255. A fixed seed gives the same text on every run, so failures
// reproduce.
QByteArray randomBytes(QRandomGenerator& random, int length)
{
    QByteArray text(length, '\0');
    for (char& c : text)
        c = char(random.bounded(256));
    return text;
}

// Digest of text fed in slices of the given sizes (cycled until the text is used up).
QByteArray digestInSlices(const QByteArray& text, const QList<int>& sizes)
{
    DigestContext context;
    DigestInit(context);
    const auto* p = reinterpret_cast<const unsigned char*>(text.constData());
    qsizetype offset = 0;
    for (int i = 0; offset < text.size(); ++i) {
        // The last slice is cut to what remains; for example, sizes {64} on 1000 bytes feed 15
        // slices of 64 and one of 40.
        const qsizetype n = qMin<qsizetype>(sizes[i % sizes.size()], text.size() - offset);
        DigestUpdate(context, p + offset, std::uint32_t(n));
        offset += n;
    }
    // The 16 raw digest bytes go to hex, so they compare directly with DigestHex of the whole
    // text.
    unsigned char digest[16];
    DigestFinal(context, digest);
    return QByteArray(reinterpret_cast<const char*>(digest), 16).toHex();
}

} // namespace

class TestMd5 : public QObject
{
    Q_OBJECT

private slots:
    void rfcSuite_data();
    void rfcSuite();
    void trailerBoundaries_data();
    void trailerBoundaries();
    void splitUpdates_data();
    void splitUpdates();
    void finalClearsContext();
    void matchesQtOnRandomInput();
};

void TestMd5::rfcSuite_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("hex");

    QTest::newRow("empty") << QByteArray("") << QByteArray("d41d8cd98f00b204e9800998ecf8427e");
    QTest::newRow("a") << QByteArray("a") << QByteArray("0cc175b9c0f1b6a831c399e269772661");
    QTest::newRow("abc") << QByteArray("abc") << QByteArray("900150983cd24fb0d6963f7d28e17f72");
    QTest::newRow("message digest")
        << QByteArray("message digest") << QByteArray("f96b697d7cb7938d525a2f31aaf161d0");
    QTest::newRow("alphabet") << QByteArray("abcdefghijklmnopqrstuvwxyz")
                              << QByteArray("c3fcd3d76192e4007dfb496cca67e13b");
    QTest::newRow("alphanumerics")
        << QByteArray("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789")
        << QByteArray("d174ab98d277d9f5a5611c2c9f419d9f");
    // These 80 bytes cross a 64-byte block boundary, unlike the shorter rows.
    QTest::newRow("digits x 8") << QByteArray("1234567890").repeated(8)
                                << QByteArray("57edf4a22be3c955ac49da2e2107b67a");
}

void TestMd5::rfcSuite()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, hex);
    // The empty digest also holds the bytes 0x00, 0x04, 0x09 and 0x08: each keeps its '0'.
    QCOMPARE(QByteArray::fromStdString(DigestHex(view(text))), hex);
}

void TestMd5::trailerBoundaries_data()
{
    QTest::addColumn<int>("length");
    // 55 buffered bytes leave room for the trailer; 56 push it into a second block.
    for (int length : {55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129})
        QTest::addRow("%d bytes", length) << length;
}

void TestMd5::trailerBoundaries()
{
    QFETCH(int, length);
    // Seeding with the length gives each row its own fixed text.
    QRandomGenerator random{quint32(length)};
    const QByteArray text = randomBytes(random, length);
    QCOMPARE(QByteArray::fromStdString(DigestHex(view(text))), qtMd5Hex(text));
}

void TestMd5::splitUpdates_data()
{
    QTest::addColumn<QList<int>>("sizes");

    QTest::newRow("one byte at a time") << QList<int>{1};
    QTest::newRow("just under a block") << QList<int>{63};
    QTest::newRow("whole blocks") << QList<int>{64};
    QTest::newRow("just over a block") << QList<int>{65};
    QTest::newRow("fill the buffer then blocks") << QList<int>{1, 63, 128, 7};
    // Zero-length updates between real ones must leave the running state unchanged.
    QTest::newRow("empty slices in between") << QList<int>{0, 5, 0, 200};
    QTest::newRow("uneven") << QList<int>{3, 130, 55, 9, 64, 1, 300};
}

void TestMd5::splitUpdates()
{
    QFETCH(QList<int>, sizes);
    // Every row hashes the same 1000-byte text, so only the slicing differs, and the one-shot
    // DigestHex is the reference.
    QRandomGenerator random(1321);
    const QByteArray text = randomBytes(random, 1000);
    QCOMPARE(digestInSlices(text, sizes), QByteArray::fromStdString(DigestHex(view(text))));
}

void TestMd5::finalClearsContext()
{
    DigestContext context;
    DigestInit(context);
    DigestUpdate(context, reinterpret_cast<const unsigned char*>("abc"), 3);
    unsigned char digest[16];
    DigestFinal(context, digest);
    // The check reads the context's whole object representation, sizeof context bytes, and
    // requires each one to be zero after DigestFinal.
    const auto* raw = reinterpret_cast<const unsigned char*>(&context);
    QVERIFY(std::all_of(raw, raw + sizeof context, [](unsigned char b) { return b == 0; }));
}

void TestMd5::matchesQtOnRandomInput()
{
    // Exactly 32 lower-case hex digits are required, so upper-case output or a dropped leading
    // zero fails before the comparison.
    const QRegularExpression form(QStringLiteral("^[0-9a-f]{32}$"));
    QRandomGenerator random(20240607);
    for (int i = 0; i < 500; ++i) {
        // Mostly short texts around the block sizes, with a few long ones.
        const int length = i % 50 == 0 ? int(random.bounded(200000)) : int(random.bounded(300));
        const QByteArray text = randomBytes(random, length);
        const QByteArray ours = QByteArray::fromStdString(DigestHex(view(text)));
        // The digest text itself becomes the failure message.
        QVERIFY2(form.match(QString::fromLatin1(ours)).hasMatch(), ours.constData());
        QCOMPARE(ours, qtMd5Hex(text));
    }
}

QTEST_APPLESS_MAIN(TestMd5)
#include "tst_md5.moc"
