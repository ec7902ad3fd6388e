// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the framing buffer, the word splitter, the command reader, command composition and the
// socket layer's event order.
#include "Framing.h"
#include "LineReader.h"
#include "TestSupport.h"
#include "UUtils.h"
#include "Words.h"
#include "platform/TClientSocket.h"

#include <QEventLoop>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using framing::LineBuffer;

// Framing is covered from bytes up to commands: LineBuffer cuts lines, Words splits one line,
// LineReader joins both with a hook that decides payloads, and TClientSocket delivers bytes
// through its signals.
class tst_Framing : public QObject
{
    Q_OBJECT
private slots:
    void lines_data();
    void lines();
    void overlongLine();
    void discardSpansReads();
    void compose_data();
    void compose();
    void lengthWord_data();
    void lengthWord();
    void manyLinesLinear();
    void wordsAreSplitOnce();
    void wordsReadAsGetWord_data();
    void wordsReadAsGetWord();
    void reader_data();
    void reader();
    void readerHoldsBadLine();
    void socketReadsBeforeDisconnect();
    void socketReentrantRead();
    void socketSendsNothingUnconnected();
    void socketOutputCapped();
    void socketConnectError();
};

// Feeds chunks separated by '|' and collects every complete line, joined by '/'.
void tst_Framing::lines_data()
{
    QTest::addColumn<QByteArray>("chunks");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<QByteArray>("left");
    QTest::newRow("partial line waits")
        << QByteArray("VER 1 MS|NP8\r\n") << QByteArray("VER 1 MSNP8") << QByteArray("");
    QTest::newRow("three in one read")
        << QByteArray("A\r\nB\r\nC\r\nD") << QByteArray("A/B/C") << QByteArray("D");
    // A lone LF at the start ends an empty line, which shows up as the empty text before the first
    // '/'.
    QTest::newRow("leading LF") << QByteArray("\nX\r\n") << QByteArray("/X") << QByteArray("");
    QTest::newRow("leading CR LF") << QByteArray("\r\nX\r\n") << QByteArray("/X") << QByteArray("");
    // Without a CR, the byte before the LF is cut as if it were the CR, so "ABC\n" yields "AB".
    QTest::newRow("LF without CR loses a byte")
        << QByteArray("ABC\n") << QByteArray("AB") << QByteArray("");
    // A CR at the end of one read and its LF at the start of the next still make a single line.
    QTest::newRow("CR and LF split")
        << QByteArray("OUT\r|\n") << QByteArray("OUT") << QByteArray("");
}

void tst_Framing::lines()
{
    QFETCH(QByteArray, chunks);
    QFETCH(QByteArray, expected);
    QFETCH(QByteArray, left);
    LineBuffer buffer;
    QByteArrayList got;
    // Every complete line is taken after each append; whatever stays in view() is the unfinished
    // tail, compared with left.
    for (const QByteArray& chunk : chunks.split('|')) {
        buffer.append(std::string_view(chunk.constData(), std::size_t(chunk.size())));
        std::string line;
        while (buffer.takeLine(line) == LineBuffer::Status::Complete)
            got << QByteArray::fromStdString(line);
    }
    QCOMPARE(got.join('/'), expected);
    QCOMPARE(QByteArray::fromStdString(std::string(buffer.view())), left);
}

void tst_Framing::overlongLine()
{
    LineBuffer buffer;
    buffer.append(std::string(framing::MaxLineLength, 'x'));
    std::string line;
    // MaxLineLength bytes with no line end are still waiting, and one more byte turns the line
    // into TooLong.
    QCOMPARE(buffer.takeLine(line), LineBuffer::Status::Incomplete);
    buffer.append("y");
    QCOMPARE(buffer.takeLine(line), LineBuffer::Status::TooLong);
    // A line of exactly the limit is still a line.
    LineBuffer ok;
    // Content of MaxLineLength - 1 bytes followed by CR LF completes, and the taken line holds
    // neither the CR nor the LF.
    ok.append(std::string(framing::MaxLineLength - 1, 'x') + "\r\n");
    QCOMPARE(ok.takeLine(line), LineBuffer::Status::Complete);
    QCOMPARE(line.size(), framing::MaxLineLength - 1);
}

