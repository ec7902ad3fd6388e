// UNotification: the main window's shell (creation, sign-in button, closing, failure report)
// and the notification connection's framing and line dispatcher.
#include "UNotification.h"

#include "Texts.h"
#include "USw.h"
#include "UUtils.h"
#include "platform/HttpsGet.h"
#include "platform/TImageList.h"

#include <QCloseEvent>
#include <QCursor>
#include <QMenu>

#include "TandrilConfig.h"

TForm1::TForm1(QWidget* parent) : QWidget(parent)
{
    setupUi(this);
    setMinimumSize(100, 100);

    ClientSocket1 = new TClientSocket(this);
    ClientSocket1->setHost(tandril::config::DispatchHost);
    ClientSocket1->setPort(1863);
    ClientSocket2 = new TClientSocket(this);

    const std::string defaultUser = "@" + std::string(tandril::config::MailDomain);
    UserEdit->setText(QString::fromLatin1(defaultUser.c_str()));
    ExtraEdit->setText(QString::fromLatin1(defaultUser.c_str()));

    miDelete->setIcon(ImageList1.icon(9));
    miChat->setIcon(ImageList1.icon(11));
    miBlock->setIcon(ImageList1.icon(8));
    miUnblock->setIcon(ImageList1.icon(6));
    miAddUser->setIcon(ImageList1.icon(10));
    miChangeName->setIcon(ImageList1.icon(12));
    miAbout->setIcon(ImageList1.icon(7));

    UserPopup = new QMenu(this);
    UserPopup->addAction(miDelete);
    UserPopup->addAction(miChat);
    N2 = UserPopup->addSeparator();
    UserPopup->addAction(miBlock);
    UserPopup->addAction(miUnblock);

    ManualPopUp = new QMenu(this);
    ManualPopUp->addAction(miAddUser);
    ManualPopUp->addAction(miChangeName);
    N1 = ManualPopUp->addSeparator();
    ManualPopUp->addAction(miFlash);
    ManualPopUp->addAction(miPopUp);
    ManualPopUp->addAction(miNewMail);
    N3 = ManualPopUp->addSeparator();
    ManualPopUp->addAction(miAbout);

    m_anchors.anchor(ListView1, akAll);
    m_anchors.anchor(Panel1, akLeft | akRight | akBottom);
    m_anchors.anchor(StatusCombo, akLeft | akRight | akBottom);
    m_anchors.anchor(Button2, akRight | akBottom);
    m_anchors.anchor(ExtraPanel, akLeft | akRight | akBottom);
    m_anchors.anchor(ExtraEdit, akLeft | akRight | akBottom);
    m_anchors.anchor(LoginPanel, akLeft | akRight | akBottom);
    m_anchors.anchor(UserEdit, akLeft | akRight | akBottom);
    m_anchors.anchor(PassEdit, akLeft | akRight | akBottom);
    m_anchors.anchor(Button1, akRight | akBottom);

    wireEvents();
    FormCreate();
    UserEdit->setFocus();
}

TForm1::~TForm1()
{
    if (!m_closed)
        FormClose();
}

void TForm1::wireEvents()
{
    // Login panel: Enter in either field presses the default button.
    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(UserEdit, &QLineEdit::returnPressed, this, &TForm1::Button1Click);
    connect(PassEdit, &QLineEdit::returnPressed, this, &TForm1::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);

    // Notification sockets: ClientSocket1 has no disconnect handler.
    for (TClientSocket* socket : {ClientSocket1, ClientSocket2}) {
        connect(socket, &TClientSocket::OnConnect, this, &TForm1::ClientSocket1Connect);
        connect(socket, &TClientSocket::OnRead, this, &TForm1::ClientSocket1Read);
        connect(socket, &TClientSocket::OnError, this, &TForm1::ClientSocket1Error);
    }
    connect(ClientSocket2, &TClientSocket::OnDisconnect, this, &TForm1::ClientSocket2Disconnect);

    wireContactEvents();
    wireActionEvents();
}

// Login panel and window

void TForm1::FormCreate()
{
    ChatWindows.clear();
}

void TForm1::Button1Click()
{
    if (PassEdit->text().isEmpty()) {
        PassEdit->setFocus();
        return;
    }
    InstallHintHandler();
    platform::SetBusyCursor(true);
    UserEdit->setEnabled(false);
    PassEdit->setEnabled(false);
    Button1->setEnabled(false);
    OwnAccount = Latin1Of(UserEdit->text());
    ++m_signIns;
    // A new sign-in starts from closed connections, whatever the last session left behind.
    ClientSocket1->Close();
    ClientSocket2->Close();
    UseFirstSocket = true;
    TransactionId = 1;
    ClientSocket1->Open();
}

void TForm1::Button2Click()
{
    ManualPopUp->popup(QCursor::pos());
}

void TForm1::closeEvent(QCloseEvent* event)
{
    if (!m_closed)
        FormClose();
    event->accept();
}

