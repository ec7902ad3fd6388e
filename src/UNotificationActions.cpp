// SPDX-License-Identifier: GPL-2.0-or-later
// UNotification actions: what the contact menu does to the selected contact (delete, block,
// unblock), the input panel for adding a contact or changing the display name, the options and
// the about box.
#include "UNotification.h"

#include "Texts.h"
#include "UUtils.h"
#include "platform/TListView.h"

#include <QKeyEvent>

#include "TandrilConfig.h"

void TForm1::wireActionEvents()
{
    // Contact menu ("Dialoguer" is wired with the contact list).
    connect(miDelete, &QAction::triggered, this, &TForm1::miDeleteClick);
    connect(miBlock, &QAction::triggered, this, &TForm1::miBlockClick);
    connect(miUnblock, &QAction::triggered, this, &TForm1::miUnblockClick);

    // Action menu.
    connect(miAddUser, &QAction::triggered, this, &TForm1::miAddUserClick);
    connect(miChangeName, &QAction::triggered, this, &TForm1::miChangeNameClick);
    for (QAction* option : {miFlash, miPopUp, miNewMail})
        connect(option, &QAction::triggered, this, [this, option] { miToggleCheckBox(option); });
    connect(miAbout, &QAction::triggered, this, &TForm1::miAboutClick);

    // Input panel: Escape and Enter are seen before the edit box acts on them.
    ExtraEdit->installEventFilter(this);
}

// Contact menu

void TForm1::miDeleteClick()
{
    if (const auto item = SelectedItem())
        m_session->DeleteContact(item->SubItems[0]);
}

void TForm1::miBlockClick()
{
    if (const auto item = SelectedItem())
        m_session->BlockContact(item->SubItems[0]);
}

void TForm1::miUnblockClick()
{
    if (const auto item = SelectedItem())
        m_session->UnblockContact(item->SubItems[0]);
}

// Action menu and input panel

void TForm1::miAddUserClick()
{
    ExtraAction = [this](const std::string& text) { m_session->AddContact(text); };
    ExtraLabel->setText(AddContactCaption());
    ExtraEdit->ShowPrefill(QStringLiteral("@") + QString::fromLatin1(tandril::config::MailDomain));
    ExtraPanel->show();
    ExtraPanel->raise();
    ExtraEdit->setFocus();
}

void TForm1::miChangeNameClick()
{
    ExtraAction = [this](const std::string& text) { m_session->ChangeDisplayName(text); };
    ExtraLabel->setText(ChangeNameCaption());
    const std::string& name = m_session->OwnDisplayName();
    ExtraEdit->setText(QStringOf(name));
    ExtraPanel->show();
    ExtraPanel->raise();
    ExtraEdit->setFocus();
}

void TForm1::ExtraEditKeyPress(char& Key)
{
    if (Key == KeyEscape) {
        ExtraEdit->clear();
        ExtraPanel->hide();
        Key = 0;
    } else if (Key == KeyEnter) {
        ExtraPanel->hide();
        // The text stays in the box.
        if (ExtraAction)
            ExtraAction(Latin1Of(ExtraEdit->text()));
        Key = 0;
    }
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != ExtraEdit || event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const auto* keyEvent = static_cast<QKeyEvent*>(event);
    char key = 0;
    if (keyEvent->key() == Qt::Key_Escape)
        key = KeyEscape;
    else if (keyEvent->key() == Qt::Key_Return || keyEvent->key() == Qt::Key_Enter)
        key = KeyEnter;
    if (key == 0)
        return false; // every other key is typed as usual
    ExtraEditKeyPress(key);
    return key == 0;
}

// Qt has already inverted the mark of a checkable item when it reports the click, so there is
// nothing left to switch here; the readers look at the mark when their event comes.
void TForm1::miToggleCheckBox(QAction*) {}

void TForm1::miAboutClick()
{
    const std::string credits = L1("Tandril 0.61 Fr\n"
                                   "\tClient de messagerie instantanée (protocole MSNP8)\n"
                                   "\n"
                                   "Version française\n"
                                   "\tTextes et traduction: l'équipe Tandril\n"
                                   "\n"
                                   "Licence: logiciel libre, fourni tel quel, sans garantie\n"
                                   "Contact: tandril@tandril.test");
    showBox({credits, L1("A Propos de Tandril Fr"), platform::BoxIcon::Information,
             platform::BoxButtons::Ok, platform::BoxModality::Ownerless});
    ListView1->setFocus();
}
