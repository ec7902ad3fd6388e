// SPDX-License-Identifier: GPL-2.0-or-later
// NotificationSession contacts: list synchronisation, presence, list changes, and what the user
// does to the list (add, block, unblock, delete, display name, status).
#include "session/NotificationSession.h"

#include "ProtocolConstants.h"
#include "UUtils.h"
#include "session/SessionRules.h"

#include <algorithm>
#include <limits>

using namespace protocol;

namespace {

std::string displayName(std::string_view name)
{
    return Utf8ToLatin1(UrlDecode(name));
}

// A display name as the server takes it.
std::string sentName(const std::string& caption)
{
    return UrlEncode(Latin1ToUtf8(caption));
}

} // namespace

// Contact list synchronisation and presence

void NotificationSession::ProcessSYN(const std::string& line)
{
    const auto count = rules::parseDecimal(GetWord(line, 4));
    if (!count)
        return;
    m_pendingLists = *count;
    m_contactsLeftOut = 0;
    m_leftOutTold = false;
    // The list is sorted once it has all come, not after each slice of it.
    m_contacts.HoldAdditions(m_pendingLists > 0);
    if (m_pendingLists == 0)
        SendStatus(m_initialStatus);
    emit listSyncStarted();
}

void NotificationSession::ProcessLST(const std::string& line)
{
    const std::string email = GetWord(line, 2);
    const std::string name = GetWord(line, 3);
    const auto bits = rules::parseDecimal(GetWord(line, 4));
    if (!bits)
        return;

    const rules::ListDecision decision = rules::decideListBits(*bits);
    SetOnBlockList(email, (*bits & BL) != 0);
    if (decision.showContact)
        AddContactItem(email, name, *bits);
    // A row holds the reverse-list bit itself; an address without one is remembered.
    if (!(*bits & RL))
        SetOnReverseList(email, false);
    else if (!m_contacts.Find(email))
        SetOnReverseList(email, true);
    if (decision.addToAllow)
        SendCommand("ADD", "AL " + email + " " + name, true);
    if (decision.removeFromAllow)
        SendCommand("REM", "AL " + email, true);
    if (decision.removeFromBlock)
        LeaveBlockList(email);
    // A line that asks counts once answered: the last line and the last answer come first.
    if (decision.askReverseAdd)
        AskReverseAdd(email, name, true);
    else
        listLineDone();
}

void NotificationSession::listLineDone()
{
    if (m_pendingLists > std::numeric_limits<std::int32_t>::min())
        --m_pendingLists;
    if (m_pendingLists == 0) {
        m_contacts.HoldAdditions(false);
        SendStatus(m_initialStatus);
        TellContactsLeftOut();
    }
}

void NotificationSession::ProcessCHG(const std::string& line)
{
    if (const auto id = rules::parseDecimal(GetWord(line, 2)))
        m_tracked.erase(*id);
    // The first confirmation ends the sign-in.
    m_phase = Phase::SignedIn;
    m_awaitingReply = false;
    updateReplyTimer();
    inputArrived();
    emit statusConfirmed(rules::statusIndexOf(GetWord(line, 3)));
}

void NotificationSession::ProcessILN(const std::string& line)
{
    SetContactPresence(GetWord(line, 4), GetWord(line, 5), GetWord(line, 3));
}

void NotificationSession::ProcessFLN(const std::string& line)
{
    SetContactPresence(GetWord(line, 2), "", std::string(OfflineCode));
}

void NotificationSession::ProcessNLN(const std::string& line)
{
    SetContactPresence(GetWord(line, 3), GetWord(line, 4), GetWord(line, 2));
}

void NotificationSession::AddContactItem(const std::string& email, const std::string& name,
                                         std::int32_t bits)
{
    if (m_contacts.Find(email))
        return;
    Contact contact;
    contact.email = email;
    contact.name = displayName(name);
    contact.lists = bits;
    contact.presence = Presence::Offline;
    contact.presencePictured = (bits & RL) != 0;
    contact.note = !(bits & RL)  ? Contact::Note::NotInTheirList
                   : (bits & BL) ? Contact::Note::Blocked
                                 : Contact::Note::NotBlocked;
    if (!m_contacts.Add(std::move(contact))) {
        ++m_contactsLeftOut;
        // During the list the user is told once it has all come; later, at once.
        if (m_pendingLists <= 0)
            TellContactsLeftOut();
        return;
    }
    // The contact holds the reverse-list bit from now on.
    SetOnReverseList(email, false);
}

