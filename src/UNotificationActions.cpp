// UNotification actions: what the contact menu does to the selected contact (delete, block,
// unblock), the input panel for adding a contact or changing the display name, the options and
// the about box.
#include "UNotification.h"

#include "Texts.h"
#include "UUtils.h"
#include "platform/TListView.h"

#include <QKeyEvent>

#include "TandrilConfig.h"

namespace {

// List bits of a contact item.
constexpr std::int32_t AL = 2, BL = 4, RL = 8;

// A display name as the server takes it.
std::string sentName(const std::string& caption)
{
    return UrlEncode(Latin1ToUtf8(caption));
}

} // namespace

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
    const TListItem* item = ListView1->Selected();
    if (!item)
        return;
    const std::int32_t bits = item->Data;
    const std::string email = item->SubItems[0];
    std::string caption = item->Caption;
    // Ownerless: the window stays usable, and the list may change, while the question is open.
    const auto answer = showBox(
        {L1("Voulez-vous vraiment supprimer ") + email + "\n" + "de votre liste de contacts?",
         "Tandril", platform::BoxIcon::Question, platform::BoxButtons::YesNo,
         platform::BoxModality::Ownerless});
    if (answer != platform::BoxResult::Yes)
        return;
    // The item held before the question may be gone; the contact is found again by address.
    TListItems* items = ListView1->Items();
    item = items->FindByEmail(email);
    if (item)
        caption = item->Caption;

    SendCommand("REM", "FL " + email, true);
    if (bits & AL)
        SendCommand("REM", "AL " + email, true);
    // Someone who has the user in their list is blocked as well, unless already blocked.
    if (!(bits & BL) && (bits & RL))
        SendCommand("ADD", "BL " + email + " " + sentName(caption), true);
    if (item)
        items->Delete(item);
}

void TForm1::miBlockClick()
{
    const TListItem* item = ListView1->Selected();
    if (!item)
        return;
    const std::string email = item->SubItems[0];
    SendCommand("REM", "AL " + email, true);
    SendCommand("ADD", "BL " + email + " " + sentName(item->Caption), true);
    TListItems* items = ListView1->Items();
    items->SetData(item, (item->Data & 13) | BL); // allow bit off, forward and reverse kept
    items->SetSubItem(item, 2, L1("[Bloqué]"));
}

void TForm1::miUnblockClick()
{
    const TListItem* item = ListView1->Selected();
    if (!item)
        return;
    const std::string email = item->SubItems[0];
    SendCommand("REM", "BL " + email, true);
    SendCommand("ADD", "AL " + email + " " + sentName(item->Caption), true);
    TListItems* items = ListView1->Items();
    items->SetData(item, (item->Data & 11) | AL); // block bit off, forward and reverse kept
    items->SetSubItem(item, 2, L1("[Non Bloqué]"));
}

// Action menu and input panel

void TForm1::miAddUserClick()
{
    ExtraAction = [this](const std::string& text) { AddContact(text); };
    ExtraLabel->setText(QStringLiteral("Contact à ajouter:"));
    ExtraEdit->setText(QStringLiteral("@") + QString::fromLatin1(tandril::config::MailDomain));
    ExtraPanel->show();
    ExtraPanel->raise();
    ExtraEdit->setFocus();
}

void TForm1::miChangeNameClick()
{
    ExtraAction = [this](const std::string& text) { ChangeDisplayName(text); };
    ExtraLabel->setText(QStringLiteral("Votre pseudo:"));
    ExtraEdit->setText(
        QString::fromLatin1(OwnDisplayName.data(), qsizetype(OwnDisplayName.size())));
    ExtraPanel->show();
    ExtraPanel->raise();
    ExtraEdit->setFocus();
}

void TForm1::ExtraEditKeyPress(char& Key)
{
    if (Key == 27) {
        ExtraEdit->clear();
        ExtraPanel->hide();
        Key = 0;
    } else if (Key == 13) {
        ExtraPanel->hide();
        // The text stays in the box; the action may run a nested loop, so it works on a copy.
        const std::string text = Latin1Of(ExtraEdit->text());
        if (ExtraAction) {
            const auto action = ExtraAction;
            action(text);
        }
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
        key = 27;
    else if (keyEvent->key() == Qt::Key_Return || keyEvent->key() == Qt::Key_Enter)
        key = 13;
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
