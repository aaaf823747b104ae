// The play list's view: whole rows only.
#include <QScrollBar>

#include "tests/orbisonic/playlist/play_list_fixture.h"

namespace orbi {
namespace {

// The list shows whole rows: every row is either all in view or all out of
// it, whether the list starts at its top or is scrolled by a row.
TEST_F(PlayListTest, TheListShowsWholeRows) {
  wavSource();
  std::vector<std::string> files;
  for (int i = 1; i <= 8; ++i) files.push_back(wav("row" + std::to_string(i) + ".wav"));
  ASSERT_TRUE(drop(files));
  ASSERT_EQ(list->count(), 8);
  const int view = tree->viewport()->height();
  for (int scrolled : {0, 1}) {
    tree->verticalScrollBar()->setValue(scrolled);
    QApplication::processEvents();
    int whole = 0;
    for (int i = 0; i < list->count(); ++i) {
      const QRect r = tree->visualItemRect(tree->topLevelItem(i));
      EXPECT_TRUE(r.bottom() < 0 || r.top() >= view || (r.top() >= 0 && r.bottom() < view))
          << "row " << i + 1 << " " << r.top() << ".." << r.bottom() << " of " << view << " (scrolled " << scrolled << ")";
      whole += r.top() >= 0 && r.bottom() < view;
    }
    EXPECT_GE(whole, 4);
  }
}

}  // namespace
}  // namespace orbi
