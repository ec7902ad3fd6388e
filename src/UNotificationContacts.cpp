// UNotification contacts: list synchronisation, presence, list changes, the contact list view
// and the status selector.
#include "UNotification.h"

#include "Texts.h"
#include "UUtils.h"
#include "platform/TImageList.h"

#include <QCursor>
#include <QMenu>
#include <QPainter>

#include <limits>
#include <optional>

namespace {

// List bits of a contact item.
constexpr std::int32_t FL = 1, AL = 2, BL = 4, RL = 8;

// Selector index of each code is the digit just before it.
constexpr std::string_view StatusIndexString = "0NLN 1BSY 2IDL 3BRB 4AWY 5PHN 6LUN 7HDN";

// Image of each selector entry.
constexpr int StatusImages[8] = {0, 1, 1, 2, 2, 3, 4, 6};

// Milliseconds after which a shown hint is asked for again.
constexpr int HintReshowInterval = 1000;

struct Presence
{
    std::string_view code;
    int icon;
    const char* text; // UTF-8 source text
};

constexpr Presence PresenceTable[] = {
    {"NLN", 0, "Etat: En ligne"},        {"BSY", 1, "Etat: Occupé"},
    {"IDL", 1, "Etat: Ne pas déranger"}, {"BRB", 2, "Etat: De retour dans une minute"},
    {"AWY", 2, "Etat: Absent"},          {"PHN", 3, "Etat: Au téléphone"},
    {"LUN", 4, "Etat: Parti manger"},    {"HDN", 6, "Etat: Inconnu"},
    {"FLN", 5, "Etat: Hors ligne"},
};
constexpr Presence UnknownPresence = {"", 6, "Etat: Inconnu"};

// Icon and Latin-1 text of a presence code (exact, case-sensitive match).
std::pair<int, const std::string&> presenceOf(std::string_view code)
{
    static const auto texts = [] {
        std::vector<std::string> list;
        for (const Presence& row : PresenceTable)
            list.push_back(L1(row.text));
        list.push_back(L1(UnknownPresence.text));
        return list;
    }();
    for (std::size_t i = 0; i < std::size(PresenceTable); ++i)
        if (PresenceTable[i].code == code)
            return {PresenceTable[i].icon, texts[i]};
    return {UnknownPresence.icon, texts.back()};
}

// A count or a set of list bits: decimal digits only, within a signed 32-bit integer.
std::optional<std::int32_t> parseDecimal(std::string_view word)
{
    if (word.empty() || word.size() > 10)
        return std::nullopt;
    long long value = 0;
    for (const char ch : word) {
        if (ch < '0' || ch > '9')
            return std::nullopt;
        value = value * 10 + (ch - '0');
    }
    if (value > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return std::int32_t(value);
}

// The selector index of a status code, or -1 when it is not one of the index string's codes.
int statusIndexOf(std::string_view code)
{
    if (code.size() != 3)
        return -1;
    for (std::size_t at = 1; at + 3 <= StatusIndexString.size(); at += 5)
        if (StatusIndexString.substr(at, 3) == code)
            return StatusIndexString[at - 1] - '0';
    return -1;
}

std::string displayName(std::string_view name)
{
    return Utf8ToLatin1(UrlDecode(name));
}

const std::string& textOffline()
{
    static const std::string text = L1("Etat: Hors ligne");
    return text;
}
const std::string& textBlocked()
{
    static const std::string text = L1("[Bloqué]");
    return text;
}
const std::string& textNotBlocked()
{
    static const std::string text = L1("[Pas Bloqué]");
    return text;
}
const std::string& textNotInTheirList()
{
    static const std::string text = L1("-- Vous n'êtes pas dans cette liste de contacts --");
    return text;
}

} // namespace

void TForm1::wireContactEvents()
{
    // Contact list
    ListView1->Items()->OnCompare = &TForm1::ListView1Compare;
    ListView1->Items()->OnCustomDrawItem = &TForm1::ListView1CustomDrawItem;
    connect(ListView1, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        UserPopup->popup(ListView1->viewport()->mapToGlobal(pos));
    });
    connect(UserPopup, &QMenu::aboutToShow, this, &TForm1::UserPopupPopup);
    connect(ListView1, &QAbstractItemView::doubleClicked, this, &TForm1::ListView1DblClick);
    connect(miChat, &QAction::triggered, this, &TForm1::ListView1DblClick);

    // Status selector: only the user's picks count as a change.
    StatusCombo->SetColor(palette().color(QPalette::Button));
    StatusCombo->OnDrawItem = [this](QPainter* Canvas, int Index, const QRect& Rect) {
        StatusComboDrawItem(Canvas, Index, Rect);
    };
    connect(StatusCombo, &QComboBox::activated, this, &TForm1::StatusComboChange);
}

void TForm1::InstallHintHandler()
{
    ListView1->SetHintHandler([this](std::string& HintStr, bool& CanShow, int& ReshowTimeout) {
        ApplicationShowHint(HintStr, CanShow, ReshowTimeout);
    });
}