void tst_Framing::discardSpansReads()
{
    LineBuffer buffer;
    buffer.append("ab");
    // discard() drops what is held now and remembers the rest, so the first 3 bytes of the next
    // append, "cde", are dropped as well.
    buffer.discard(5); // payload of 5: 2 here, 3 still to come
    QCOMPARE(buffer.size(), std::size_t(0));
    buffer.append("cdeNEXT\r\n");
    std::string line;
    QCOMPARE(buffer.takeLine(line), LineBuffer::Status::Complete);
    QCOMPARE(line, std::string("NEXT"));
    QCOMPARE(buffer.pendingDiscard(), std::size_t(0));
}

void tst_Framing::compose_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<int>("id");
    QTest::addColumn<QByteArray>("arguments");
    QTest::addColumn<bool>("lineEnd");
    QTest::addColumn<QByteArray>("expected");
    // With no arguments, no space follows the id.
    QTest::newRow("no arguments") << QByteArray("OUT") << 12 << QByteArray() << true
                                  << QByteArray("OUT 12\r\n");
    QTest::newRow("arguments") << QByteArray("VER") << 1 << QByteArray("MSNP8 CVR0") << true
                               << QByteArray("VER 1 MSNP8 CVR0\r\n");
    // With lineEnd false nothing is added after the arguments, so a payload can follow its own
    // header line as it is.
    QTest::newRow("payload, no line end") << QByteArray("QRY") << 9 << QByteArray("ID 32\r\n0123")
                                          << false << QByteArray("QRY 9 ID 32\r\n0123");
}

void tst_Framing::compose()
{
    QFETCH(QByteArray, command);
    QFETCH(int, id);
    QFETCH(QByteArray, arguments);
    QFETCH(bool, lineEnd);
    QFETCH(QByteArray, expected);
    QCOMPARE(QByteArray::fromStdString(framing::composeCommand(command.toStdString(), id,
                                                               arguments.toStdString(), lineEnd)),
             expected);
}

void tst_Framing::lengthWord_data()
{
    QTest::addColumn<QByteArray>("word");
    QTest::addColumn<int>("expected"); // -1: refused
    QTest::newRow("zero") << QByteArray("0") << 0;
    QTest::newRow("number") << QByteArray("133") << 133;
    QTest::newRow("empty") << QByteArray("") << -1;
    QTest::newRow("sign") << QByteArray("-1") << -1;
    QTest::newRow("letters") << QByteArray("12a") << -1;
    // 1048576 is the largest length accepted; 1048577 is refused, and so is a number too big for
    // any integer, which is not wrapped.
    QTest::newRow("limit") << QByteArray("1048576") << 1048576;
    QTest::newRow("over limit") << QByteArray("1048577") << -1;
    QTest::newRow("huge") << QByteArray("99999999999999999999") << -1;
}

void tst_Framing::lengthWord()
{
    QFETCH(QByteArray, word);
    QFETCH(int, expected);
    const auto length = framing::parseLength(word.toStdString());
    // parseLength gives an empty optional when it refuses, mapped here to -1.
    QCOMPARE(length ? int(*length) : -1, expected);
}

void tst_Framing::manyLinesLinear()
{
    // One huge read of many short lines: every line comes out, and the buffer ends empty.
    std::string input;
    // 200000 lines go in one append; only the count and the empty buffer at the end are checked.
    for (int i = 0; i < 200000; ++i)
        input += "NLN NLN a" + std::to_string(i) + "@x.com A 0\r\n";
    LineBuffer buffer;
    buffer.append(input);
    std::string line;
    int count = 0;
    while (buffer.takeLine(line) == LineBuffer::Status::Complete)
        ++count;
    QCOMPARE(count, 200000);
    QCOMPARE(buffer.size(), std::size_t(0));
}

void tst_Framing::wordsAreSplitOnce()
{
    // Words are numbered from 1, and index 0 or any index past the end gives an empty view rather
    // than failing.
    const framing::Words words("USR 7 TWN S t=a  b");
    QCOMPARE(words.size(), std::size_t(7));
    QCOMPARE(words.view(1), std::string_view("USR"));
    QCOMPARE(words.view(5), std::string_view("t=a"));
    QCOMPARE(words.view(6), std::string_view()); // two spaces: an empty word between
    QCOMPARE(words.view(7), std::string_view("b"));
    QCOMPARE(words.view(8), std::string_view());
    QCOMPARE(words.view(0), std::string_view());
    // after(4) is the rest of the line after word 4 and its space, with the double space kept;
    // after the last word it is empty.
    QCOMPARE(words.after(4), std::string_view("t=a  b"));
    QCOMPARE(words.after(7), std::string_view());
}