void NotificationSession::TellContactsLeftOut()
{
    if (m_contactsLeftOut == 0 || m_leftOutTold)
        return;
    m_leftOutTold = true;
    tell(&NotificationSession::notice, Utf8ToLatin1("La liste de contacts est limitée à ") +
                                           std::to_string(m_contacts.MaxCount()) +
                                           " adresses : " + std::to_string(m_contactsLeftOut) +
                                           Utf8ToLatin1(" contact(s) non affiché(s)."));
}

void NotificationSession::SetContactPresence(const std::string& email, const std::string& name,
                                             const std::string& code)
{
    const int position = m_contacts.PositionOf(email);
    if (position < 0)
        return;
    // The presence is pictured only while they have the user in their list; until then the
    // contact keeps the picture it had.
    const Contact& contact = m_contacts.At(position);
    m_contacts.SetPresence(position, presenceOfCode(code),
                           contact.presencePictured || (contact.lists & RL) != 0);
    if (!name.empty())
        m_contacts.SetName(position, displayName(name));
}

// List changes

void NotificationSession::ProcessADD(const std::string& line)
{
    if (const auto id = rules::parseDecimal(GetWord(line, 2)))
        m_tracked.erase(*id);
    const std::string list = GetWord(line, 3);
    const std::string email = GetWord(line, 5);
    const std::string name = GetWord(line, 6);
    if (list == "FL") {
        // Someone who has the user in their list keeps the reverse-list bit when added again:
        // the server sends no "ADD ... RL" for a membership that did not change.
        AddContactItem(email, name, FL | AL | (OnReverseList(email) ? RL : 0));
    } else if (list == "BL") {
        SetOnBlockList(email, true);
    } else if (list == "RL") {
        if (const int position = m_contacts.PositionOf(email); position >= 0) {
            m_contacts.SetLists(position, m_contacts.At(position).lists | RL);
        } else {
            SetOnReverseList(email, true);
            AskReverseAdd(email, name, false);
        }
    }
}

void NotificationSession::ProcessREM(const std::string& line)
{
    if (const auto id = rules::parseDecimal(GetWord(line, 2)))
        m_tracked.erase(*id);
    const std::string list = GetWord(line, 3);
    if (list == "BL")
        SetOnBlockList(GetWord(line, 5), false);
    if (list != "RL")
        return;
    SetOnReverseList(GetWord(line, 5), false);
    if (const int position = m_contacts.PositionOf(GetWord(line, 5)); position >= 0) {
        const Contact& contact = m_contacts.At(position);
        m_contacts.SetLists(position, contact.lists & (FL | AL | BL));
        m_contacts.SetPresence(position, contact.presence, false);
    }
}

void NotificationSession::AskReverseAdd(const std::string& email, const std::string& name,
                                        bool fromList)
{
    m_questions.push_back({OpenQuestion::Kind::ReverseAdd, email, name, 0, fromList});
    promptOpened();
    emit reverseAddAsked(email, displayName(name));
}

std::optional<NotificationSession::OpenQuestion>
NotificationSession::takeQuestion(OpenQuestion::Kind kind, const std::string& email)
{
    const auto found = std::find_if(m_questions.begin(), m_questions.end(), [&](const auto& q) {
        return q.kind == kind && q.email == email;
    });
    if (found == m_questions.end())
        return std::nullopt;
    OpenQuestion question = std::move(*found);
    m_questions.erase(found);
    promptClosed();
    return question;
}

void NotificationSession::AnswerReverseAdd(const std::string& email, bool add)
{
    const auto asked = takeQuestion(OpenQuestion::Kind::ReverseAdd, email);
    if (!asked)
        return;
    const OpenQuestion& question = *asked;
    if (question.stale || m_closed)
        return;
    const std::string& address = question.email;
    const std::string& sentAs = question.name;
    if (add) {
        if (OnBlockList(address))
            LeaveBlockList(address);
        SendCommand("ADD", "FL " + address + " " + sentAs, true);
        trackLastCommand("ADD", "FL", address);
        SendCommand("ADD", "AL " + address + " " + sentAs, true);
        AddContactItem(address, sentAs, FL | AL | RL);
    } else {
        SendCommand("ADD", "BL " + address + " " + sentAs, true);
        SetOnBlockList(address, true);
    }
    if (question.fromList)
        listLineDone();
}

bool NotificationSession::ReverseAddStillAsked(const std::string& email) const
{
    return !m_closed && std::any_of(m_questions.begin(), m_questions.end(), [&](const auto& q) {
        return q.kind == OpenQuestion::Kind::ReverseAdd && q.email == email && !q.stale;
    });
}

void NotificationSession::SetOnBlockList(const std::string& email, bool blocked)
{
    if (!blocked)
        m_blocked.erase(email);
    else if (m_blocked.size() < MaxBlockedAddresses)
        m_blocked.insert(email);
}

