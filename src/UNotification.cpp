// SPDX-License-Identifier: GPL-2.0-or-later
// UNotification: the main window's shell (creation, sign-in button, closing, failure report) and
// the boxes of the notification session's questions and notices.
#include "UNotification.h"

#include "Texts.h"
#include "USw.h"
#include "UUtils.h"
#include "platform/FormScale.h"
#include "platform/HttpsGet.h"
#include "platform/TImageList.h"

#include <QCloseEvent>
#include <QCursor>
#include <QMenu>

#include "TandrilConfig.h"

TForm1::TForm1(const SessionSettings& settings, QWidget* parent)
    : QWidget(parent), m_session(new NotificationSession(settings, this)),
      m_conversations(new Conversations(*m_session, this)),
      m_listItems(new TListItems(m_session->Contacts(), this)),
      m_reconnection(new Reconnection(settings.reconnectDelays, settings.reconnectSpread, this))
{
    setupUi(this);
    setMinimumSize(100, 100);
    // The bounds of the form data, scaled to the running font before anything is anchored.
    const formscale::Ratios ratios =
        formscale::ScaleForm(this, {{ExtraLabel, {AddContactCaption(), ChangeNameCaption()}},
                                    {StatusCombo, {}, StatusTextIndent}});
    StatusCombo->SetItemHeight(formscale::ScaleLength(TStatusCombo::DesignItemHeight, ratios.y));
    StatusCombo->FitDropDown(StatusTextIndent);
    ListView1->setModel(m_listItems);

    // "@" and the mail domain, built by appending: g++ 12 warns falsely (-Wrestrict) about
    // operator+ on a literal and a temporary string when optimising.
    std::string defaultUser = "@";
    defaultUser += tandril::config::MailDomain;
    UserEdit->ShowPrefill(QStringOf(defaultUser));
    ExtraEdit->ShowPrefill(QStringOf(defaultUser));

    setMenuIcons();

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
    // Ready long before a user can have typed an address and a password, yet after the window's
    // first frame, which it would otherwise slow down.
    platform::PreloadTrustedCasAfterFirstFrame(this);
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
    // Only what the user types counts as an edit, not the panel being filled in.
    connect(UserEdit, &QLineEdit::textEdited, this, &TForm1::LoginEdited);
    connect(PassEdit, &QLineEdit::textEdited, this, &TForm1::LoginEdited);

    // The notification session: its sockets are wired to its own handlers.
    connect(m_session, &NotificationSession::reverseAddAsked, this, &TForm1::ReverseAddAsked);
    connect(m_session, &NotificationSession::deleteConfirmationAsked, this,
            &TForm1::DeleteConfirmationAsked);
    connect(m_session, &NotificationSession::failureReported, this, &TForm1::FailureReported);
    connect(m_session, &NotificationSession::commandRefused, this, &TForm1::CommandRefused);
    connect(m_session, &NotificationSession::mailNotice, this, &TForm1::NoticeShown);
    connect(m_session, &NotificationSession::notice, this, &TForm1::NoticeShown);
    connect(m_session, &NotificationSession::sessionFailed, this, &TForm1::SessionFailed);
    connect(m_session, &NotificationSession::connectionLost, this, &TForm1::ConnectionLost);
    // Signed in again, or a box about the end: the attempts are over.
    connect(m_session, &NotificationSession::statusConfirmed, m_reconnection, &Reconnection::Stop);
    connect(m_session, &NotificationSession::failureReported, m_reconnection, &Reconnection::Stop);
    connect(m_reconnection, &Reconnection::countdown, this, &TForm1::ShowCountdown);
    connect(m_reconnection, &Reconnection::attemptDue, this, &TForm1::Button1Click);
    connect(m_session, &NotificationSession::listSyncStarted, this,
            [] { platform::SetBusyCursor(false); });
    connect(m_session, &NotificationSession::statusConfirmed, this, &TForm1::StatusConfirmed);
    connect(m_conversations, &Conversations::invited, this, &TForm1::InvitedToChat);
    m_session->SetNewMailNotices(miNewMail->isChecked());
    connect(miNewMail, &QAction::toggled, m_session, &NotificationSession::SetNewMailNotices);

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
    if (m_reconnection->Active()) {
        // After a lost connection, whether the wait ran out or the user pressed the button: the
        // status the user had comes back.
        m_reconnection->Attempting();
        m_session->SignInAgain(Latin1Of(UserEdit->text()), Latin1Of(PassEdit->text()),
                               m_reconnection->Status());
        return;
    }
    m_session->SignIn(Latin1Of(UserEdit->text()), Latin1Of(PassEdit->text()));
}

void TForm1::LoginEdited()
{
    m_reconnection->Stop();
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

void TForm1::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange) {
        StatusCombo->SetColor(
            palette().color(StatusCombo->isEnabled() ? QPalette::Base : QPalette::Button));
        setMenuIcons();
    }
    QWidget::changeEvent(event);
}

void TForm1::setMenuIcons()
{
    const QColor backdrop = palette().color(QPalette::Window);
    miDelete->setIcon(ImageList1.icon(TImageList::Delete, backdrop));
    miChat->setIcon(ImageList1.icon(TImageList::Chat, backdrop));
    miBlock->setIcon(ImageList1.icon(TImageList::Block, backdrop));
    miUnblock->setIcon(ImageList1.icon(TImageList::OtherPresence, backdrop));
    miAddUser->setIcon(ImageList1.icon(TImageList::AddContact, backdrop));
    miChangeName->setIcon(ImageList1.icon(TImageList::ChangeName, backdrop));
    miAbout->setIcon(ImageList1.icon(TImageList::NotInReverseList, backdrop));
}

