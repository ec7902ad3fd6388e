// TImageList: the 13 small pictures shared by the contact list, the status selector and the menus.
#pragma once

#include <QIcon>
#include <QPixmap>

// The shared image list: 16 x 16 logical pixels, drawn in code at the size and pixel ratio asked
// for, so that the pictures stay sharp on any screen. An index outside 0..Count-1 gives a null
// icon or pixmap.
class TImageList
{
public:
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
    static constexpr int Size = 16; // logical pixels, both ways

    static QIcon icon(int index);
    // The picture at Size x Size logical pixels, rendered at devicePixelRatio device pixels each.
    static QPixmap pixmap(int index, qreal devicePixelRatio = 1.0);
};
