// SPDX-License-Identifier: GPL-2.0-or-later
// ImageIndex: the names of the 13 shared small pictures, apart from the pictures themselves (the
// contact rows pick an image by name; TImageList draws it).
#pragma once

struct TImageIndex
{
    enum Image : int {
        Online = 0,           // NLN
        Busy = 1,             // BSY, IDL
        Away = 2,             // BRB, AWY
        OnPhone = 3,          // PHN
        OutToLunch = 4,       // LUN
        Offline = 5,          // FLN; first image of a new reverse-list item
        OtherPresence = 6,    // any other code; "Invisible"; "Débloquer"
        NotInReverseList = 7, // contact without the user in their list; about box
        Block = 8,            // "Bloquer"
        Delete = 9,           // "Supprimer"
        AddContact = 10,      // "Ajouter un nouveau contact"
        Chat = 11,            // "Dialoguer"
        ChangeName = 12,      // "Changer de pseudo"
    };
    static constexpr int Count = 13;
};
