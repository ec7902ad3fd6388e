// TListView: the contact list view: rows of contact items with an icon and a display name.
#pragma once

#include <QTreeView>

class TListView : public QTreeView
{
    Q_OBJECT
public:
    explicit TListView(QWidget* parent = nullptr);
    // Removes every item.
    void Clear();
};