void TForm1::FormClose()
{
    m_closed = true;
    m_reconnection->Stop();
    m_session->SignOut();
    // A window going now reports nothing back to a window that is closing.
    while (!ChatWindows.empty())
        delete releaseChatWindow(ChatWindows.begin());
    m_conversations->CloseAll();
    // The process ends with the window: no disconnect handler is to run any more.
    m_session->CloseConnections();
}

// Notification sockets

void TForm1::SendCommand(const std::string& command, const std::string& arguments,
                         bool appendLineEnd)
{
    m_session->SendCommand(command, arguments, appendLineEnd);
}

void TForm1::ClientSocket1Connect(TClientSocket* socket)
{
    m_session->ClientSocket1Connect(socket);
}

void TForm1::ClientSocket1Read(TClientSocket* socket)
{
    m_session->ClientSocket1Read(socket);
}

void TForm1::ClientSocket1Error(TClientSocket* socket, int& ErrorCode)
{
    m_session->ClientSocket1Error(socket, ErrorCode);
}

void TForm1::ClientSocket2Disconnect(TClientSocket* socket)
{
    m_session->ClientSocket2Disconnect(socket);
}

void TForm1::ReportSessionError(const std::string& message)
{
    m_session->ReportSessionError(message);
}

void TForm1::ProcessLine(const std::string& line)
{
    m_session->ProcessLine(line);
}

// What the session announces

// Back to the window as it was before the first sign-in, the typed account and password kept:
// signing in again starts from here. Chat windows stay open with their text.
void TForm1::SessionFailed()
{
    if (m_closed)
        return;
    Button1->setEnabled(true);
    UserEdit->setEnabled(true);
    PassEdit->setEnabled(true);
    platform::SetBusyCursor(false);
    StatusCombo->setCurrentIndex(-1);
    StatusCombo->setEnabled(false);
    StatusCombo->SetColor(palette().color(QPalette::Button));
    miAddUser->setEnabled(false);
    miChangeName->setEnabled(false);
    ExtraPanel->hide();
    // A switchboard asked for is not coming any more; Enter in that window asks again later.
    m_conversations->SessionEnded();
    LoginPanel->show();
    LoginPanel->raise();
    PassEdit->setFocus();
}

void TForm1::ConnectionLost()
{
    if (m_closed)
        return;
    // The selector still shows the status of the session that was lost (for the first loss).
    m_reconnection->Lost(StatusCombo->currentIndex());
}

void TForm1::ShowCountdown(int seconds)
{
    ListView1->SetEmptyText(seconds > 0 ? RetryText(seconds) : QString());
}

void TForm1::StatusConfirmed(int index)
{
    StatusCombo->SetColor(palette().color(QPalette::Base));
    StatusCombo->setEnabled(true);
    LoginPanel->hide();
    if (index >= 0)
        StatusCombo->setCurrentIndex(index);
    miAddUser->setEnabled(true);
    miChangeName->setEnabled(true);
}

// Boxes

void TForm1::showBox(const platform::MessageBoxRequest& request)
{
    platform::ShowMessageBox(request);
}

// The session's questions and notices, one box at a time. The answer may come after the window or
// the session has gone: the guard drops it then, and the session drops one that belongs to a
// session since ended. A question whose subject went away before its turn is not shown.

void TForm1::FailureReported(const std::string& message)
{
    platform::ShowMessageBox({message, "Tandril", platform::BoxIcon::Stop, platform::BoxButtons::Ok,
                              platform::BoxModality::Ownerless},
                             [session = QPointer(m_session)](platform::BoxResult) {
                                 if (session)
                                     session->FailureAcknowledged();
                             });
}

void TForm1::CommandRefused(const std::string& message)
{
    platform::ShowMessageBox({message, "Tandril", platform::BoxIcon::Warning,
                              platform::BoxButtons::Ok, platform::BoxModality::Ownerless},
                             [session = QPointer(m_session)](platform::BoxResult) {
                                 if (session)
                                     session->NoticeClosed();
                             });
}

void TForm1::ReverseAddAsked(const std::string& email, const std::string& name)
{
    platform::BringToFront(this);
    const std::string question = email + " (" + name +
                                 L1(") vous a ajouté à sa liste de contacts.") + "\n" +
                                 L1("Voulez-vous l'ajouter à votre liste?");
    platform::ShowMessageBox(
        {question, "Tandril", platform::BoxIcon::Question, platform::BoxButtons::YesNo,
         platform::BoxModality::ApplicationModal},
        [session = QPointer(m_session), email](platform::BoxResult answer) {
            if (session)
                session->AnswerReverseAdd(email, answer == platform::BoxResult::Yes);
        },
        [session = QPointer(m_session), email] {
            return session && session->ReverseAddStillAsked(email);
        });
}

void TForm1::NoticeShown(const std::string& text)
{
    platform::ShowMessageBox({text, "Tandril", platform::BoxIcon::Information,
                              platform::BoxButtons::Ok, platform::BoxModality::ApplicationModal},
                             [session = QPointer(m_session)](platform::BoxResult) {
                                 if (session)
                                     session->NoticeClosed();
                             });
}

// Ownerless: the window stays usable, and the list may change, while the question is open.
void TForm1::DeleteConfirmationAsked(const std::string& email)
{
    platform::ShowMessageBox(
        {L1("Voulez-vous vraiment supprimer ") + email + "\n" + "de votre liste de contacts?",
         "Tandril", platform::BoxIcon::Question, platform::BoxButtons::YesNo,
         platform::BoxModality::Ownerless},
        [session = QPointer(m_session), email](platform::BoxResult answer) {
            if (session)
                session->AnswerDelete(email, answer == platform::BoxResult::Yes);
        },
        [session = QPointer(m_session), email] {
            return session && session->DeleteStillAsked(email);
        });
}
