// UNotification mail: the unread-count and new-mail notices, read from the header lines of mail
// payloads as the notification reader hands them over one by one.
#include "UNotification.h"

#include "Texts.h"
#include "UUtils.h"

namespace {

platform::MessageBoxRequest mailNotice(std::string text)
{
    return {std::move(text), "Tandril", platform::BoxIcon::Information, platform::BoxButtons::Ok,
            platform::BoxModality::ApplicationModal};
}

} // namespace

// "Inbox-Unread: <count>"; the count is shown as it came, and only the text "0" is silent.
void TForm1::ProcessInb(const std::string& line)
{
    if (GetWord(line, 1) != "Inbox-Unread:")
        return;
    const std::string count = GetWord(line, 2);
    if (count == "0")
        return;
    showBox(mailNotice("Vous avez " + count + " email(s) non-lu(s)."));
}

// "From: <sender>"; the sender is every byte after "From: ", undecoded.
void TForm1::ProcessFro(const std::string& line)
{
    if (!miNewMail->isChecked())
        return;
    if (GetWord(line, 1) != "From:")
        return;
    const std::string sender = line.size() > 6 ? line.substr(6) : std::string();
    showBox(mailNotice(L1("Vous avez reçu un nouvel email de: ") + sender + "."));
}
