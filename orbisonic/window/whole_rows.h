// The play list shows whole rows only: its rows grow by a few pixels so that
// a whole number of them fills the list's view at any size (no half row cut
// at the bottom).
#pragma once

class QTreeWidget;

namespace orbi {

void keepWholeRows(QTreeWidget* list);

}  // namespace orbi
