// UNotification sign-in: protocol handshake, redirection, Passport ticket and challenge response.
#include "UNotification.h"

#include "UUtils.h"

void TForm1::ProcessVER(const std::string&) {}
void TForm1::ProcessCVR(const std::string&) {}
void TForm1::ProcessXFR(const std::string&) {}
void TForm1::ProcessUSR(const std::string&) {}
void TForm1::Process911(const std::string&) {}
void TForm1::ProcessOUT(const std::string&) {}
void TForm1::ProcessCHL(const std::string&) {}

std::string TForm1::GetPassportTicket(const std::string&)
{
    return {};
}

std::string TForm1::PassportRequest(const std::string&, const std::string&)
{
    return {};
}