// The client reads words with GetWord; the shared splitter's trimmed words are the same at every
// index, also around the edges (index 0 and below, past the end, stray control bytes).
void tst_Framing::wordsReadAsGetWord_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("command") << QByteArray("NLN NLN a@b.test Name 0");
    QTest::newRow("empty line") << QByteArray("");
    QTest::newRow("empty words") << QByteArray(" A  B ");
    QTest::newRow("bare LF left a CR") << QByteArray("OUT OTH\r");
    QTest::newRow("control bytes") << QByteArray("\tX\x01 Y\t \x1f");
    QTest::newRow("high bytes kept") << QByteArray("MSG a \xe9t\xe9 5");
}

void tst_Framing::wordsReadAsGetWord()
{
    QFETCH(QByteArray, line);
    const std::string text = line.toStdString();
    const framing::Words words(text);
    // n runs from -1 to two past the last word, so both edges are compared as well as the words
    // themselves.
    for (int n = -1; n <= int(words.size()) + 2; ++n)
        QCOMPARE(std::string(words.trimmed(n)), GetWord(text, n));
}

// A reader whose hook frames "MSG ... <length>" payloads, drops "NOT <length>" payloads and
// refuses a MSG length that is not a number. Chunks are separated by '|'; each command comes out
// as its line, with "[payload]" when one was framed, joined by '/'.
void tst_Framing::reader_data()
{
    QTest::addColumn<QByteArray>("chunks");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<int>("last"); // status of the final next()
    QTest::addColumn<int>("hooked");
    // Statuses go through int so that rows can hold them; last is the status of the next() call
    // that ended reading.
    const int incomplete = int(framing::LineReader::Status::Incomplete);
    QTest::newRow("lines") << QByteArray("VER 1 MSNP8\r\nCVR 2\r\n")
                           << QByteArray("VER 1 MSNP8/CVR 2") << incomplete << 2;
    // The MSG line's CR and LF arrive in different reads, its 5 payload bytes span two more, and
    // OUT arrives in the same read as "lo".
    QTest::newRow("payload across reads") << QByteArray("MSG a A 5\r|\nhel|lo|OUT\r\n")
                                          << QByteArray("MSG a A 5[hello]/OUT") << incomplete << 2;
    // A length of 0 still frames a payload, shown as "[]", rather than none.
    QTest::newRow("empty payload")
        << QByteArray("MSG a A 0\r\nOUT\r\n") << QByteArray("MSG a A 0[]/OUT") << incomplete << 2;
    // Payload bytes are counted, not scanned, so CR LF inside the 4 bytes ends nothing.
    QTest::newRow("payload holds CR LF") << QByteArray("MSG a A 4\r\n\r\n\r\nX\r\n")
                                         << QByteArray("MSG a A 4[\r\n\r\n]/X") << incomplete << 2;
    // Only 3 of the 9 payload bytes have come, so nothing is returned; the hook ran once, for the
    // MSG line.
    QTest::newRow("waiting for payload")
        << QByteArray("MSG a A 9\r\nabc") << QByteArray("") << incomplete << 1;
    // The 6 dropped bytes are consumed across three reads and never returned, and CHL right after
    // them is read as the next line.
    QTest::newRow("dropped payload spans reads") << QByteArray("NOT 6\r\nab|cd|efCHL 0 1\r\n")
                                                 << QByteArray("NOT 6/CHL 0 1") << incomplete << 2;
    // The length "x" makes the hook return bad(), reading stops with BadLength, and the last OUT
    // never reaches the hook.
    QTest::newRow("bad length") << QByteArray("OUT\r\nMSG a A x\r\nOUT\r\n") << QByteArray("OUT")
                                << int(framing::LineReader::Status::BadLength) << 2;
    // No line end comes within the limit: OUT was hooked, and the overlong line never is.
    QTest::newRow("line too long")
        << QByteArray("OUT\r\n") + QByteArray(qsizetype(framing::MaxLineLength) + 1, 'x')
        << QByteArray("OUT") << int(framing::LineReader::Status::TooLong) << 1;
}