void TForm1::FormClose()
{
    m_closed = true;
    // A login request still waiting ends now; its exchange then stops.
    platform::AbortHttpsRequests();
    if (ClientSocket1->Active() || ClientSocket2->Active())
        SendCommand("OUT", "", true);
    // A window going now reports nothing back to a window that is closing.
    while (!ChatWindows.empty())
        delete releaseChatWindow(ChatWindows.begin());
    // The process ends with the window: no disconnect handler is to run any more.
    ClientSocket1->Close();
    ClientSocket2->Close();
}

// Notification sockets

void TForm1::SendCommand(const std::string& command, const std::string& arguments,
                         bool appendLineEnd)
{
    const std::string text =
        framing::composeCommand(command, TransactionId, arguments, appendLineEnd);
    TransactionId = std::int32_t(std::uint32_t(TransactionId) + 1u);
    activeSocket()->SendText(text);
}

void TForm1::ClientSocket1Connect(TClientSocket*)
{
    ReceiveBuffer.clear();
    SendCommand("VER", "MSNP8 CVR0", true);
}

void TForm1::ClientSocket1Read(TClientSocket* socket)
{
    // Every line may open a wait inside this one; past the limit the input stays where it is
    // (the socket's buffer is capped) until a wait ends, so a flood cannot nest them without end.
    if (m_nestedLoops >= MaxNestedLoops) {
        m_readHeld = true;
        return;
    }
    ReceiveBuffer.append(socket->ReceiveText());
    std::string line;
    // Each line leaves the buffer before it is handled; a handler may run a nested event loop
    // in which this reader runs again, so nothing about the buffer is kept across the call.
    while (!m_closed) {
        const auto status = ReceiveBuffer.takeLine(line);
        if (status == framing::LineBuffer::Status::Incomplete)
            break;
        if (status == framing::LineBuffer::Status::TooLong) {
            dropConnection(socket);
            break;
        }
        ProcessLine(line);
    }
}

void TForm1::ClientSocket1Error(TClientSocket*, int& ErrorCode)
{
    ErrorCode = 0;
    ReportSessionError("Erreur de connexion");
}

void TForm1::ClientSocket2Disconnect(TClientSocket*)
{
    ReportSessionError("Connexion perdue");
}

void TForm1::dropConnection(TClientSocket* socket)
{
    ReceiveBuffer.clear();
    socket->Close();
    ReportSessionError("Connexion perdue");
}

void TForm1::ReportSessionError(const std::string& message)
{
    SendCommand("OUT", "", true);
    showBox({message, "Tandril", platform::BoxIcon::Stop, platform::BoxButtons::Ok,
             platform::BoxModality::Ownerless});
    Button1->setEnabled(true);
    UserEdit->setEnabled(true);
    PassEdit->setEnabled(true);
    platform::SetBusyCursor(false);
}

platform::BoxResult TForm1::showBox(const platform::MessageBoxRequest& request)
{
    BeforeNestedLoop();
    ++m_nestedLoops;
    const platform::BoxResult result = platform::ShowMessageBox(request);
    nestedLoopEnded();
    return result;
}

void TForm1::nestedLoopEnded()
{
    --m_nestedLoops;
    if (!m_readHeld || m_closed)
        return;
    m_readHeld = false;
    // On the next turn, once the handlers below have gone on with the lines they had.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!m_closed)
                ClientSocket1Read(activeSocket());
        },
        Qt::QueuedConnection);
}

void TForm1::ProcessLine(const std::string& line)
{
    using Branch = void (TForm1::*)(const std::string&);
    static constexpr struct
    {
        const char prefix[4];
        Branch branch;
    } table[] = {
        {"VER", &TForm1::ProcessVER}, {"CVR", &TForm1::ProcessCVR}, {"XFR", &TForm1::ProcessXFR},
        {"USR", &TForm1::ProcessUSR}, {"911", &TForm1::Process911}, {"OUT", &TForm1::ProcessOUT},
        {"SYN", &TForm1::ProcessSYN}, {"LST", &TForm1::ProcessLST}, {"CHL", &TForm1::ProcessCHL},
        {"ILN", &TForm1::ProcessILN}, {"FLN", &TForm1::ProcessFLN}, {"NLN", &TForm1::ProcessNLN},
        {"RNG", &TForm1::ProcessRNG}, {"CHG", &TForm1::ProcessCHG}, {"ADD", &TForm1::ProcessADD},
        {"REM", &TForm1::ProcessREM}, {"NOT", &TForm1::ProcessNOT}, {"Inb", &TForm1::ProcessInb},
        {"Fro", &TForm1::ProcessFro},
    };
    if (line.size() < 3)
        return;
    for (const auto& entry : table) {
        if (line.compare(0, 3, entry.prefix, 3) == 0) {
            (this->*entry.branch)(line);
            return;
        }
    }
}

void TForm1::ProcessNOT(const std::string& line)
{
    const auto length = framing::parseLength(GetWord(line, 2));
    if (!length) {
        dropConnection(activeSocket());
        return;
    }
    // The payload is dropped unread, also the part of it still to come; the reader that handed
    // over this line goes on with what follows it.
    ReceiveBuffer.discard(*length);
}
