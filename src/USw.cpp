// USw: the chat window, its switchboard framing and its session.
#include "USw.h"

#include "Texts.h"
#include "UUtils.h"
#include "platform/Dialogs.h"

#include <string_view>

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QStatusBar>

TSwForm::TSwForm(QWidget* owner, const std::string& ownAccount, const std::string& partner,
                 TextCallback onClosed, TextCallback onNeedSwitchboard)
    : QWidget(owner, Qt::Window)
{
    setupUi(this);
    SwSock = new TClientSocket(this);
    Timer1 = new QTimer(this);
    Timer1->setInterval(2000);
    StatusPanels[0] = new QLabel(QStringLiteral("Closed"), StatusBar1);
    StatusPanels[0]->setFixedWidth(40);
    StatusPanels[1] = new QLabel(StatusBar1);
    StatusPanels[1]->setMinimumWidth(50);
    StatusBar1->addWidget(StatusPanels[0]);
    StatusBar1->addWidget(StatusPanels[1], 1);

    m_anchors.anchor(RichEdit1, akAll);
    m_anchors.anchor(Edit1, akLeft | akRight | akBottom);
    m_anchors.anchor(StatusBar1, akLeft | akRight | akBottom);

    setWindowTitle(QString::fromLatin1(partner.data(), qsizetype(partner.size())));
    OnClosed = std::move(onClosed);
    OnNeedSwitchboard = std::move(onNeedSwitchboard);
    OwnAccount = ownAccount;
    Partner = partner;
    TransactionId = 1;

    wireEvents();
    Edit1->setFocus();
    show();
}

void TSwForm::wireEvents()
{
    connect(SwSock, &TClientSocket::OnConnect, this, &TSwForm::SwSockConnect);
    connect(SwSock, &TClientSocket::OnRead, this, &TSwForm::SwSockRead);
    connect(SwSock, &TClientSocket::OnDisconnect, this, &TSwForm::SwSockDisconnect);
    connect(SwSock, &TClientSocket::OnError, this, &TSwForm::SwSockError);
    connect(Timer1, &QTimer::timeout, this, &TSwForm::Timer1Timer);
    // Enter is seen before QLineEdit acts on it, so it can be swallowed.
    Edit1->installEventFilter(this);
}

TSwForm::~TSwForm()
{
    if (SwSock->Active())
        SwSock->SendText("OUT\r\n");
}

void TSwForm::StartSession(const std::string& address, const std::string& auth, bool callMode)
{
    if (SwSock->Active())
        return;
    SessionStarted = true;
    AuthString = auth;
    CallMode = callMode;

    // The servers always send "host:port"; anything else is shown as a failed connection.
    const std::size_t colon = address.find(':');
    const std::string portText =
        colon == std::string::npos ? std::string() : address.substr(colon + 1);
    const auto port = framing::parseLength(portText);
    if (colon == std::string::npos || portText.empty() || !port || *port == 0 || *port > 65535) {
        SwSock->Close(); // an attempt still in progress goes too
        SessionOpen = false;
        setPanel(0, QStringLiteral("Erreur"));
        return;
    }
    SwSock->setHost(address.substr(0, colon));
    SwSock->setPort(quint16(*port));
    setPanel(1, QStringLiteral("Connexion en cours..."));
    // Open drops an earlier attempt that has not connected yet.
    SwSock->Open();
}

void TSwForm::SendCommand(const std::string& command, const std::string& arguments,
                          bool appendLineEnd)
{
    const std::string text =
        framing::composeCommand(command, TransactionId, arguments, appendLineEnd);
    TransactionId = std::int32_t(std::uint32_t(TransactionId) + 1u);
    SwSock->SendText(text);
}

void TSwForm::ProcessLine(const std::string& line)
{
    const std::string code = line.substr(0, 3);
    // Error replies are three digits; letters sort above digits, so no command name counts.
    if (code > "000" && code < "999")
        AppendLine("Erreur: " + code, QColor(0, 128, 0));
    if (code == "USR")
        SendCommand("CAL", Partner, true);
    if (code == "ANS" || code == "JOI") {
        SessionOpen = true;
        WasOpen = true;
        setPanel(0, QStringLiteral("Ouvert"));
        setPanel(1, QString());
        if (SendPending && !Edit1->text().isEmpty()) {
            SendPending = false;
            SendTypedText();
        }
    }
    if (code == "NAK") {
        Timer1->stop();
        setPanel(1, QStringLiteral("Erreur pendant l'envoi du message"));
        SwSock->SendText("OUT\r\n");
    }
    if (code == "OUT" || code == "BYE")
        SwSock->SendText("OUT\r\n");
}

void TSwForm::SendTypedText()
{
    // Always the same 118 bytes; the client sends plain text only.
    static constexpr std::string_view header = "MIME-Version: 1.0\r\n"
                                               "Content-Type: text/plain; charset=UTF-8\r\n"
                                               "X-MMS-IM-Format: FN=Arial; EF=; CO=000000; CS=0; "
                                               "PF=31\r\n"
                                               "\r\n";
    const std::string text = Latin1Of(Edit1->text());
    const std::string payload = std::string(header) + Latin1ToUtf8(text);
    SendCommand("MSG", "N " + std::to_string(payload.size()) + "\r\n" + payload, false);
    AppendLine(text, QColor(255, 0, 0));
    Edit1->clear();
}

