// The play list Listparts: one line per WAV file with its name and
// duration ("File Name", "Time"). Items are counted from 1, as the
// transport counts them. The playing item is shown in green, the others in
// white. GUI thread only.
#pragma once

#include <QColor>
#include <QObject>
#include <string>
#include <vector>

#include "common/playlist/part_settings.h"

class QTreeWidget;

namespace orbi {

class PlayList : public QObject {
  Q_OBJECT

 public:
  static const QColor kPlaying;
  static const QColor kIdle;

  explicit PlayList(QTreeWidget& list, QObject* parent = nullptr);

  int count() const;
  // The WAV path of item i (1-based); empty when out of range.
  std::string path(int i) const;
  std::string name(int i) const;

  // Adds each file that is 16-bit at 22050 Hz or more; others get a
  // "Wrong File Format" box and are skipped. When the list was empty, item
  // 1 becomes selected, so Play right after adding plays it. Returns the
  // number added.
  int addWaveFiles(const std::vector<std::string>& paths);
  void clear();

  // 1-based index of the first selected item, 0 when none.
  int firstSelected() const;
  void select(int i);
  void setPlaying(int i, bool playing);
  // Shows the items in white in order, up to the second selected item
  // (which keeps its colour, as do those after it).
  void whitenUpToSecondSelected();
  // The first item not shown in white, 0 when there is none.
  int firstNotIdle() const;
  void scrollTo(int i);

 private:
  QTreeWidget& list_;
};

}  // namespace orbi