void tst_Framing::reader()
{
    QFETCH(QByteArray, chunks);
    QFETCH(QByteArray, expected);
    QFETCH(int, last);
    QFETCH(int, hooked);
    int calls = 0;
    // The hook sees each command line once, counted in calls, and says how many bytes follow it
    // and whether they are returned or dropped.
    framing::LineReader reader([&](const framing::Words& words) {
        ++calls;
        if (words.view(1) == "NOT")
            return framing::Payload::dropped(*framing::parseLength(words.view(2)));
        if (words.view(1) != "MSG")
            return framing::Payload::none();
        const auto length = framing::parseLength(words.view(4));
        return length ? framing::Payload::bytes(*length) : framing::Payload::bad();
    });
    QByteArrayList got;
    framing::LineReader::Status status = framing::LineReader::Status::Incomplete;
    for (const QByteArray& chunk : chunks.split('|')) {
        reader.append(std::string_view(chunk.constData(), std::size_t(chunk.size())));
        framing::LineReader::Frame frame;
        // next() returns Command while whole commands are held; any other status ends the inner
        // loop, and only Incomplete lets the next chunk be appended.
        while ((status = reader.next(frame)) == framing::LineReader::Status::Command) {
            QByteArray text = QByteArray::fromStdString(frame.words.line());
            if (frame.hasPayload)
                text += "[" + QByteArray::fromStdString(frame.payload) + "]";
            got << text;
        }
        if (status != framing::LineReader::Status::Incomplete)
            break;
    }
    QCOMPARE(got.join('/'), expected);
    QCOMPARE(int(status), last);
    QCOMPARE(calls, hooked);
}

// A refused line stays where it was (the connection ends on it), and what is held is counted
// with a line whose payload is still arriving.
void tst_Framing::readerHoldsBadLine()
{
    framing::LineReader reader([](const framing::Words& words) {
        return words.view(1) == "QRY" ? framing::Payload::bytes(4) : framing::Payload::bad();
    });
    // 13 bytes are held: 9 for "QRY 1 x 4", 2 for CR LF and 2 of payload, because the line stays
    // until its payload is whole.
    reader.append("QRY 1 x 4\r\nab");
    framing::LineReader::Frame frame;
    QCOMPARE(reader.next(frame), framing::LineReader::Status::Incomplete);
    QVERIFY(reader.awaitingPayload());
    QCOMPARE(reader.buffered(), std::size_t(13));
    reader.append("cdBAD 2\r\n");
    // "cd" completes the 4-byte payload, so the QRY command comes out with "abcd".
    QCOMPARE(reader.next(frame), framing::LineReader::Status::Command);
    QCOMPARE(frame.payload, std::string("abcd"));
    // The hook refuses BAD; its 7 bytes, "BAD 2" and CR LF, stay held, and frame.words holds the
    // refused line.
    QCOMPARE(reader.next(frame), framing::LineReader::Status::BadLength);
    QCOMPARE(frame.words.line(), std::string("BAD 2"));
    QCOMPARE(reader.buffered(), std::size_t(7));
    // clear() empties the held bytes and forgets the payload being awaited.
    reader.clear();
    QCOMPARE(reader.buffered(), std::size_t(0));
    QVERIFY(!reader.awaitingPayload());
}

void tst_Framing::socketReadsBeforeDisconnect()
{
    ScriptedServer server;
    TClientSocket socket;
    socket.setAddress("127.0.0.1");
    socket.setPort(server.port());
    QByteArray got;
    QStringList events;
    connect(&socket, &TClientSocket::OnConnect, this, [&] { events << "connect"; });
    connect(&socket, &TClientSocket::OnRead, this,
            [&](TClientSocket* s) { got += QByteArray::fromStdString(s->ReceiveText()); });
    connect(&socket, &TClientSocket::OnDisconnect, this, [&] { events << "disconnect"; });
    // Open() connects asynchronously; the QTRY_ macros keep processing events until their
    // condition holds or they time out.
    socket.Open();
    QVERIFY(server.waitForClient());
    QTRY_VERIFY(socket.Active());
    server.send("OUT OTH\r\n");
    // The server sends and closes at once, yet the read must still be delivered before
    // OnDisconnect, with no other event in between.
    server.closeClient();
    QTRY_COMPARE(events, QStringList({"connect", "disconnect"}));
    QCOMPARE(got, QByteArray("OUT OTH\r\n"));
    QVERIFY(!socket.Active());
}

