// SPDX-License-Identifier: GPL-2.0-or-later
// DemoData: seeded accounts whose lists cover every combination of list bits the client meets.
#include "DemoData.h"

#include "Store.h"
#include "UUtils.h"

#include <QRandomGenerator>

#include <algorithm>

namespace {

// unread is the account's starting count of unread mails; note appears only in accountsText.
struct DemoAccount
{
    const char* email;
    const char* password;
    const char* name; // UTF-8
    int unread;
    const char* note;
};

// Passwords are part of the demo: the run command prints them.
const DemoAccount Accounts[] = {
    {"alice@tandril.test", "alice123", "Alice Martin", 3,
     "blocks denis and henri, asked about gaston, not in emile's list"},
    {"bob@tandril.test", "bob123", "Bob Léger", 0, ""},
    {"chloe@tandril.test", "chloe123", "Chloé Dubois", 1, ""},
    {"denis@tandril.test", "denis123", "Denis Moreau", 0, "blocked by alice"},
    {"emile@tandril.test", "emile123", "Émile Petit", 0, "has not added alice"},
    {"gaston@tandril.test", "gaston123", "Gaston Lefèvre", 0, "in alice's reverse list only"},
    {"henri@tandril.test", "henri123", "Henri Roux", 0, "in alice's reverse and block lists"},
    {"claire@tandril.test", "p,w%d", "Claire Fontaine", 0,
     "password with ',' and '%', sent percent-encoded"},
    {"elodie@tandril.test", "été2024", "Élodie Garnier", 0,
     "password with 'é', sent as percent-encoded UTF-8"},
    {"zoe@autre.test", "zoe123", "Zoé Bernard", 2, "signs in through the second login address"},
};

std::string encodedName(const char* utf8)
{
    // Display names are stored percent-encoded, the form the protocol carries.
    return UrlEncode(utf8);
}

// owner puts contact on its forward list with the extra bits; contact gets owner on RL.
void forward(Store& store, const char* owner, const char* contact, int extra)
{
    Account* o = store.find(owner);
    Account* c = store.find(contact);
    if (!o || !c)
        return;
    // Bits already on the entry are kept by OR-ing, so calling forward twice for a pair only adds
    // bits.
    const auto mine = o->lists.find(c->email);
    store.setEntry(o->email, c->email, c->name,
                   (mine == o->lists.end() ? 0 : mine->second.bits) | FL | extra);
    const auto theirs = c->lists.find(o->email);
    // The contact's entry for the owner keeps its own display name and bits, gaining RL; with no
    // entry it takes the owner's name.
    store.setEntry(c->email, o->email, theirs == c->lists.end() ? o->name : theirs->second.name,
                   (theirs == c->lists.end() ? 0 : theirs->second.bits) | RL);
}

// Unlike forward, only the owner's entry changes and the contact gains no RL.
void addBits(Store& store, const char* owner, const char* contact, int bits)
{
    Account* o = store.find(owner);
    Account* c = store.find(contact);
    if (!o || !c)
        return;
    const auto mine = o->lists.find(c->email);
    store.setEntry(o->email, c->email, mine == o->lists.end() ? c->name : mine->second.name,
                   (mine == o->lists.end() ? 0 : mine->second.bits) | bits);
}

} // namespace

namespace demo {

void seed(Store& store)
{
    // Accounts come first: forward and addBits do nothing when either account cannot be found.
    for (const DemoAccount& a : Accounts)
        store.createAccount(a.email, a.password, encodedName(a.name), a.unread);
    // Built-in contacts cannot sign in: their passwords are random.
    const auto secret = std::to_string(QRandomGenerator::system()->generate64());
    store.createAccount(EchoAccount, secret, encodedName("Écho (robot)"));
    store.createAccount(InviterAccount, secret, encodedName("Noémie (robot)"));

    // After this and the matching bob line below, alice's entry for bob and bob's entry for alice
    // each hold FL, AL and RL.
    forward(store, "alice@tandril.test", "bob@tandril.test", AL);
    forward(store, "alice@tandril.test", "chloe@tandril.test", AL);
    // denis is on alice's forward and block lists at once.
    forward(store, "alice@tandril.test", "denis@tandril.test", BL);
    forward(store, "alice@tandril.test", "emile@tandril.test", AL);
    forward(store, "alice@tandril.test", "claire@tandril.test", AL);
    forward(store, "bob@tandril.test", "alice@tandril.test", AL);
    forward(store, "bob@tandril.test", "chloe@tandril.test", AL);
    forward(store, "bob@tandril.test", "claire@tandril.test", AL);
    forward(store, "bob@tandril.test", "zoe@autre.test", AL);
    forward(store, "chloe@tandril.test", "alice@tandril.test", AL);
    forward(store, "chloe@tandril.test", "bob@tandril.test", AL);
    forward(store, "denis@tandril.test", "alice@tandril.test", AL);
    forward(store, "emile@tandril.test", "bob@tandril.test", AL);
    forward(store, "gaston@tandril.test", "alice@tandril.test", AL);
    forward(store, "henri@tandril.test", "alice@tandril.test", AL);
    // henri is not on alice's forward list, so alice's entry for him holds RL, from henri's
    // forward, plus BL.
    addBits(store, "alice@tandril.test", "henri@tandril.test", BL);
    // A leftover allow-list entry for someone on neither side's forward list (tidied by clients).
    addBits(store, "alice@tandril.test", "zoe@autre.test", AL);
    forward(store, "claire@tandril.test", "alice@tandril.test", AL);
    forward(store, "claire@tandril.test", "bob@tandril.test", AL);
    forward(store, "zoe@autre.test", "bob@tandril.test", AL);
    forward(store, "elodie@tandril.test", "bob@tandril.test", AL);
    // Everyone has the echo contact, and it has everyone.
    for (const DemoAccount& a : Accounts) {
        // Both directions give each demo account and the echo contact FL, AL and RL on each other;
        // the inviting contact is listed by nobody here.
        forward(store, a.email, EchoAccount, AL);
        forward(store, EchoAccount, a.email, AL);
    }
}

std::string accountsText()
{
    std::string text = "Demo accounts (address / password / display name):\n";
    for (const DemoAccount& a : Accounts) {
        std::string line = "  " + std::string(a.email);
        line.resize(std::max<std::size_t>(line.size() + 1, 24), ' ');
        // Padded by characters, not bytes: passwords may hold UTF-8 ('é').
        std::string password = a.password;
        // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted: "été2024" is
        // 9 bytes but 7 characters, so it gets 4 spaces and fills 11 columns.
        const auto characters = std::size_t(std::count_if(
            password.begin(), password.end(), [](char c) { return (c & 0xC0) != 0x80; }));
        // Passwords of ten or more characters get a single space.
        password.append(characters < 10 ? 11 - characters : 1, ' ');
        line += password + a.name;
        // Accounts with an empty note get no parenthesis.
        if (*a.note)
            line += std::string("  (") + a.note + ")";
        text += line + "\n";
    }
    text += std::string("Built-in contacts: ") + EchoAccount + " answers every message; " +
            InviterAccount +
            " adds you and invites you to a chat once you are visible; a mail source sends "
            "new-mail notices now and then.\n";
    return text;
}

} // namespace demo