void TForm1::BeforeNestedLoop()
{
    ListView1->Items()->SortNow();
}

// Contact list synchronisation and presence

void TForm1::ProcessSYN(const std::string& line)
{
    const auto count = parseDecimal(GetWord(line, 4));
    if (!count)
        return;
    PendingLists = *count;
    if (PendingLists == 0)
        SendCommand("CHG", "HDN", true);
    platform::SetBusyCursor(false);
}

void TForm1::ProcessLST(const std::string& line)
{
    const std::string email = GetWord(line, 2);
    const std::string name = GetWord(line, 3);
    const auto parsed = parseDecimal(GetWord(line, 4));
    if (!parsed)
        return;
    const std::int32_t bits = *parsed;

    if (bits & FL) {
        AddContactItem(email, name, bits);
        if (!(bits & (AL | BL)))
            SendCommand("ADD", "AL " + email + " " + name, true);
    } else if (bits & RL) {
        if (bits & AL)
            SendCommand("REM", "AL " + email, true);
        if (!(bits & BL))
            AskReverseAdd(email, name);
    } else {
        if (bits & AL)
            SendCommand("REM", "AL " + email, true);
        if (bits & BL)
            SendCommand("REM", "BL " + email, true);
    }

    // Counted only now, after any question: the last line and the last answer come first.
    if (PendingLists > std::numeric_limits<std::int32_t>::min())
        --PendingLists;
    if (PendingLists == 0)
        SendCommand("CHG", "HDN", true);
}

void TForm1::ProcessCHG(const std::string& line)
{
    StatusCombo->SetColor(palette().color(QPalette::Base));
    StatusCombo->setEnabled(true);
    LoginPanel->hide();
    const int index = statusIndexOf(GetWord(line, 3));
    if (index >= 0)
        StatusCombo->setCurrentIndex(index);
    miAddUser->setEnabled(true);
    miChangeName->setEnabled(true);
}

void TForm1::ProcessILN(const std::string& line)
{
    SetContactPresence(GetWord(line, 4), GetWord(line, 5), GetWord(line, 3));
}

void TForm1::ProcessFLN(const std::string& line)
{
    SetContactPresence(GetWord(line, 2), "", "FLN");
}

void TForm1::ProcessNLN(const std::string& line)
{
    SetContactPresence(GetWord(line, 3), GetWord(line, 4), GetWord(line, 2));
}

void TForm1::AddContactItem(const std::string& email, const std::string& name, std::int32_t bits)
{
    TListItems* items = ListView1->Items();
    if (items->FindByEmail(email))
        return;
    TListItem item;
    item.Data = bits;
    item.Caption = displayName(name);
    item.SubItems[0] = email;
    item.SubItems[1] = textOffline();
    if (bits & RL) {
        item.ImageIndex = TImageList::Offline;
        item.SubItems[2] = (bits & BL) ? textBlocked() : textNotBlocked();
    } else {
        item.ImageIndex = TImageList::NotInReverseList;
        item.SubItems[2] = textNotInTheirList();
    }
    items->Add(std::move(item));
    items->Sort();
}

void TForm1::SetContactPresence(const std::string& email, const std::string& name,
                                const std::string& code)
{
    TListItems* items = ListView1->Items();
    const TListItem* item = items->FindByEmail(email);
    if (!item)
        return;
    const auto [icon, text] = presenceOf(code);
    items->SetSubItem(item, 1, text);
    if (item->Data & RL)
        items->SetImageIndex(item, icon);
    if (!name.empty())
        items->SetCaption(item, displayName(name));
    items->Sort();
}

// List changes

void TForm1::ProcessADD(const std::string& line)
{
    const std::string list = GetWord(line, 3);
    const std::string email = GetWord(line, 5);
    const std::string name = GetWord(line, 6);
    if (list == "FL") {
        AddContactItem(email, name, FL | AL);
    } else if (list == "RL") {
        TListItems* items = ListView1->Items();
        if (const TListItem* item = items->FindByEmail(email)) {
            items->SetData(item, item->Data | RL);
            items->Sort();
        } else {
            AskReverseAdd(email, name);
        }
    }
}

void TForm1::ProcessREM(const std::string& line)
{
    if (GetWord(line, 3) != "RL")
        return;
    TListItems* items = ListView1->Items();
    if (const TListItem* item = items->FindByEmail(GetWord(line, 5))) {
        items->SetData(item, item->Data & (FL | AL | BL));
        items->SetImageIndex(item, TImageList::NotInReverseList);
        items->Sort();
    }
}

