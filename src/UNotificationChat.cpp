// UNotification chats: opening chat windows, switchboard hand-outs and invitations.
#include "UNotification.h"

#include "USw.h"
#include "UUtils.h"

void TForm1::ProcessRNG(const std::string&) {}
void TForm1::HandOutSwitchboard(const std::string&) {}
void TForm1::ListView1DblClick() {}
