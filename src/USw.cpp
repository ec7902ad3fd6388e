// SPDX-License-Identifier: GPL-2.0-or-later
// USw: the chat window: its widgets, what Enter does, and how it shows its conversation.
#include "USw.h"

#include "Texts.h"
#include "platform/Contrast.h"
#include "platform/Dialogs.h"
#include "platform/FormScale.h"
#include "ui_TSwForm.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QStatusBar>
#include <QTextBlock>
#include <QTimer>

#include <algorithm>

TSwForm::TSwForm(QWidget* owner, Conversation& conversation)
    : QWidget(owner, Qt::Window), ui(new Ui::TSwForm), m_conversation(conversation),
      Timer1(new QTimer(this))
{
    ui->setupUi(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(2000);
    StatusPanels[0] = new QLabel(QStringLiteral("Closed"), ui->StatusBar1);
    StatusPanels[0]->setObjectName(QStringLiteral("StatusPanel1"));
    StatusPanels[0]->setFixedWidth(40);
    StatusPanels[1] = new QLabel(ui->StatusBar1);
    StatusPanels[1]->setObjectName(QStringLiteral("StatusPanel2"));
    StatusPanels[1]->setMinimumWidth(50);
    ui->StatusBar1->addWidget(StatusPanels[0]);
    ui->StatusBar1->addWidget(StatusPanels[1], 1);
    // The bounds of the form data, scaled to the running font before anything is anchored; the
    // panels keep room for every text they show.
    formscale::ScaleForm(
        this, {{StatusPanels[0], FirstPanelTexts()}, {StatusPanels[1], SecondPanelTexts()}});

    // Read-only: an undo record of every line would grow without end.
    ui->RichEdit1->setUndoRedoEnabled(false);
    // One character over the bound lets Edit1Change see that a paste was cut.
    ui->Edit1->setMaxLength(MaxInputLength + 1);
    m_anchors.anchor(ui->RichEdit1, akAll);
    m_anchors.anchor(ui->Edit1, akLeft | akRight | akBottom);
    m_anchors.anchor(ui->StatusBar1, akLeft | akRight | akBottom);

    setWindowTitle(QStringOf(Partner()));
    wireEvents();
    ui->Edit1->setFocus();
    show();
}

void TSwForm::wireEvents()
{
    SwitchboardSession* session = &m_conversation.session();
    connect(session, &SwitchboardSession::connecting, this,
            [this] { setPanel(1, QStringLiteral("Connexion en cours...")); });
    connect(session, &SwitchboardSession::opened, this, &TSwForm::SessionOpened);
    connect(session, &SwitchboardSession::closed, this,
            [this] { setPanel(0, QStringLiteral("Fermé")); });
    connect(session, &SwitchboardSession::stalled, this, [this] {
        Timer1->stop(); // a typing notice ending later would empty the panel
        setPanel(1, QStringLiteral("Le dernier message n'a peut-être pas été remis."));
    });
    connect(session, &SwitchboardSession::failed, this,
            [this] { setPanel(0, QStringLiteral("Erreur")); });
    connect(session, &SwitchboardSession::errorReply, this,
            [this](const std::string& code) { AppendLine("Erreur: " + code, QColor(0, 128, 0)); });
    connect(session, &SwitchboardSession::notDelivered, this, [this] {
        Timer1->stop();
        setPanel(1, QStringLiteral("Erreur pendant l'envoi du message"));
    });
    connect(session, &SwitchboardSession::textReceived, this, &TSwForm::TextReceived);
    connect(session, &SwitchboardSession::typingNotice, this, &TSwForm::TypingNotice);
    connect(Timer1, &QTimer::timeout, this, &TSwForm::Timer1Timer);
    // The switchboard asked for came to nothing: the window says so and Enter asks again.
    connect(&m_conversation, &Conversation::refused, this, [this](const std::string& code) {
        AppendLine("Erreur: " + code, QColor(0, 128, 0));
        setPanel(0, QStringLiteral("Erreur"));
        setPanel(1, QString());
    });
    connect(&m_conversation, &Conversation::timedOut, this, [this] {
        setPanel(0, QStringLiteral("Erreur"));
        setPanel(1, QString());
    });
    connect(&m_conversation, &Conversation::notRequested, this, [this] { setPanel(1, QString()); });
    // Enter is seen before QLineEdit acts on it, so it can be swallowed.
    ui->Edit1->installEventFilter(this);
    // A new theme gives the view another background: its lines take colours readable on it.
    ui->RichEdit1->installEventFilter(this);
    connect(ui->Edit1, &QLineEdit::textChanged, this, &TSwForm::Edit1Change);
}

// The conversation leaves the switchboard as it goes, with its owner.
TSwForm::~TSwForm()
{
    delete ui;
}

void TSwForm::setHistoryLines(int lines)
{
    m_historyLines = std::max(1, lines);
}

void TSwForm::trimHistory()
{
    // Each line of the view is one block of its document. Removing the first blocks lays out
    // all the others again, so they go a tenth of the history at a time, not one per new line.
    QTextDocument* document = ui->RichEdit1->document();
    if (document->blockCount() <= m_historyLines)
        return;
    const int leaving = document->blockCount() - (m_historyLines - m_historyLines / 10);
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, leaving);
    cursor.removeSelectedText();
}

void TSwForm::SessionOpened()
{
    setPanel(0, QStringLiteral("Ouvert"));
    setPanel(1, QString());
    const std::string text = Latin1Of(ui->Edit1->text());
    if (m_conversation.session().SendPendingText(text)) {
        AppendLine(text, QColor(255, 0, 0));
        clearInput();
    }
}