void TSwForm::ProcessMessage(const std::string& block)
{
    // The header part includes the MSG line itself.
    const std::size_t blank = block.find("\r\n\r\n");
    if (blank == std::string::npos)
        return;
    const std::string_view headerPart = std::string_view(block).substr(0, blank);
    if (headerPart.find("text/plain") != std::string_view::npos) {
        AppendLine(Utf8ToLatin1(std::string_view(block).substr(blank + 4)), QColor(0, 0, 255));
        setPanel(1, QString());
        if (!isActiveWindow())
            platform::RequestAttention(this);
        if (OnNewMessage)
            OnNewMessage(this);
    } else if (headerPart.find("text/x-msmsgscontrol") != std::string_view::npos) {
        setPanel(1, QStringLiteral("User is typing..."));
        // Not restarted: the notice goes at most 2000 ms after the first one of a series.
        if (!Timer1->isActive())
            Timer1->start();
    }
}

void TSwForm::AppendLine(const std::string& text, const QColor& colour)
{
    RichEdit1->setUpdatesEnabled(false);
    QTextCursor cursor = RichEdit1->textCursor();
    cursor.movePosition(QTextCursor::End);
    QTextCharFormat format;
    format.setForeground(colour);
    if (m_hasLines)
        cursor.insertBlock(QTextBlockFormat(), format);
    else
        cursor.setBlockCharFormat(format);
    m_hasLines = true;
    // Line breaks of a message become lines of the view; the CR of CR LF is not shown.
    QString shown = QString::fromLatin1(text.data(), qsizetype(text.size()));
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    cursor.insertText(shown, format);
    RichEdit1->setTextCursor(cursor);
    RichEdit1->setUpdatesEnabled(true);
}

void TSwForm::setPanel(int index, const QString& text)
{
    StatusPanels[index]->setText(text);
}

void TSwForm::SwSockConnect(TClientSocket*)
{
    ReceiveBuffer.clear();
    SendCommand(CallMode ? "USR" : "ANS", OwnAccount + ' ' + AuthString, true);
}

void TSwForm::SwSockRead(TClientSocket* socket)
{
    for (;;) {
        const std::string bytes = socket->ReceiveText();
        if (bytes.empty())
            return;
        ReceiveBuffer.append(bytes);
        // Lines and blocks leave the buffer before they are handed on; handlers may re-enter.
        for (;;) {
            std::string_view line;
            std::size_t lineEnd = 0;
            const auto status = ReceiveBuffer.peekLine(line, lineEnd);
            if (status == framing::LineBuffer::Status::Incomplete)
                break;
            if (status == framing::LineBuffer::Status::TooLong) {
                dropConnection();
                return;
            }
            if (line.substr(0, 3) != "MSG") {
                const std::string text(line);
                ReceiveBuffer.consume(lineEnd);
                ProcessLine(text);
                continue;
            }
            const auto length = framing::parseLength(GetWord(line, 4));
            if (!length) {
                dropConnection();
                return;
            }
            // An incomplete block holds back everything behind it until its last byte is in.
            const std::size_t total = lineEnd + *length;
            if (ReceiveBuffer.size() < total)
                break;
            const std::string block(ReceiveBuffer.view().substr(0, total));
            ReceiveBuffer.consume(total);
            ProcessMessage(block);
        }
    }
}

void TSwForm::dropConnection()
{
    ReceiveBuffer.clear();
    SwSock->Close();
    SessionOpen = false;
    setPanel(0, QStringLiteral("Fermé"));
}

void TSwForm::SwSockDisconnect(TClientSocket*)
{
    SessionOpen = false;
    setPanel(0, QStringLiteral("Fermé"));
}

void TSwForm::SwSockError(TClientSocket*, int& ErrorCode)
{
    ErrorCode = 0;
    SessionOpen = false;
    setPanel(0, QStringLiteral("Erreur"));
}

bool TSwForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != Edit1 || event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const auto* keyEvent = static_cast<QKeyEvent*>(event);
    char key = 0;
    if (keyEvent->key() == Qt::Key_Return || keyEvent->key() == Qt::Key_Enter)
        key = '\r';
    else if (const QString text = keyEvent->text(); text.size() == 1 && text[0].unicode() < 256)
        key = char(text[0].unicode());
    if (key == 0)
        return false;
    Edit1KeyPress(key);
    return key == 0;
}

void TSwForm::Edit1KeyPress(char& Key)
{
    if (Key != '\r')
        return;
    if (SessionOpen) {
        SendTypedText();
    } else {
        // The text waits in the input line until the conversation opens.
        SendPending = true;
        if (WasOpen && SessionStarted) {
            // The conversation had been open and its switchboard is gone: ask for a new one,
            // once.
            SessionStarted = false;
            setPanel(1, QStringLiteral("Connexion en cours..."));
            if (OnNeedSwitchboard)
                OnNeedSwitchboard(Partner);
        }
    }
    Key = 0;
}

void TSwForm::Timer1Timer()
{
    Timer1->stop();
    setPanel(1, QString());
}

void TSwForm::closeEvent(QCloseEvent* event)
{
    event->accept();
    FormClose();
}

// The main window frees the window later; nothing here may touch it after OnClosed.
void TSwForm::FormClose()
{
    if (SwSock->Active())
        SwSock->SendText("OUT\r\n");
    if (OnClosed)
        OnClosed(Partner);
}
