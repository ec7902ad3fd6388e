// UNotification mail: the unread-count and new-mail notices of the mail payloads.
#include "UNotification.h"

#include "UUtils.h"

void TForm1::ProcessInb(const std::string&) {}
void TForm1::ProcessFro(const std::string&) {}
