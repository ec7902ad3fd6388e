// SPDX-License-Identifier: GPL-2.0-or-later
// UserPrompts: what the notification session waits on the user for. The window answers with its
// message boxes, a test with a recorder. Each call returns only once the user has answered; the
// session's input may be read meanwhile (a nested wait), so nothing the caller holds is reused.
#pragma once

#include <string>

class UserPrompts
{
public:
    virtual ~UserPrompts() = default;

    // Someone added the user to their list: true to add them back, false to block them.
    // name is their display name, decoded (Latin-1).
    virtual bool AskReverseAdd(const std::string& email, const std::string& name) = 0;
    // The session failed or ended; message says why (Latin-1).
    virtual void ReportFailure(const std::string& message) = 0;
    // The server refused one of the user's commands; message names it and the code (Latin-1).
    // The session goes on.
    virtual void ReportCommandError(const std::string& message) = 0;
    // A mail notice (unread count or new mail), as its whole text (Latin-1).
    virtual void ShowMailNotice(const std::string& text) = 0;
    // Any other information for the user (Latin-1); shown as a mail notice unless overridden.
    virtual void ShowNotice(const std::string& text) { ShowMailNotice(text); }
    // True to delete the contact with this address from the user's list.
    virtual bool ConfirmDelete(const std::string& email) = 0;
};