void TForm1::AskReverseAdd(const std::string& email, const std::string& name)
{
    // Own copies: lines handled while the question is open may reuse the caller's strings.
    const std::string address = email;
    const std::string sentName = name;
    platform::BringToFront(this);
    const std::string question = address + " (" + displayName(sentName) +
                                 L1(") vous a ajouté à sa liste de contacts.") + "\n" +
                                 L1("Voulez-vous l'ajouter à votre liste?");
    const auto answer =
        showBox({question, "Tandril", platform::BoxIcon::Question, platform::BoxButtons::YesNo,
                 platform::BoxModality::ApplicationModal});
    if (answer == platform::BoxResult::Yes) {
        SendCommand("ADD", "FL " + address + " " + sentName, true);
        SendCommand("ADD", "AL " + address + " " + sentName, true);
        AddContactItem(address, sentName, FL | AL | RL);
    } else {
        SendCommand("ADD", "BL " + address + " " + sentName, true);
    }
}

void TForm1::AddContact(const std::string& text)
{
    if (text.empty())
        return;
    SendCommand("ADD", "FL " + text + " " + text, true);
    SendCommand("ADD", "AL " + text + " " + text, true);
}

void TForm1::ChangeDisplayName(const std::string& text)
{
    if (text.empty())
        return;
    OwnDisplayName = text;
    SendCommand("REA", OwnAccount + " " + UrlEncode(Latin1ToUtf8(text)), true);
}

// Contact list view

int TForm1::ListView1Compare(std::string_view caption1, int image1, std::string_view caption2,
                             int image2)
{
    // Present contacts, then offline ones, then the rest (unknown presence, or not on the
    // reverse list).
    const auto group = [](int image) { return image < 5 ? 0 : image == 5 ? 1 : 2; };
    const int group1 = group(image1), group2 = group(image2);
    if (group1 != group2)
        return group1 < group2 ? -1 : 1;

    // Byte order with only a-z folded to upper case; a prefix goes first.
    const auto fold = [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c;
    };
    const std::size_t common = std::min(caption1.size(), caption2.size());
    for (std::size_t i = 0; i < common; ++i) {
        const unsigned char a = fold(caption1[i]), b = fold(caption2[i]);
        if (a != b)
            return a < b ? -1 : 1;
    }
    if (caption1.size() != caption2.size())
        return caption1.size() < caption2.size() ? -1 : 1;
    return 0;
}

void TForm1::ListView1CustomDrawItem(const TListItem& Item, QColor& FontColor)
{
    if (Item.Data & BL)
        FontColor = QColor(255, 0, 0);
}

void TForm1::ApplicationShowHint(std::string& HintStr, bool& CanShow, int& ReshowTimeout)
{
    CanShow = false;
    const QPoint at = ListView1->viewport()->mapFromGlobal(QCursor::pos());
    if (!ListView1->viewport()->rect().contains(at))
        return;
    const TListItem* item = ListView1->GetItemAt(at);
    if (!item)
        return;
    HintStr = item->SubItems[0] + "\n" + item->SubItems[1] + "\n" + item->SubItems[2];
    CanShow = true;
    ReshowTimeout = HintReshowInterval;
}

void TForm1::UserPopupPopup()
{
    miBlock->setEnabled(false);
    miUnblock->setEnabled(false);
    miDelete->setEnabled(false);
    miChat->setEnabled(false);
    const TListItem* item = ListView1->Selected();
    if (!item)
        return;
    miDelete->setEnabled(true);
    miChat->setEnabled(true);
    const bool blocked = item->Data & BL;
    miUnblock->setEnabled(blocked);
    miUnblock->setVisible(blocked);
    miBlock->setEnabled(!blocked);
    miBlock->setVisible(!blocked);
}

// Status selector

void TForm1::StatusComboChange(int)
{
    const int index = StatusCombo->currentIndex();
    if (index < 0 || index > 7)
        return;
    SendCommand("CHG", std::string(StatusIndexString.substr(std::size_t(index) * 5 + 1, 3)), true);
}

void TForm1::StatusComboDrawItem(QPainter* Canvas, int Index, const QRect& Rect)
{
    // The picture goes on last, as a whole square over the background.
    QPixmap bitmap;
    if (Index >= 0 && Index < 8) {
        const qreal ratio = Canvas->device() ? Canvas->device()->devicePixelRatioF() : 1.0;
        bitmap = QPixmap(QSize(TImageList::Size, TImageList::Size) * ratio);
        bitmap.setDevicePixelRatio(ratio);
        bitmap.fill(Qt::white);
        QPainter picture(&bitmap);
        picture.drawPixmap(0, 0, ImageList1.pixmap(StatusImages[Index], ratio));
    }
    Canvas->fillRect(Rect, Canvas->brush());
    if (Index >= 0 && Index < StatusCombo->count()) {
        const QRect textRect(Rect.left() + TImageList::Size + 4, Rect.top() + 1,
                             Rect.width() - TImageList::Size - 4, Rect.height() - 1);
        Canvas->drawText(textRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                         StatusCombo->itemText(Index));
    }
    if (!bitmap.isNull())
        Canvas->drawPixmap(Rect.topLeft(), bitmap);
}