void tst_Framing::socketReentrantRead()
{
    // A read handler that waits in a nested loop still gets the data that arrives meanwhile.
    ScriptedServer server;
    TClientSocket socket;
    socket.setAddress("127.0.0.1");
    socket.setPort(server.port());
    QByteArrayList reads;
    int depth = 0;
    int maxDepth = 0;
    // The first read handler asks for more and waits in a nested loop; the second OnRead then runs
    // inside it, which a maxDepth of 2 shows.
    connect(&socket, &TClientSocket::OnRead, this, [&](TClientSocket* s) {
        reads << QByteArray::fromStdString(s->ReceiveText());
        ++depth;
        maxDepth = std::max(maxDepth, depth);
        if (reads.size() == 1) {
            server.send("second\r\n");
            QEventLoop loop;
            QTimer::singleShot(5000, &loop, &QEventLoop::quit);
            // Queued, so the quit is posted when OnRead is emitted and runs only after the direct
            // handler for that read; the 5 s timer ends the wait if no read comes.
            connect(&socket, &TClientSocket::OnRead, &loop, &QEventLoop::quit,
                    Qt::QueuedConnection);
            loop.exec();
        }
        --depth;
    });
    socket.Open();
    QVERIFY(server.waitForClient());
    server.send("first\r\n");
    QTRY_COMPARE(reads.size(), 2);
    QCOMPARE(reads, QByteArrayList({"first\r\n", "second\r\n"}));
    QCOMPARE(maxDepth, 2);
}

void tst_Framing::socketSendsNothingUnconnected()
{
    TClientSocket socket;
    QVERIFY(!socket.SendText("VER 1 MSNP8 CVR0\r\n")); // not connected: dropped, no event
    QVERIFY(!socket.Active());
}

void tst_Framing::socketOutputCapped()
{
    // A peer that reads nothing: output past the cap drops the connection as lost, once.
    ScriptedServer server;
    TClientSocket socket;
    socket.setAddress("127.0.0.1");
    socket.setPort(server.port());
    // setMaxPendingOutput limits the bytes waiting to go out, and the peer reads nothing, so sent
    // bytes pile up.
    socket.setMaxPendingOutput(1000);
    QSignalSpy disconnects(&socket, &TClientSocket::OnDisconnect);
    QSignalSpy errors(&socket, &TClientSocket::OnError);
    socket.Open();
    QVERIFY(server.waitForClient());
    QTRY_VERIFY(socket.Active());
    const std::string chunk(600, 'x');
    QVERIFY(socket.SendText(chunk)); // within the cap: queued
    QCOMPARE(disconnects.count(), 0);
    QVERIFY(!socket.SendText(chunk)); // 1200 unsent bytes would pass it
    // Passing the cap is reported through OnDisconnect, not OnError, and only once, although later
    // sends are refused as well.
    QTRY_COMPARE(disconnects.count(), 1);
    QVERIFY(!socket.Active());
    QVERIFY(!socket.SendText(chunk)); // nothing more goes out and nothing more is reported
    QCoreApplication::processEvents();
    QCOMPARE(disconnects.count(), 1);
    QCOMPARE(errors.count(), 0);
}

void tst_Framing::socketConnectError()
{
    // Nothing listens on the port of a server that has just been closed.
    quint16 port = 0;
    {
        // The fixture is destroyed at the end of this block, so its port has been closed before
        // Open().
        ScriptedServer gone;
        port = gone.port();
    }
    TClientSocket socket;
    socket.setAddress("127.0.0.1");
    socket.setPort(port);
    int errors = 0;
    QSignalSpy disconnects(&socket, &TClientSocket::OnDisconnect);
    // The handler gets the code by reference, checks that it is non-zero and sets it to 0; exactly
    // one OnError and no OnDisconnect are expected for a connection that never opened.
    connect(&socket, &TClientSocket::OnError, this, [&](TClientSocket*, int& code) {
        QVERIFY(code != 0);
        code = 0;
        ++errors;
    });
    socket.Open();
    QTRY_COMPARE(errors, 1);
    // processEvents gives a late second error or disconnect the chance to arrive before the counts
    // are checked.
    QCoreApplication::processEvents();
    QCOMPARE(errors, 1);
    QCOMPARE(disconnects.count(), 0);
    QVERIFY(!socket.Active());
}

QTEST_MAIN(tst_Framing)
#include "tst_Framing.moc"
