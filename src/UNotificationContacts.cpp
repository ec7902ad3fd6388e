// UNotification contacts: list synchronisation, presence, list changes, the contact list view
// and the status selector.
#include "UNotification.h"

#include "UUtils.h"

void TForm1::wireContactEvents() {}
void TForm1::InstallHintHandler() {}
void TForm1::BeforeNestedLoop() {}

void TForm1::ProcessSYN(const std::string&) {}
void TForm1::ProcessLST(const std::string&) {}
void TForm1::ProcessCHG(const std::string&) {}
void TForm1::ProcessILN(const std::string&) {}
void TForm1::ProcessFLN(const std::string&) {}
void TForm1::ProcessNLN(const std::string&) {}
void TForm1::ProcessADD(const std::string&) {}
void TForm1::ProcessREM(const std::string&) {}

void TForm1::AddContactItem(const std::string&, const std::string&, std::int32_t) {}
void TForm1::SetContactPresence(const std::string&, const std::string&, const std::string&) {}
void TForm1::AskReverseAdd(const std::string&, const std::string&) {}
void TForm1::AddContact(const std::string&) {}
void TForm1::ChangeDisplayName(const std::string&) {}
void TForm1::UserPopupPopup() {}
void TForm1::StatusComboChange(int) {}
