// TListView: the contact list view.
#include "TListView.h"

TListView::TListView(QWidget* parent) : QTreeView(parent) {}

void TListView::Clear() {}
