// SPDX-License-Identifier: GPL-2.0-or-later
// ContactList: the session's contacts, an address index, and the signals announcing changes.
#include "session/ContactList.h"

#include <array>

// The array's order must match the first nine Presence members, because a code maps to Presence(i)
// by its position. For example, "AWY" at index 4 gives Presence(4), which is Away. Any code not
// listed, such as "ILN" or a lower-case code, gives Other.
Presence presenceOfCode(std::string_view code)
{
    static constexpr std::array<std::string_view, 9> Codes = {"NLN", "BSY", "IDL", "BRB", "AWY",
                                                              "PHN", "LUN", "HDN", "FLN"};
    for (std::size_t i = 0; i < Codes.size(); ++i)
        if (Codes[i] == code)
            return Presence(i);
    return Presence::Other;
}

ContactList::ContactList(int maxCount, QObject* parent) : QObject(parent), m_maxCount(maxCount) {}

ContactList::~ContactList() = default;

int ContactList::PositionOf(std::string_view email) const
{
    const auto found = m_positions.find(email);
    return found == m_positions.end() ? -1 : found->second;
}

const Contact* ContactList::Find(std::string_view email) const
{
    const int position = PositionOf(email);
    // The pointer refers to a heap-held Contact, so it stays valid when the vector grows. It stays
    // valid until the contact is removed or the list is cleared.
    return position < 0 ? nullptr : &At(position);
}

bool ContactList::Add(Contact contact)
{
    if (Count() >= m_maxCount)
        return false;
    // The new contact's position is the count before the push.
    const int position = Count();
    m_contacts.push_back(std::make_unique<Contact>(std::move(contact)));
    // The key views the stored address; an address already listed takes the new one back out.
    if (!m_positions.try_emplace(m_contacts.back()->email, position).second) {
        // A failed try_emplace inserts nothing into the map, so only the vector entry has to be
        // undone.
        m_contacts.pop_back();
        return false;
    }
    if (!m_held)
        AnnounceAdditions();
    return true;
}

void ContactList::AnnounceAdditions()
{
    // All contacts from m_announced to Count() - 1 go out in one signal. For example, with 10
    // announced and 25 stored, the call emits contactsAdded(10, 15). Nothing is emitted when there
    // is nothing new.
    const int first = m_announced;
    if (first == Count())
        return;
    m_announced = Count();
    emit contactsAdded(first, m_announced - first);
}

void ContactList::changed(int position)
{
    // A change to a contact that is not yet announced emits nothing; readers see its current state
    // when it is announced.
    if (position < m_announced)
        emit contactChanged(position);
}

void ContactList::SetName(int position, std::string name)
{
    // The setters do not check the position; callers must pass 0 to Count() - 1.
    m_contacts[std::size_t(position)]->name = std::move(name);
    changed(position);
}

void ContactList::SetLists(int position, std::int32_t lists)
{
    m_contacts[std::size_t(position)]->lists = lists;
    changed(position);
}

void ContactList::SetPresence(int position, Presence presence, bool pictured)
{
    Contact& contact = *m_contacts[std::size_t(position)];
    contact.presence = presence;
    contact.presencePictured = pictured;
    changed(position);
}

void ContactList::SetNote(int position, Contact::Note note)
{
    m_contacts[std::size_t(position)]->note = note;
    changed(position);
}

void ContactList::Remove(int position)
{
    if (position < 0 || position >= Count())
        return;
    // Readers know every contact before one of them goes.
    AnnounceAdditions();
    // The key is erased before the contact is erased, because the key views that contact's
    // address.
    m_positions.erase(m_contacts[std::size_t(position)]->email);
    m_contacts.erase(m_contacts.begin() + position);
    // Contacts after the removed one move down by one, so their index entries are rewritten.
    for (std::size_t i = std::size_t(position); i < m_contacts.size(); ++i)
        m_positions[m_contacts[i]->email] = int(i);
    // After AnnounceAdditions, m_announced equals Count(), so this keeps the two equal.
    --m_announced;
    emit contactRemoved(position);
}

void ContactList::Clear()
{
    // The index goes first, because its keys view addresses owned by the contacts.
    m_positions.clear();
    m_contacts.clear();
    m_announced = 0;
    emit cleared();
}

void ContactList::HoldAdditions(bool held)
{
    m_held = held;
    if (!held)
        AnnounceAdditions();
}