void TSwForm::TextReceived(const std::string& latin1Text)
{
    AppendLine(latin1Text, QColor(0, 0, 255), Shown::Bounded);
    setPanel(1, QString());
    if (!isActiveWindow())
        platform::RequestAttention(this);
    emit OnNewMessage(this);
}

void TSwForm::TypingNotice()
{
    setPanel(1, QStringLiteral("User is typing..."));
    // Not restarted: the notice goes at most 2000 ms after the first one of a series.
    if (!Timer1->isActive())
        Timer1->start();
}

void TSwForm::AppendLine(const std::string& text, const QColor& colour, Shown shown)
{
    QTextEdit* view = ui->RichEdit1;
    view->setUpdatesEnabled(false);
    QTextCursor cursor = view->textCursor();
    cursor.movePosition(QTextCursor::End);
    QTextCharFormat format;
    format.setProperty(LineColourProperty, colour);
    format.setForeground(platform::ReadableTextColour(colour, viewBackground()));
    if (m_hasLines)
        cursor.insertBlock(QTextBlockFormat(), format);
    else
        cursor.setBlockCharFormat(format);
    m_hasLines = true;
    // Line breaks of a message become lines of the view; the CR of CR LF is not shown.
    QString line = QStringOf(text);
    line.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // Laying out a huge message would hold the window for seconds. The user's own lines are
    // bounded by the input line instead, and shown whole.
    if (shown == Shown::Bounded && line.size() > m_shownLength) {
        line.truncate(m_shownLength);
        line += CutMark;
    }
    cursor.insertText(line, format);
    trimHistory();
    cursor.movePosition(QTextCursor::End);
    view->setTextCursor(cursor);
    view->setUpdatesEnabled(true);
}

void TSwForm::clearInput()
{
    // clear() is an undoable edit: QLineEdit would keep one undo record per character removed
    // (some 20 bytes each), for every line sent, for the window's life. setText forgets them.
    ui->Edit1->setText(QString());
}

void TSwForm::setPanel(int index, const QString& text)
{
    StatusPanels[index]->setText(text);
}

QColor TSwForm::viewBackground() const
{
    return ui->RichEdit1->palette().color(QPalette::Base);
}

void TSwForm::recolourLines()
{
    const QColor background = viewBackground();
    if (background == m_linesBackground)
        return;
    m_linesBackground = background;
    // Each line is one block in one colour, kept as a property of its format.
    QTextDocument* document = ui->RichEdit1->document();
    QTextCursor cursor(document);
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        const QVariant colour = block.charFormat().property(LineColourProperty);
        const QVariant textColour =
            block.begin().atEnd()
                ? colour
                : block.begin().fragment().charFormat().property(LineColourProperty);
        QTextCharFormat format;
        if (textColour.isValid()) {
            format.setForeground(
                platform::ReadableTextColour(textColour.value<QColor>(), background));
            cursor.setPosition(block.position());
            cursor.setPosition(block.position() + block.length() - 1, QTextCursor::KeepAnchor);
            cursor.mergeCharFormat(format);
        }
        if (colour.isValid()) {
            format.setForeground(platform::ReadableTextColour(colour.value<QColor>(), background));
            cursor.setPosition(block.position());
            cursor.mergeBlockCharFormat(format);
        }
    }
}

bool TSwForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->RichEdit1 && (event->type() == QEvent::PaletteChange ||
                                     event->type() == QEvent::ApplicationPaletteChange))
        recolourLines();
    if (watched != ui->Edit1 || event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const auto* keyEvent = static_cast<QKeyEvent*>(event);
    char key = 0;
    if (keyEvent->key() == Qt::Key_Return || keyEvent->key() == Qt::Key_Enter)
        key = '\r';
    else if (const QString text = keyEvent->text(); text.size() == 1)
        key = Latin1Of(text)[0]; // the typed character as one-byte text ('?' beyond it)
    if (key == 0)
        return false;
    Edit1KeyPress(key);
    return key == 0;
}

void TSwForm::Edit1KeyPress(char& Key)
{
    if (Key != '\r')
        return;
    Key = 0;
    const std::string text = Latin1Of(ui->Edit1->text());
    switch (m_conversation.SubmitText(text)) {
    case SwitchboardSession::Submitted::Sent:
        AppendLine(text, QColor(255, 0, 0));
        clearInput();
        break;
    case SwitchboardSession::Submitted::Held: // the text waits in the input line
        break;
    case SwitchboardSession::Submitted::NeedsSwitchboard:
        setPanel(1, QStringLiteral("Connexion en cours..."));
        m_conversation.AskForSwitchboard();
        break;
    }
}

void TSwForm::Edit1Change(const QString& text)
{
    if (text.size() <= MaxInputLength)
        return;
    // The line takes one character more than the bound, cut by QLineEdit from the end of what
    // came in (the cursor stands after it): that one goes the same way, and the user is told.
    const int excess = int(text.size()) - MaxInputLength;
    const int cursor = ui->Edit1->cursorPosition();
    const int from = cursor >= excess ? cursor - excess : MaxInputLength;
    ui->Edit1->setText(QString(text).remove(from, excess));
    ui->Edit1->setCursorPosition(from);
    setPanel(1, QStringLiteral("Texte coupé à %1 caractères").arg(MaxInputLength));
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
    m_conversation.Leave();
    emit OnClosed(Partner());
}
