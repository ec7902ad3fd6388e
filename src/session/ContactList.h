// SPDX-License-Identifier: GPL-2.0-or-later
// ContactList: the user's contacts as the notification session knows them (address, display
// name, list bits, last presence), in the order they were added, with an address index. Every
// change is announced by a signal; how a contact looks is the windows' business.
#pragma once

#include <QObject>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The last presence code the server sent for a contact ("ILN", "NLN", "FLN").
enum class Presence : std::uint8_t {
    Online,      // NLN
    Busy,        // BSY
    Idle,        // IDL
    BeRightBack, // BRB
    Away,        // AWY
    OnPhone,     // PHN
    OutToLunch,  // LUN
    Hidden,      // HDN
    Offline,     // FLN
    Other,       // any other code (exact, case-sensitive match)
};
Presence presenceOfCode(std::string_view code);

struct Contact
{
    // What the list says of the contact's blocking, as last set: when the contact was added
    // (blocked, not blocked, or not having the user in their list) or by the user's unblock.
    enum class Note : std::uint8_t { NotBlocked, Blocked, Unblocked, NotInTheirList };

    std::string email;
    std::string name;       // display name, decoded (Latin-1)
    std::int32_t lists = 0; // FL, AL, BL, RL bits
    Presence presence = Presence::Offline;
    // Whether the contact's presence is pictured: not once they have dropped the user from their
    // list, until a presence arrives while they have the user in it again.
    bool presencePictured = false;
    Note note = Note::NotBlocked;
};

class ContactList : public QObject
{
    Q_OBJECT
public:
    // Most contacts kept unless told otherwise: a server may send list lines without end.
    static constexpr int DefaultMaxCount = 100000;

    explicit ContactList(int maxCount = DefaultMaxCount, QObject* parent = nullptr);
    ~ContactList() override;

    int MaxCount() const { return m_maxCount; }

    int Count() const { return int(m_contacts.size()); }
    // The contact at a position, 0 to Count() - 1, in the order of addition.
    const Contact& At(int position) const { return *m_contacts[std::size_t(position)]; }
    // The position of the contact with exactly this address, or -1.
    int PositionOf(std::string_view email) const;
    const Contact* Find(std::string_view email) const;

    // Appends a contact. False, and nothing stored, at MaxCount or for an address already listed.
    bool Add(Contact contact);
    void SetName(int position, std::string name);
    void SetLists(int position, std::int32_t lists);
    void SetPresence(int position, Presence presence, bool pictured);
    void SetNote(int position, Contact::Note note);
    void Remove(int position);
    void Clear();

    // While held, additions are not announced: a bulk (a whole list arriving in slices) is
    // announced once, when released or when a reader asks for everything so far.
    void HoldAdditions(bool held);
    // Announces the additions held back so far (the hold goes on).
    void AnnounceAdditions();
    // Contacts announced: the first ones by position.
    int Announced() const { return m_announced; }
    // The user is about to look at the list (a box opens over it): what readers show is brought
    // up to date now rather than on the next turn of the event loop.
    void Settle() { emit settleRequested(); }

signals:
    // Contacts at positions first to first + count - 1 were added.
    void contactsAdded(int first, int count);
    // An announced contact changed.
    void contactChanged(int position);
    // The announced contact at position went; those after it moved down by one.
    void contactRemoved(int position);
    void cleared();
    void settleRequested();

private:
    void changed(int position);

    std::vector<std::unique_ptr<Contact>> m_contacts;
    // Keys view the contacts' own addresses, which live as long as the contacts.
    std::unordered_map<std::string_view, int> m_positions;
    int m_maxCount;
    int m_announced = 0;
    bool m_held = false;
};
