// USw: the chat window, its switchboard framing and its session.
#include "USw.h"

#include "UUtils.h"

#include <QCloseEvent>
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

    connect(SwSock, &TClientSocket::OnRead, this, &TSwForm::SwSockRead);
    show();
}

TSwForm::~TSwForm()
{
    if (SwSock->Active())
        SwSock->SendText("OUT\r\n");
}

void TSwForm::closeEvent(QCloseEvent* event)
{
    if (SwSock->Active())
        SwSock->SendText("OUT\r\n");
    event->accept();
    if (OnClosed)
        OnClosed(Partner);
}

void TSwForm::SendCommand(const std::string& command, const std::string& arguments,
                          bool appendLineEnd)
{
    const std::string text =
        framing::composeCommand(command, TransactionId, arguments, appendLineEnd);
    TransactionId = std::int32_t(std::uint32_t(TransactionId) + 1u);
    SwSock->SendText(text);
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
    StatusPanels[0]->setText(QStringLiteral("Fermé"));
}

void TSwForm::ProcessLine(const std::string&) {}

void TSwForm::ProcessMessage(const std::string&) {}

void TSwForm::AppendLine(const std::string& text, const QColor& colour)
{
    RichEdit1->setUpdatesEnabled(false);
    QTextCursor cursor = RichEdit1->textCursor();
    cursor.movePosition(QTextCursor::End);
    QTextCharFormat format;
    format.setForeground(colour);
    if (!RichEdit1->document()->isEmpty())
        cursor.insertBlock();
    cursor.insertText(QString::fromLatin1(text.data(), qsizetype(text.size())), format);
    RichEdit1->setTextCursor(cursor);
    RichEdit1->setUpdatesEnabled(true);
}