void NotificationSession::SetOnReverseList(const std::string& email, bool listed)
{
    if (!listed)
        m_reverse.erase(email);
    else if (m_reverse.size() < MaxReverseAddresses)
        m_reverse.insert(email);
}

void NotificationSession::LeaveBlockList(const std::string& email)
{
    SendCommand("REM", "BL " + email, true);
    SetOnBlockList(email, false);
}

// What the user does

void NotificationSession::SetStatus(int index)
{
    const std::string_view code = rules::statusCodeAt(index);
    if (code.empty() || !Connected())
        return;
    SendStatus(code);
    trackLastCommand("CHG", {}, {});
    expectReply();
}

void NotificationSession::AddContact(const std::string& text)
{
    if (text.empty() || !Connected())
        return;
    if (OnBlockList(text))
        LeaveBlockList(text);
    // Only the first refusal is said: the second command is refused for the same reason.
    SendCommand("ADD", "FL " + text + " " + text, true);
    trackLastCommand("ADD", "FL", text);
    SendCommand("ADD", "AL " + text + " " + text, true);
}

void NotificationSession::ChangeDisplayName(const std::string& text)
{
    if (text.empty() || !Connected())
        return;
    m_ownDisplayName = text;
    SendCommand("REA", m_ownAccount + " " + UrlEncode(Latin1ToUtf8(text)), true);
    trackLastCommand("REA", {}, {});
}

void NotificationSession::BlockContact(const std::string& email)
{
    const int position = m_contacts.PositionOf(email);
    if (position < 0)
        return;
    const Contact& contact = m_contacts.At(position);
    SendCommand("REM", "AL " + email, true);
    SendCommand("ADD", "BL " + email + " " + sentName(contact.name), true);
    SetOnBlockList(email, true);
    trackLastCommand("ADD", "BL", email);
    // The allow bit goes; forward and reverse are kept.
    m_contacts.SetLists(position, (contact.lists & (FL | BL | RL)) | BL);
    m_contacts.SetNote(position, Contact::Note::Blocked);
}

void NotificationSession::UnblockContact(const std::string& email)
{
    const int position = m_contacts.PositionOf(email);
    if (position < 0)
        return;
    const Contact& contact = m_contacts.At(position);
    LeaveBlockList(email);
    SendCommand("ADD", "AL " + email + " " + sentName(contact.name), true);
    trackLastCommand("ADD", "AL", email);
    // The block bit goes; forward and reverse are kept.
    m_contacts.SetLists(position, (contact.lists & (FL | AL | RL)) | AL);
    m_contacts.SetNote(position, Contact::Note::Unblocked);
}

void NotificationSession::DeleteContact(const std::string& email)
{
    const Contact* asked = m_contacts.Find(email);
    if (!asked)
        return;
    // The window stays usable, and the list may change, while the question is open.
    m_questions.push_back({OpenQuestion::Kind::Delete, email, asked->name, asked->lists});
    promptOpened();
    emit deleteConfirmationAsked(email);
}

bool NotificationSession::DeleteStillAsked(const std::string& email) const
{
    return !m_closed && m_contacts.Find(email) != nullptr &&
           std::any_of(m_questions.begin(), m_questions.end(), [&](const auto& q) {
               return q.kind == OpenQuestion::Kind::Delete && q.email == email && !q.stale;
           });
}

void NotificationSession::AnswerDelete(const std::string& email, bool confirmed)
{
    const auto asked = takeQuestion(OpenQuestion::Kind::Delete, email);
    if (!asked)
        return;
    const OpenQuestion& question = *asked;
    if (question.stale || m_closed || !confirmed || !Connected())
        return;
    const std::int32_t bits = question.bits;
    // The contact asked about may be gone; it is found by address as it is now.
    const int position = m_contacts.PositionOf(email);
    const std::string caption = position >= 0 ? m_contacts.At(position).name : question.name;

    SendCommand("REM", "FL " + email, true);
    trackLastCommand("REM", "FL", email);
    if (bits & AL)
        SendCommand("REM", "AL " + email, true);
    // Someone who has the user in their list is blocked as well, unless already blocked.
    if (!(bits & BL) && (bits & RL)) {
        SendCommand("ADD", "BL " + email + " " + sentName(caption), true);
        SetOnBlockList(email, true);
    }
    if (position >= 0) {
        // The contact goes; whether they have the user in their list is remembered without it.
        SetOnReverseList(email, (m_contacts.At(position).lists & RL) != 0);
        m_contacts.Remove(position);
    }
}
